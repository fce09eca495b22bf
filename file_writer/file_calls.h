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

#include <cstddef>
#include <cstdint>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#endif

#include "file_writer/file_call_faults.h"
#include "file_writer/file_writer_api.h"

namespace standalone::internal::file_calls {

#ifdef _WIN32
// On Windows a save makes these calls on C runtime descriptors: fstat and
// pread check the finished file, fsync flushes it (FlushFileBuffers), close
// closes it and rename replaces the target (MoveFileEx, write-through).
// The other kinds of FileCall are not made there.
FILE_WRITER_API int fstat(int descriptor, struct stat* status);
FILE_WRITER_API std::int64_t pread(int descriptor, void* buffer, std::size_t bytes, std::int64_t offset);
FILE_WRITER_API int fsync(int descriptor);
FILE_WRITER_API int close(int descriptor);
FILE_WRITER_API int rename(const char* from, const char* to);
#else

FILE_WRITER_API int getrlimit(int resource, struct rlimit* limit);
FILE_WRITER_API int fstatvfs(int descriptor, struct statvfs* status);
FILE_WRITER_API int fallocate(int descriptor, int mode, off_t offset, off_t length);
FILE_WRITER_API int fstat(int descriptor, struct stat* status);
FILE_WRITER_API ssize_t pread(int descriptor, void* buffer, std::size_t bytes, off_t offset);
FILE_WRITER_API ssize_t pwrite(int descriptor, const void* buffer, std::size_t bytes, off_t offset);
FILE_WRITER_API ssize_t write(int descriptor, const void* buffer, std::size_t bytes);
FILE_WRITER_API int ftruncate(int descriptor, off_t length);
FILE_WRITER_API int sync_file_range(int descriptor, off_t offset, off_t bytes, unsigned flags);
FILE_WRITER_API int fsync(int descriptor);
FILE_WRITER_API int close(int descriptor);
FILE_WRITER_API int rename(const char* from, const char* to);
FILE_WRITER_API int open(const char* path, int flags);
// The unnamed temporary file's calls: open of its folder with O_TMPFILE, and
// the link that gives it a name once complete.
FILE_WRITER_API int openTmpfile(const char* folder, int flags, mode_t mode);
FILE_WRITER_API int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
#endif

// Disarms every file call (part of standalone::clearFaults).
void clearFileCallFaults();

}  // namespace standalone::internal::file_calls

#endif
