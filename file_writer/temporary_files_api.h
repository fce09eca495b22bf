// The temporary files beside a save's target as hosts see them: made,
// forgotten, removed, swept, and removed when a signal ends the process.
// What the writer itself asks of their naming and bookkeeping is in
// temporary_files.h.
#ifndef FILE_WRITER_TEMPORARY_FILES_API_H
#define FILE_WRITER_TEMPORARY_FILES_API_H

#include <cstddef>
#include <string>

#include "file_writer_api.h"

namespace standalone {

// Temporary files of saves (file_writer/temporary_files.cpp), for the one
// writer of files (file_writer/atomic_file.h, which hosts use). Where the
// file system allows, a file is written unnamed (O_TMPFILE) and given a
// temporary name only once complete, just before its rename; otherwise it
// is written under that name from the start. Temporary names are
// .NAME.tmp-XXXXXX (NAME cut to 238 bytes) beside their
// target, each with a lock file .NAME.tmp-XXXXXX.lock that its writer holds
// locked (an open file description lock, which goes with the process), both
// removed when the process is ended by a signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1,
// SIGUSR2; handlers installed only where the signal's action is the default
// one). What a process killed outright leaves behind
// is removed by the next temporary file made in that folder, which first
// sweeps it of every temporary file no living writer holds.
//
// createTemporaryFile: a fresh temporary file beside target (mode 0600) and
// its lock file; its descriptor and its name in name; -1 with errno set on
// failure. The lock is held until the file is forgotten or removed.
FILE_WRITER_API int createTemporaryFile(const std::string& target, std::string& name);
// The temporary file has been renamed over its target: its lock file goes,
// and no signal removes it now.
FILE_WRITER_API void forgetTemporaryFile(const std::string& name);
// Removes the temporary file and its lock file.
FILE_WRITER_API void removeTemporaryFile(const std::string& name);
// Removes every temporary file of this process, for a program about to end at once.
FILE_WRITER_API void removeTemporaryFiles();
// Removes the temporary files in folder that no living writer holds; how many.
FILE_WRITER_API std::size_t removeAbandonedTemporaries(const std::string& folder);
// Sweeps folder as removeAbandonedTemporaries does and, when the sweep
// found no living writer there, spares this process and the processes it
// forks from then on the sweep before each unnamed temporary file made in
// it: for a run of many workers writing into one folder, each sweep of
// which would read the whole folder again, and which removes what a worker
// that died left itself (removeAbandonedTemporariesOf). Where workers are
// not forked (Windows), the sweep alone.
FILE_WRITER_API void sweepOnceForWorkers(const std::string& folder);
// A working folder of this process's own (such as recread's private folder
// of -o -), removed with file in it (a name in the folder, or "" for none)
// when a signal ends the process, after the temporary files, and by
// removeTemporaryFiles: an empty folder is not left behind. False when
// every place for one is taken. forgetFolder: the folder is gone or kept.
FILE_WRITER_API bool removeFolderOnSignal(const std::string& folder, const std::string& file);
FILE_WRITER_API void forgetFolder(const std::string& folder);

}  // namespace standalone

#endif
