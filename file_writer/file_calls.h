// The system calls a save makes on its files and folder, in one place, so
// that a test can make any one of them fail (standalone::failFileCall) or
// damage the file just before it (standalone::beforeFileCall) and see the
// save report it and leave the old file as it was. Without a fault armed
// each is exactly the system's call.
#ifndef FILE_WRITER_FILE_CALLS_H
#define FILE_WRITER_FILE_CALLS_H

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#endif

#include "standalone/standalone_host.h"

namespace standalone::internal::file_calls {

#ifdef _WIN32
// On Windows a save makes these calls on C runtime descriptors: fstat and
// pread check the finished file, fsync flushes it (FlushFileBuffers), close
// closes it and rename replaces the target (MoveFileEx, write-through).
// The other kinds of FileCall are not made there.
HOST_API_VISIBLE int fstat(int descriptor, struct stat* status);
HOST_API_VISIBLE std::int64_t pread(int descriptor, void* buffer, std::size_t bytes, std::int64_t offset);
HOST_API_VISIBLE int fsync(int descriptor);
HOST_API_VISIBLE int close(int descriptor);
HOST_API_VISIBLE int rename(const char* from, const char* to);
#else

HOST_API_VISIBLE int getrlimit(int resource, struct rlimit* limit);
HOST_API_VISIBLE int fstatvfs(int descriptor, struct statvfs* status);
HOST_API_VISIBLE int fallocate(int descriptor, int mode, off_t offset, off_t length);
HOST_API_VISIBLE int fstat(int descriptor, struct stat* status);
HOST_API_VISIBLE ssize_t pread(int descriptor, void* buffer, std::size_t bytes, off_t offset);
HOST_API_VISIBLE ssize_t pwrite(int descriptor, const void* buffer, std::size_t bytes, off_t offset);
HOST_API_VISIBLE ssize_t write(int descriptor, const void* buffer, std::size_t bytes);
HOST_API_VISIBLE int ftruncate(int descriptor, off_t length);
HOST_API_VISIBLE int sync_file_range(int descriptor, off_t offset, off_t bytes, unsigned flags);
HOST_API_VISIBLE int fsync(int descriptor);
HOST_API_VISIBLE int close(int descriptor);
HOST_API_VISIBLE int rename(const char* from, const char* to);
HOST_API_VISIBLE int open(const char* path, int flags);
// The unnamed temporary file's calls: open of its folder with O_TMPFILE, and
// the link that gives it a name once complete.
HOST_API_VISIBLE int openTmpfile(const char* folder, int flags, mode_t mode);
HOST_API_VISIBLE int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
#endif

// Disarms every file call (part of standalone::clearFaults).
void clearFileCallFaults();

}  // namespace standalone::internal::file_calls

#endif
