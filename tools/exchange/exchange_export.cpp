/*
 * Writes one recording to one output file: it opens the source, notes its shape, hands it to the
 * writer for the chosen format and folds that writer's result into one ExportOutcome. The first
 * failure ends the export with ok still false, so a caller tests ok before relying on the rest.
 * Each writer's own progress counts are scaled here to a share of the whole job.
 */
#include "exchange_export.h"

#include <memory>
#include <vector>

#include "eeglab_writer.h"
#include "exchange_recording.h"
#include "standalone/standalone_host.h"

bool isExchangeFormat(const std::string& format) { return format == "edf" || format == "bdf" || format == "set"; }

ExportOutcome exportRecording(const std::string& input, bool text, const std::string& output,
                              const ExportOptions& options) {
    ExportOutcome outcome;
    std::unique_ptr<ExchangeRecording> recording = ExchangeRecording::open(input, text, outcome.failure);
    if (!recording) return outcome;
    const std::size_t channels = recording->channels().size();
    // Set before the format is looked at, so a failed write still tells the shape, such as "1 row
    // x 2 channels".
    outcome.shape = std::to_string(recording->rows()) + (recording->rows() == 1 ? " row x " : " rows x ") +
                    std::to_string(channels) + (channels == 1 ? " channel" : " channels");
    if (options.format == "edf" || options.format == "bdf") {
        EdfOptions edf;
        edf.bdf = options.format == "bdf";
        edf.quantize = options.quantize;
        edf.start = options.start;
        bool scanned = false;
        if (options.progress) {
            // A call here shows that the writer looks through the values first, so that pass gets
            // the first half: 30 of 40 gives 0.375.
            edf.scanned = [&](std::uint64_t done, std::uint64_t total) {
                scanned = true;
                options.progress(0.5 * static_cast<double>(done) / static_cast<double>(total));
            };
            edf.written = [&](std::uint64_t written, std::uint64_t total) {
                const double share = static_cast<double>(written) / static_cast<double>(total);
                // After a scan the bytes fill the second half, 10 of 40 giving 0.625; without one
                // they span the whole, giving 0.25.
                options.progress(scanned ? 0.5 + 0.5 * share : share);
            };
        }
        const EdfResult result = writeEdf(*recording, output, edf);
        if (!result.ok) {
            outcome.failure = result.failure;
            outcome.error = result.error;
            outcome.fileFailed = result.fileFailed;
            return outcome;
        }
        outcome.notes = quantizedLines(result.quantized);
        if (result.atBaseRate) outcome.notes.push_back("every channel written at the base rate: no data record duration fits every channel's rate exactly");
        if (result.padded) outcome.notes.push_back("the last data record padded with the last samples (annotation \"recording ends\")");
        outcome.ok = true;
        return outcome;
    }
    if (options.format == "set") {
        EeglabProgress progress;
        if (options.progress)
            progress.read = [&](std::uint64_t done, std::uint64_t total) {
                // Reading ends at 0.5, as the save that follows reports only its byte count
                // through saving.
                options.progress(0.5 * static_cast<double>(done) / static_cast<double>(total));
            };
        progress.saving = options.saving;
        outcome.failure = writeEeglabDataset(*recording, output, progress, outcome.fileFailed);
        outcome.ok = outcome.failure.empty();
        // The system's error behind a failed save (a full disk), as the MAT-file writer gave it.
        const std::vector<standalone::SaveFailure> failures = standalone::saveFailures();
        if (!outcome.ok && !failures.empty()) outcome.error = failures.back().error;
        return outcome;
    }
    // The input is opened before this point, so an unreadable recording is reported ahead of an
    // unknown format.
    outcome.failure = "unknown format " + options.format;
    return outcome;
}
