// recread's commands, one per job; each returns the exit status.
#ifndef TOOLS_COMMANDS_H
#define TOOLS_COMMANDS_H

#include <cstdint>
#include <functional>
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

struct ConvertJob;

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
    // For commands built on convert (bids): names each job's output before the
    // plan's rules are applied (a job it marks failed is left alone), and
    // finishes the run once the conversions have ended (false: the run failed).
    std::function<void(std::vector<ConvertJob>&)> nameOutputs;
    std::function<bool(const std::vector<ConvertJob>&)> finishRun;
};

int runRead(const ReadOptions& options);  // binary recording
int runText(const ReadOptions& options);  // text recording
int runInfo(const InfoOptions& options);
int runCheck(const CheckOptions& options);
int runConvert(const ConvertOptions& options);
// recread bids: a study's recordings as a BIDS data set.
struct BidsOptions {
    std::string study;
    std::string dataset;         // -o
    std::string task;            // --task: the task label of every recording
    std::string format = "edf";  // edf, bdf or set
    std::string map;             // --map: a TSV of folder, subject, session; empty: the folders' levels
    std::string lineFrequency;   // --line-frequency: PowerLineFrequency; empty: "n/a"
    std::string reference;       // --reference: EEGReference; empty: "n/a"
    ConvertOptions convert;      // what the conversions share with convert
};
int runBids(const BidsOptions& options);
// read and text with --format edf, bdf or set.
int runExport(const ReadOptions& options, bool textHeader);

#endif
