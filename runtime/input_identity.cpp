#include "input_identity.h"

#include <sys/stat.h>

namespace {

bool identify(const char* name, struct stat& status) noexcept {
    return name != nullptr && name[0] != '\0' && stat(name, &status) == 0;
}

}  // namespace

bool refersToInputFile(const char* outputName, const char* const* inputNames, std::size_t count) noexcept {
    struct stat output {};
    if (!identify(outputName, output)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        struct stat input {};
        if (identify(inputNames[i], input) && input.st_dev == output.st_dev && input.st_ino == output.st_ino) return true;
    }
    return false;
}
