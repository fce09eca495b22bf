// What the writer (atomic_file.cpp) asks of the temporary files' naming
// rule and bookkeeping (temporary_files.cpp); the files themselves are made
// with standalone::createTemporaryFile.
#ifndef STANDALONE_TEMPORARY_FILES_H
#define STANDALONE_TEMPORARY_FILES_H

#include <cstddef>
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
// createTemporaryFile); false when none.
bool liveTemporaryOf(const std::string& target, std::string& temporary);

}  // namespace standalone::internal

#endif
