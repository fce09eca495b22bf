// What the writer (atomic_file.cpp) asks of the temporary files' naming
// rule and bookkeeping (temporary_files.cpp); the named files themselves
// are made with standalone::createTemporaryFile.
#ifndef FILE_WRITER_TEMPORARY_FILES_H
#define FILE_WRITER_TEMPORARY_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace standalone::internal {

// The most bytes of a target's name that its temporary file's name holds:
// ".", those, ".tmp-XXXXXX" and ".lock" make the 255 bytes a file system
// allows for a name.
constexpr std::size_t longestNameInTemporary = 238;

// Whether entry (a name without folder) is a temporary file or lock file
// that the naming rule gives the file target.
bool isTemporaryEntryOf(const std::string& target, const std::string& entry);

// The temporary file this process holds for target (as given to
// createTemporaryFile or createUnnamedTemporaryFile), with its size; false
// when none. An unnamed file is told by its path in /proc/self/fd.
bool liveTemporaryOf(const std::string& target, std::string& temporary, std::uint64_t& bytes);

// An unnamed temporary file (O_TMPFILE, mode 0600) in target's folder, the
// folder then swept of abandoned temporary files; its descriptor, and in
// path the name that reaches it (/proc/self/fd/N), for libraries that open
// files by name. -1 with errno set where the file system or the system does
// not allow one (a named temporary file is made instead).
int createUnnamedTemporaryFile(const std::string& target, std::string& path);

// Gives the complete unnamed file at descriptor its temporary name (linked
// in) and lock file, as createTemporaryFile's; from then on it is a named
// temporary file (forgetTemporaryFile, removeTemporaryFile). False with
// errno set, nothing named.
bool nameUnnamedTemporaryFile(int descriptor, const std::string& target, std::string& name);

// The unnamed file at descriptor is about to be closed unnamed.
void forgetUnnamedTemporaryFile(int descriptor);

// Whether the last sweep of abandoned temporary files on this thread (the
// one that making a temporary file starts with) found a temporary file whose
// lock a writer still held: one killed outright keeps it until the kernel
// has ended it, so the folder is swept again once the save is over.
bool lastSweepFoundLiveWriter();

// The sweep of folder before an unnamed temporary file is made in it, but
// none where sweepOnceForWorkers has swept it (the last sweep then counts
// as one that found no living writer).
void sweepUnlessSweptForWorkers(const std::string& folder);

}  // namespace standalone::internal

#endif
