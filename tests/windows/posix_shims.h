// The few POSIX calls the shared tests make that the C runtime of Windows
// lacks: setenv and unsetenv (RECREAD_THREADS), and for the test of a
// descriptor handed to the reading core, O_CLOEXEC (a descriptor not
// inherited; opened in binary mode, as the readers open theirs) and
// fcntl(F_GETFD), which tells whether a descriptor is still open. Included
// ahead of every test source of the Windows build (tests/windows/CMakeLists.txt).
#ifndef TESTS_WINDOWS_POSIX_SHIMS_H
#define TESTS_WINDOWS_POSIX_SHIMS_H

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#define F_GETFD 1

// Only F_GETFD: 0 for an open descriptor, -1 for a closed one.
inline int fcntl(int descriptor, int command) {
    return command == F_GETFD && _get_osfhandle(descriptor) != -1 ? 0 : -1;
}

#endif
