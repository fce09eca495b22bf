/*
 * Looks up the output's identity once, then each input's until one matches; an input whose state
 * cannot be read is skipped.
 */
#include "input_identity.h"

#include "file_identity.h"

bool refersToInputFile(const char* outputName, const char* const* inputNames, std::size_t count) noexcept {
    FileState output;
    if (!pathFileState(outputName, output)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        FileState input;
        if (pathFileState(inputNames[i], input) && input.identity == output.identity) return true;
    }
    return false;
}
