# Windows on x86_64, with Debian's MinGW-w64 compilers (the -posix ones: the
# -win32 ones have no std::thread). Programs and DLLs are linked statically,
# so they need only the system's DLLs (and the host's, for the readers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RECREAD_MINGW_TRIPLE x86_64-w64-mingw32)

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

# Tests run under Wine (a start that Wine fails to make is made again).
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../../tests/windows/wine_start.sh)
