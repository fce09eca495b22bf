#include "standard_output_mat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "checked_output.h"
#include "recording_reads.h"
#include "scratch_files.h"
#include "standard_output_check.h"
#include "standard_streams.h"

bool namesStandardOutput(const std::string& path) { return path == "-"; }

std::string refuseMatToStandardOutput() {
    if (standardOutputIsTerminal()) {
        return "will not write a MAT-file to a terminal: redirect standard output (-o - > rec.mat) or name a file";
    }
    return "";
}

std::string saveMatrixToStandardOutput(const mxArray* matrix) {
    std::string folder;
    std::string failure = makePrivateFolder(folder);
    if (!failure.empty()) return failure;
    const std::string path = folder + "/data.mat";
    failure = saveMatrix(matrix, path);
    return sendToStandardOutput(path, folder, failure);
}

std::string sendToStandardOutput(const std::string& path, const std::string& folder, std::string failure) {
    const int descriptor = openSavedFile(path, folder, failure.empty());
    if (failure.empty() && descriptor < 0) failure = std::string("cannot read ") + path + ": " + std::strerror(errno);
    if (!failure.empty()) {
        closeSavedFile(descriptor, folder);
        return failure;
    }

    // The saved file's size: all of it must reach standard output.
#ifdef _WIN32
    struct _stat64 saved {};
    if (_fstat64(descriptor, &saved) != 0) {
#else
    struct stat saved {};
    if (fstat(descriptor, &saved) != 0) {
#endif
        failure = std::string("cannot read the saved MAT-file back: ") + std::strerror(errno);
        closeSavedFile(descriptor, folder);
        return failure;
    }
    flushStandardOutput();
    StandardOutputCheck check;
    check.begin();
    BlockWriter& out = standardOutput();
    std::vector<char> block(std::size_t{1} << 20);
    std::uint64_t copied = 0;
    for (;;) {
        const auto got = read(descriptor, block.data(), static_cast<unsigned>(block.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = std::string("cannot read the saved MAT-file back: ") + std::strerror(errno);
            break;
        }
        if (got == 0) break;
        out.write(std::string_view(block.data(), static_cast<std::size_t>(got)));
        check.add(block.data(), static_cast<std::size_t>(got));
        copied += static_cast<std::uint64_t>(got);
    }
    closeSavedFile(descriptor, folder);
    if (failure.empty() && copied != static_cast<std::uint64_t>(saved.st_size))
        failure = "cannot read the saved MAT-file back: it changed while it was copied";
    if (!failure.empty()) return failure;
    flushStandardOutput();
    return check.finish();
}
