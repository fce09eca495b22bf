// recread's commands, one per job; each returns the exit status.
#ifndef TOOLS_COMMANDS_H
#define TOOLS_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

struct ReadOptions {
    std::string input;
    std::string matFile;
    bool csv = false;
    bool quiet = false;
    bool compress = false;
    bool windowed = false;  // --skip or --count given
    std::int32_t skip = 0;
    std::int32_t count = 0;
    bool haveChannels = false;
    std::string channels;
    std::uint64_t memory = 0;  // --memory: bytes a result may hold; 0: the default budget
    bool stream = false;       // --stream: written piece by piece whatever its size
    std::string format = "mat";  // --format: mat, or an exchange format (edf, bdf, set) written to -o
    bool quantize = false;       // --quantize: values an exchange format cannot hold exactly are scaled
    std::string start;           // --start: the recording's start date and time for EDF/BDF
};

struct InfoOptions {
    std::string input;
    bool json = false;
    bool quiet = false;
};

struct CheckOptions {
    std::string input;
    bool haveChannels = false;
    std::string channels;
};

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string outputFolder;  // empty: beside each input
    std::string format = "mat";
    bool compress = false;
    bool force = false;
    bool quiet = false;
    bool strict = false;     // a recording with warnings counts as failed and is not written
    bool recursive = false;  // folders' subfolders too, mirrored under outputFolder
    int jobs = 0;  // 0: as many as there are cores and memory for
    std::uint64_t memory = 0;  // --memory, for each recording
    bool stream = false;       // --stream
    // In a worker without --memory: its share of what the process can have,
    // set aside for it by the parent; 0 in the parent.
    std::uint64_t share = 0;
    bool quantize = false;     // --quantize (edf, bdf)
    std::string start;         // --start (edf, bdf)
    bool records = false;      // --records: the outcomes for programs (convert_records.h)
    bool plan = false;         // --plan: the outcomes of the plan only, nothing converted
};

int runRead(const ReadOptions& options);  // binary recording
int runText(const ReadOptions& options);  // text recording
int runInfo(const InfoOptions& options);
int runCheck(const CheckOptions& options);
int runConvert(const ConvertOptions& options);
// read and text with --format edf, bdf or set.
int runExport(const ReadOptions& options, bool textHeader);

#endif
