// One recording written in one of the field's exchange formats (EDF+,
// BDF+, an EEGLAB dataset), as recread read, text and convert and the
// Python package ask for it.
#ifndef TOOLS_EXCHANGE_EXCHANGE_EXPORT_H
#define TOOLS_EXCHANGE_EXCHANGE_EXPORT_H

#include <string>
#include <vector>

#include "edf_writer.h"

// Whether format names an exchange format: "edf", "bdf" or "set".
bool isExchangeFormat(const std::string& format);

struct ExportOptions {
    std::string format;  // "edf", "bdf" or "set"
    bool quantize = false;
    StartTime start;
};

struct ExportOutcome {
    bool ok = false;
    std::string failure;             // why nothing was written
    int error = 0;                   // the system's error behind failure (0: a reason of the export's own)
    std::string shape;               // "R rows x C channels"
    std::vector<std::string> notes;  // what the file does differently from the recording (quantized channels, rates)
};

ExportOutcome exportRecording(const std::string& input, bool text, const std::string& output,
                              const ExportOptions& options);

#endif
