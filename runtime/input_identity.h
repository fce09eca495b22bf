// Whether a file name about to be written refers to one of a call's input
// files, so that a save never replaces the recording it was read from.
#ifndef RUNTIME_INPUT_IDENTITY_H
#define RUNTIME_INPUT_IDENTITY_H

#include <cstddef>

// True when outputName and one of the count inputNames name the same existing
// file (same device and inode: hard and symbolic links count). A name that
// does not exist yet, or a null or empty name, is no input.
bool refersToInputFile(const char* outputName, const char* const* inputNames, std::size_t count) noexcept;

#endif
