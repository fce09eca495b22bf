// The recordings that recread convert is given: files named on the command
// line, and the recordings of the folders named, recognised by content (a
// text header by recread_identify, a binary recording by its header and
// channel table of at least one channel, or a .bin extension). In a folder, the data files its text
// headers name are not recordings; other files are listed as ignored, and
// its subfolders are descended into only when asked (recursive), each
// recording keeping its folder relative to the folder named so that the
// outputs can mirror the study's folders. Every check is one look at one
// file: the time grows with the number of files, not with its square.
#ifndef TOOLS_STUDY_INPUTS_H
#define TOOLS_STUDY_INPUTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct FoundRecording {
    std::string path;
    bool textHeader = false;
    std::string folder;    // relative to the folder named on the command line ("a/b"); empty for its own files
    std::string dataPath;  // a text header's data file, when the header was read (in a folder)
};

struct StudyInputs {
    std::vector<FoundRecording> recordings;  // in command-line order, each folder's files sorted, then its subfolders
    std::vector<std::string> ignored;        // files of the folders that are not recordings
    std::vector<std::string> notDescended;   // subfolders left out: all without recursive, else symbolic links
    std::vector<std::string> unreadable;     // "FOLDER: REASON" for each folder that could not be listed
};

// Called now and then with the files looked at so far.
using ScanProgress = std::function<void(std::size_t files)>;

// skipFolder: a folder never looked into (the output folder, when it lies
// in the study), empty for none. Hidden files and folders (".name") are
// passed over without a word.
StudyInputs findRecordings(const std::vector<std::string>& arguments, bool recursive, const std::string& skipFolder,
                           const ScanProgress& progress);

#endif
