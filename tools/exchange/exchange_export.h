// One recording written in one of the field's exchange formats (EDF+,
// BDF+, an EEGLAB dataset), as recread read, text and convert and the
// Python package ask for it.
#ifndef TOOLS_EXCHANGE_EXCHANGE_EXPORT_H
#define TOOLS_EXCHANGE_EXCHANGE_EXPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "edf_writer.h"

// Whether format names an exchange format: "edf", "bdf" or "set".
bool isExchangeFormat(const std::string& format);

struct ExportOptions {
    std::string format;  // "edf", "bdf" or "set"
    bool quantize = false;
    StartTime start;
    // Progress, when set: the share done (0 to 1; reading and looking at
    // the values the first half when the file cannot be written in one
    // pass, the bytes written the rest), and for an EEGLAB dataset, once its
    // data is read, the bytes of data its MAT-file save writes (whose
    // temporary file's size tells the rest).
    std::function<void(double share)> progress;
    std::function<void(std::uint64_t dataBytes)> saving;
};

struct ExportOutcome {
    bool ok = false;
    std::string failure;             // why nothing was written
    int error = 0;                   // the system's error behind failure (0: a reason of the export's own)
    bool fileFailed = false;         // failure is the file's (it names the file), not a refusal of the recording
    std::string shape;               // "R rows x C channels"
    std::vector<std::string> notes;  // what the file does differently from the recording (quantized channels, rates)
};

ExportOutcome exportRecording(const std::string& input, bool text, const std::string& output,
                              const ExportOptions& options);

#endif
