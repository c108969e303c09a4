# Writes a C++ source holding the page scripts as one byte array:
# the bridge, then the scope guard, each ending with a line feed.
#   cmake -DBRIDGE=<file> -DGUARD=<file> -DOUT=<file.cpp> -P embed_page_scripts.cmake

set(_hex "")
foreach(_file IN ITEMS "${BRIDGE}" "${GUARD}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "page script missing: ${_file}")
  endif()
  file(READ "${_file}" _part HEX)
  string(LENGTH "${_part}" _len)
  if(_len EQUAL 0)
    set(_part "0a")
  else()
    math(EXPR _last "${_len} - 2")
    string(SUBSTRING "${_part}" ${_last} 2 _tail)
    if(NOT _tail STREQUAL "0a")
      string(APPEND _part "0a")
    endif()
  endif()
  string(APPEND _hex "${_part}")
endforeach()

string(LENGTH "${_hex}" _hex_len)
math(EXPR _size "${_hex_len} / 2")

# 32 bytes per line keeps the generated file readable in a diff or a debugger.
set(_body "")
set(_pos 0)
while(_pos LESS _hex_len)
  string(SUBSTRING "${_hex}" ${_pos} 64 _chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _chunk "${_chunk}")
  string(APPEND _body "    ${_chunk}\n")
  math(EXPR _pos "${_pos} + 64")
endwhile()

file(WRITE "${OUT}"
"// Generated at build time from scripts/desktop-bridge.js and scripts/scope-guard.js.\n"
"#include \"scripts/page_scripts.hpp\"\n"
"\n"
"namespace kavet {\n"
"namespace {\n"
"// ${_size} bytes of script text, then a NUL so the array is never empty.\n"
"constexpr unsigned char kPageScripts[] = {\n"
"${_body}"
"    0x00};\n"
"}  // namespace\n"
"\n"
"std::string_view page_scripts() {\n"
"  return {reinterpret_cast<const char*>(kPageScripts), sizeof(kPageScripts) - 1};\n"
"}\n"
"}  // namespace kavet\n")
