/*
 * Works out which files a read will open and tests whether an output path would replace one of
 * them. The list built by inputFilesOf is the one refuseOutput walks, comparing each entry through
 * sameFile.
 */
#include "input_files.h"

#include <filesystem>
#include <system_error>

#include "recording_handles.h"
#include "runtime/input_identity.h"
#include "tools/terminal_text.h"

std::vector<std::string> inputFilesOf(const std::string& path, bool textHeader) {
    std::vector<std::string> inputs{path};
    if (textHeader) {
        TextRecording header(path);
        if (header.ok()) inputs.push_back(header.dataPath());
    }
    return inputs;
}

std::string refuseOutput(const std::string& output, const std::vector<std::string>& inputs) {
    std::error_code error;
    // This overload reports through error instead of throwing. It follows symbolic links, so a
    // link to a regular file passes the type test and is left to the comparison below.
    std::filesystem::file_status status = std::filesystem::status(output, error);
    if (!std::filesystem::exists(status)) return "";
    const std::string refused = "will not write " + pathText(output);
    if (!std::filesystem::is_regular_file(status)) return refused + ": it is not a regular file";
    for (const std::string& input : inputs) {
        if (sameFile(input, output)) return refused + ": it is the input file " + pathText(input);
    }
    return "";
}

bool sameFile(const std::string& a, const std::string& b) {
    const char* names[] = {b.c_str()};
    return refersToInputFile(a.c_str(), names, 1);
}
