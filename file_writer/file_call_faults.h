// The fault seam of the file writer: which of a save's system calls
// (file_calls.h) a test makes fail next. Declared for hosts by the
// stand-in's standalone_host.h; the fault table lives in libmx, so that its
// clearFaults clears it.
#ifndef FILE_WRITER_FILE_CALL_FAULTS_H
#define FILE_WRITER_FILE_CALL_FAULTS_H

#include "file_writer_api.h"

namespace standalone {

// Fault injection at the system-call boundary of a save
// (file_writer/file_calls.h): the save's calls of one kind succeed `successes`
// more times, then the next fails once with errno `error` (beforeFileCall: is
// preceded by damage(its descriptor, or -1), as when a device loses writes),
// then they work again. The save's calls, in order: open_tmpfile (the unnamed
// temporary file; any failure means a named one instead; a lock file is
// made unnamed with one too, where it fails under its name), getrlimit and
// fstatvfs (the checks before writing; a failure of either means no limit
// seen), fallocate (the reservation; EOPNOTSUPP means none), while a compressed
// variable is written pwrite, sync_file_range (a hint; its failure is ignored)
// and pread (each piece read back), at close for a compressed 7.3 file fstat,
// fallocate and ftruncate (the unused reservation given back; their failure is
// ignored), then fstat and pread (the checks of the finished file: its size,
// then a Level 5 file's stored bytes read back against the checksums kept while
// writing), fsync of the file, linkat (an unnamed file's temporary name; a 7.3
// file is linked in before HDF5 writes it, after the checks before writing),
// close of the file, rename over the target, open of the folder, fsync and
// close of the folder. A file written through standalone::AtomicFile
// (atomic_file.h: CSV, images) makes open_tmpfile and write calls, then fstat
// and pread (its read back), the fsync, linkat, close, rename and the
// folder's calls. Cleared by clearFaults.
enum class FileCall {
    getrlimit,
    fstatvfs,
    fallocate,
    fstat,
    pread,
    fsync,
    close,
    rename,
    open,
    pwrite,
    ftruncate,
    sync_file_range,
    write,
    open_tmpfile,
    linkat
};
FILE_WRITER_API void failFileCall(FileCall call, int error, int successes = 0);
FILE_WRITER_API void beforeFileCall(FileCall call, void (*damage)(int descriptor), int successes = 0);

}  // namespace standalone

#endif
