# Compiles a folder's files into the program as Brotli-compressed byte arrays.
#
#   kavet_embed_brotli_assets(OUTPUT <file.cpp> ROOT <dir> FILES <relative paths...>)
#
# Each file is compressed at build time with the brotli tool (quality 11, 22-bit window) and the
# generated source defines kavet::context::embedded_asset_entries(): one entry per file, keyed
# "/" + its relative path, with the compressed bytes and the original size. Used in script mode
# (cmake -P) by the build rule itself to write that source.

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: -DOUTPUT=<cpp> -DENTRIES=<path>|<compressed file>|<original file>;...
  string(REPLACE "," ";" entries "${ENTRIES}")
  set(arrays "")
  set(table "")
  set(index 0)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 asset_path)
    list(GET parts 1 compressed)
    list(GET parts 2 original)
    file(READ "${compressed}" hex HEX)
    string(LENGTH "${hex}" hex_len)
    math(EXPR byte_count "${hex_len} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Break the initialiser into lines of 16 bytes.
    string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
    string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
    file(SIZE "${original}" original_size)
    string(APPEND arrays "// ${asset_path}: ${byte_count} bytes compressed, ${original_size} bytes.\n")
    string(APPEND arrays "alignas(8) const std::uint8_t kAsset${index}[] = {\n    ${bytes}\n};\n\n")
    string(APPEND table "    {\"${asset_path}\", std::span<const std::uint8_t>(kAsset${index}), ${original_size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(text "// Generated at build time from the frontend folder. Do not edit.\n")
  string(APPEND text "#include <cstdint>\n#include <span>\n\n#include \"context/assets.hpp\"\n\n")
  string(APPEND text "namespace kavet::context {\nnamespace {\n\n${arrays}")
  string(APPEND text "const AssetEntry kEntries[] = {\n${table}};\n\n}  // namespace\n\n")
  string(APPEND text "std::span<const AssetEntry> embedded_asset_entries() { return kEntries; }\n\n")
  string(APPEND text "}  // namespace kavet::context\n")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

find_program(BROTLI_EXECUTABLE brotli REQUIRED)
set(KAVET_EMBED_BROTLI_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kavet_embed_brotli_assets)
  cmake_parse_arguments(ARG "" "OUTPUT;ROOT" "FILES" ${ARGN})
  set(entries "")
  set(compressed_files "")
  set(sources "")
  get_filename_component(work_dir "${ARG_OUTPUT}" DIRECTORY)
  foreach(rel IN LISTS ARG_FILES)
    set(src "${ARG_ROOT}/${rel}")
    string(MAKE_C_IDENTIFIER "${rel}" stem)
    set(br "${work_dir}/embedded/${stem}.br")
    add_custom_command(
      OUTPUT "${br}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${work_dir}/embedded"
      COMMAND ${BROTLI_EXECUTABLE} --quality=11 --lgwin=22 --force --output=${br} ${src}
      DEPENDS "${src}"
      COMMENT "Compressing ${rel}"
      VERBATIM)
    list(APPEND entries "/${rel}|${br}|${src}")
    list(APPEND compressed_files "${br}")
    list(APPEND sources "${src}")
  endforeach()
  string(REPLACE ";" "," entries_arg "${entries}")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DENTRIES=${entries_arg}
            -P ${KAVET_EMBED_BROTLI_SCRIPT}
    DEPENDS ${compressed_files} ${sources} ${KAVET_EMBED_BROTLI_SCRIPT}
    COMMENT "Embedding assets into ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
