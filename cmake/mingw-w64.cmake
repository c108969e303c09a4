# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for std::thread
# and std::mutex). Programs are linked statically so that Wine needs no mingw DLLs on its path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVET_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVET_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVET_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVET_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine (64-bit loader; `wine` itself would want the 32-bit half).
find_program(KAVET_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT KAVET_WINE64)
  find_program(KAVET_WINE64 NAMES wine64 wine)
endif()
if(KAVET_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVET_WINE64})
endif()
