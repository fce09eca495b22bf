// recread's scratch files, as the system makes them (scratch_files_posix.cpp,
// scratch_files_windows.cpp): the temporary folder, a private folder in it,
// working files that nothing of outlives recread, and a saved file read back
// once with nothing of it left behind.
#ifndef TOOLS_SCRATCH_FILES_H
#define TOOLS_SCRATCH_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>

// The temporary folder: $TMPDIR, else /tmp (Windows: the system's, from TMP or TEMP).
std::string temporaryFolder();

// A new folder of recread's own in the temporary folder: empty when made
// (folder its path), else why not.
std::string makePrivateFolder(std::string& folder);

// A working file in folder, for reading and writing, whose name is gone at
// once (or when it is closed, as Windows has it, also when recread is
// killed): nothing of it outlives the process. -1 with errno set.
int openWorkingFile(const std::string& folder);
// Reserves bytes bytes of the working file: 0, or the errno value (EOPNOTSUPP
// and EINVAL: the file system cannot reserve).
int reserveWorkingBytes(int descriptor, std::uint64_t bytes);
// Writes or reads all size bytes at offset; false with errno set (a read
// beyond the end: ENODATA).
bool transferAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset, bool write);

// The file at path in the private folder, opened for reading when wanted,
// and its name and the folder removed however recread ends: at once, or
// when closed with closeSavedFile. -1 with errno set when it cannot be
// opened (or was not wanted).
int openSavedFile(const std::string& path, const std::string& folder, bool wanted);
void closeSavedFile(int descriptor, const std::string& folder);

#endif
