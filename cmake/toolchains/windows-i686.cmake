# Windows on i686, with Debian's MinGW-w64 compilers (the -posix ones: the
# -win32 ones have no std::thread). Programs and DLLs are linked statically,
# so they need only the system's DLLs (and the host's, for the readers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RECREAD_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${RECREAD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RECREAD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RECREAD_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${RECREAD_MINGW_TRIPLE}-objdump)
set(CMAKE_DLLTOOL ${RECREAD_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${RECREAD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles computed in SSE2 registers, as on x86_64: the x87 unit's 80-bit
# intermediates would change the last bits of sums such as the time column.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Tests run under Wine (a start that Wine fails to make is made again).
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine_start.sh)
