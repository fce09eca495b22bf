#include "output_paths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

int makeFolders(const std::string& path) {
    if (path.empty()) return 0;
    std::error_code error;
    fs::create_directories(path, error);
    return error.value();
}
