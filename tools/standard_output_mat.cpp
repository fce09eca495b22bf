/*
 * Saves a matrix as a MAT-file in a private temporary folder, then copies its bytes to standard
 * output. saveMatrixToStandardOutput runs the steps in order: make the folder, save, send. A
 * failure travels as text, empty meaning success, and the sending step takes the earlier failure
 * as an argument so that it can clean up on both paths.
 */
#include "standard_output_mat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checked_output.h"
#include "recording_reads.h"

bool namesStandardOutput(const std::string& path) { return path == "-"; }

std::string refuseMatToStandardOutput() {
    if (isatty(STDOUT_FILENO) == 1) {
        return "will not write a MAT-file to a terminal: redirect standard output (-o - > rec.mat) or name a file";
    }
    return "";
}

std::string makePrivateFolder(std::string& folder) {
    const char* configured = std::getenv("TMPDIR");
    std::string folderTemplate = std::string(configured != nullptr && *configured != '\0' ? configured : "/tmp") +
                                 "/recread-XXXXXX";
    std::vector<char> made(folderTemplate.begin(), folderTemplate.end());
    // mkdtemp rewrites the X's in place, so it needs a writable buffer with its own terminating
    // zero.
    made.push_back('\0');
    if (mkdtemp(made.data()) == nullptr) {
        // 15 is the length of "/recread-XXXXXX": from "/tmp/recread-XXXXXX", 19 characters, the
        // message keeps "/tmp".
        return "cannot create a temporary folder in " + folderTemplate.substr(0, folderTemplate.size() - 15) + ": " +
               std::strerror(errno);
    }
    folder = made.data();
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
    int descriptor = failure.empty() ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (failure.empty() && descriptor < 0) failure = std::string("cannot read ") + path + ": " + std::strerror(errno);
    // The open descriptor keeps the data readable after its name is gone. The file goes before the
    // folder, because rmdir removes only an empty one.
    unlink(path.c_str());
    rmdir(folder.c_str());
    if (!failure.empty()) return failure;

    flushStandardOutput();
    BlockWriter& out = standardOutput();
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        ssize_t got = read(descriptor, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failure = std::string("cannot read the saved MAT-file back: ") + std::strerror(errno);
            break;
        }
        if (got == 0) break;
        out.write(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    close(descriptor);
    if (failure.empty()) flushStandardOutput();
    return failure;
}
