#include "output_paths.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

std::string warningsRecordOf(const std::string& output) {
    return folderOf(output) + "/." + fs::path(output).filename().string() + ".warnings";
}
