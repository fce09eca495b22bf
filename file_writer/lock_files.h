// The lock files of temporary files (temporary_files.cpp): each held by its
// writer with an open file description lock, which goes with the process.
#ifndef FILE_WRITER_LOCK_FILES_H
#define FILE_WRITER_LOCK_FILES_H

#include <string>

namespace standalone::internal::temporaries {

// Takes a lock of type (F_RDLCK, F_WRLCK) on the whole file for
// descriptor's open file description; false when it is held elsewhere or
// the file system has no locks.
bool lockWhole(int descriptor, short type);

// The lock file lockName in folder, locked: its descriptor, or -1 with
// errno set (EEXIST: the name is taken). Made unnamed and locked before it
// is linked in where the file system allows; otherwise made under its name
// and locked at once, and given up to a sweep that locked it first (EEXIST:
// another name), so that no file but the lock file itself is ever made.
int createLockFile(const std::string& folder, const std::string& lockName);

}  // namespace standalone::internal::temporaries

#endif
