#include "exchange_export.h"

#include <memory>

#include "eeglab_writer.h"
#include "exchange_recording.h"

bool isExchangeFormat(const std::string& format) { return format == "edf" || format == "bdf" || format == "set"; }

ExportOutcome exportRecording(const std::string& input, bool text, const std::string& output,
                              const ExportOptions& options) {
    ExportOutcome outcome;
    std::unique_ptr<ExchangeRecording> recording = ExchangeRecording::open(input, text, outcome.failure);
    if (!recording) return outcome;
    const std::size_t channels = recording->channels().size();
    outcome.shape = std::to_string(recording->rows()) + (recording->rows() == 1 ? " row x " : " rows x ") +
                    std::to_string(channels) + (channels == 1 ? " channel" : " channels");
    if (options.format == "edf" || options.format == "bdf") {
        EdfOptions edf;
        edf.bdf = options.format == "bdf";
        edf.quantize = options.quantize;
        edf.start = options.start;
        const EdfResult result = writeEdf(*recording, output, edf);
        if (!result.ok) {
            outcome.failure = result.failure;
            return outcome;
        }
        outcome.notes = quantizedLines(result.quantized);
        if (result.atBaseRate) outcome.notes.push_back("every channel written at the base rate: no data record duration fits every channel's rate exactly");
        if (result.padded) outcome.notes.push_back("the last data record padded with the last samples (annotation \"recording ends\")");
        outcome.ok = true;
        return outcome;
    }
    if (options.format == "set") {
        outcome.failure = writeEeglabDataset(*recording, output);
        outcome.ok = outcome.failure.empty();
        return outcome;
    }
    outcome.failure = "unknown format " + options.format;
    return outcome;
}
