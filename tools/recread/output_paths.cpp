#include "output_paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

std::string parentFolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string pathIn(const std::string& folder, const std::string& name) {
#ifdef _WIN32
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
#else
    const bool separated = !folder.empty() && folder.back() == '/';
#endif
    return separated ? folder + name : folder + "/" + name;
}

std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

std::string warningsRecordOf(const std::string& output) {
    std::string name = fs::path(output).filename().string();
    // A name too long for "." and ".warnings" within a file system's 255
    // bytes is cut at the start of a character and told apart from others
    // cut alike by a hash of it whole (FNV-1a).
    constexpr std::size_t longest = 255 - 1 - 9;
    if (name.size() > longest) {
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char byte : name) hash = (hash ^ byte) * 1099511628211ull;
        std::size_t cut = longest - 17;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name = name.substr(0, cut) + "~" + hex;
    }
    return pathIn(parentFolderOf(output), "." + name + ".warnings");
}
