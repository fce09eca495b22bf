// Temporary files of the Windows stand-in's saves, named .NAME.tmp-PID-N
// beside their target (PID the writer's process id, in hex): the names of
// this process's own, so that a program about to end at once removes them,
// and the sweep of those whose writer is no longer running.
#ifndef FILE_WRITER_TEMPORARY_FILES_WINDOWS_H
#define FILE_WRITER_TEMPORARY_FILES_WINDOWS_H

#include <string>

namespace standalone::internal {

// A fresh name for a temporary file of the target base in folder (its path up to the base name).
std::string temporaryNameFor(const std::string& folder, const std::string& base);
// The temporary file exists now / is gone (renamed or removed).
void noteTemporaryFile(const std::string& name);
void dropTemporaryFile(const std::string& name);
// The first of this process's temporary files whose path starts with prefix.
bool liveTemporaryFileOf(const std::string& prefix, std::string& name);

}  // namespace standalone::internal

#endif
