/*
 * Gathers the recordings behind the command-line arguments. Files named directly are listed at
 * once; folders go on a stack, and Walk::folder handles one at a time, handing its subfolders back
 * to be pushed. A data file can be met before the header that names it, so the Walk, shared by all
 * arguments, sets files that are no recordings aside with their identity, and only after the last
 * folder are the named data files dropped and the rest listed as ignored.
 */
#include "study_inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <utility>

#include <recread.h>

#include "recording_handles.h"
#include "runtime/ascii_case.h"
#include "runtime/file_identity.h"

namespace {

namespace fs = std::filesystem;

bool isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool hasBinaryExtension(const fs::path& path) {
    const std::string extension = path.extension().string();
    return equalsAsciiFolded(extension.data(), extension.size(), ".bin", 4);
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

struct Walk {
    bool recursive = false;
    std::optional<FileIdentity> skipFolder;
    const ScanProgress* progress = nullptr;
    std::size_t files = 0;
    StudyInputs found;
    std::unordered_set<FileIdentity, FileIdentityHash> dataFiles;  // named by the headers found
    std::vector<std::pair<std::string, std::optional<FileIdentity>>> unknown;  // files that are no recordings

    void folder(const fs::path& path, const std::string& relative, std::vector<std::pair<fs::path, std::string>>& next) {
        std::vector<fs::path> regular;
        std::vector<fs::directory_entry> subfolders;
        std::error_code error;
        fs::directory_iterator entry(path, error), end;
        for (; !error && entry != end; entry.increment(error)) {
            if (isHidden(entry->path())) continue;
            std::error_code kindError;
            if (entry->is_regular_file(kindError)) {
                regular.push_back(entry->path());
            } else if (entry->is_directory(kindError)) {
                subfolders.push_back(*entry);
            }
        }
        // A listing that breaks off midway is reported, yet the entries gathered before the error
        // are still handled below.
        if (error) found.unreadable.push_back(path.string() + ": " + error.message());
        // The order of a directory listing is unspecified; sorting makes the result repeatable.
        std::sort(regular.begin(), regular.end());
        std::sort(subfolders.begin(), subfolders.end());
        for (const fs::path& file : regular) {
            const std::string name = file.string();
            if (progress != nullptr && *progress) (*progress)(++files);
            const int kind = recread_identify(name.c_str());
            if (kind == RECREAD_KIND_TEXT_HEADER) {
                TextRecording header(name);
                // A header that cannot be read is still listed as a recording, only with no data
                // file.
                std::string dataPath = header.ok() ? header.dataPath() : "";
                if (!dataPath.empty()) {
                    if (std::optional<FileIdentity> data = identityOf(dataPath)) dataFiles.insert(*data);
                }
                found.recordings.push_back({name, true, relative, dataPath});
            } else if (kind == RECREAD_KIND_BINARY || hasBinaryExtension(file)) {
                found.recordings.push_back({name, false, relative, ""});
            } else {
                unknown.emplace_back(name, identityOf(name));
            }
        }
        for (auto sub = subfolders.begin(); sub != subfolders.end(); ++sub) {
            std::optional<FileIdentity> identity = identityOf(sub->path().string());
            // Tested before recursive, so the skipped folder does not appear in notDescended
            // either.
            if (skipFolder && identity == skipFolder) continue;
            std::error_code linkError;
            // is_directory follows symbolic links, so linked folders get this far; descending into
            // one that points to a parent could go round and round.
            if (recursive && !sub->is_symlink(linkError)) {
                const std::string name = sub->path().filename().string();
                next.emplace_back(sub->path(), relative.empty() ? name : relative + "/" + name);
            } else {
                found.notDescended.push_back(sub->path().string());
            }
        }
    }
};

}  // namespace

StudyInputs findRecordings(const std::vector<std::string>& arguments, bool recursive, const std::string& skipFolder,
                           const ScanProgress& progress) {
    Walk walk;
    walk.recursive = recursive;
    walk.progress = &progress;
    if (!skipFolder.empty()) walk.skipFolder = identityOf(skipFolder);
    for (const std::string& argument : arguments) {
        if (!isDirectory(argument)) {
            // A path that is no folder counts as a recording whatever its content, even when
            // nothing exists there.
            walk.found.recordings.push_back(
                {argument, recread_identify(argument.c_str()) == RECREAD_KIND_TEXT_HEADER, "", ""});
            continue;
        }
        // Depth first, in name order: the first subfolder is the last one pushed.
        std::vector<std::pair<fs::path, std::string>> pending{{fs::path(argument), ""}};
        while (!pending.empty()) {
            auto [folder, relative] = std::move(pending.back());
            pending.pop_back();
            std::vector<std::pair<fs::path, std::string>> next;
            walk.folder(folder, relative, next);
            // With subfolders a and b, b is pushed first and a lands on top, so everything below a
            // is done before b.
            pending.insert(pending.end(), next.rbegin(), next.rend());
        }
    }
    for (const auto& [path, identity] : walk.unknown) {
        // A file whose identity could not be had matches no data file and is listed as ignored.
        if (!identity || walk.dataFiles.count(*identity) == 0) walk.found.ignored.push_back(path);
    }
    return walk.found;
}
