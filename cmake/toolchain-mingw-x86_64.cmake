# 64-bit Windows with MinGW-w64: builds the DLL varnu.dll, varnu.exe and the
# tests, which run under 64-bit Wine (wine64) when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VARNU_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex, which the command
# (its -j workers) and the concurrency tests use.
set(CMAKE_C_COMPILER ${VARNU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNU_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their compiler runtime, so nothing but system DLLs is needed
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, in a prefix of the build's own and without
# Wine's debug output.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VARNU_WINE64 wine64 PATHS /usr/lib/wine)
  if(VARNU_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
        WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${VARNU_WINE64})
  endif()
endif()
