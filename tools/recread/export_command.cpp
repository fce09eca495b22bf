// recread read and text with --format edf, bdf or set: the whole recording
// written to -o in one of the field's exchange formats (tools/exchange).
#include <cstdio>

#include "checked_output.h"
#include "commands.h"
#include "input_files.h"
#include "read_warnings.h"
#include "tools/exchange/exchange_export.h"
#include "tools/terminal_text.h"

namespace {

// Returns 2 for a command line that cannot be carried out, which a script can tell from the 1 that
// runExport returns when the output is refused or the export fails.
int usage(const char* command, const std::string& message) {
    std::fprintf(stderr, "recread: %s: %s\nRun 'recread %s --help' for more information.\n", command,
                 forTerminal(message).c_str(), command);
    return 2;
}

// Whatever is neither edf nor bdf gets the EEGLAB title, so a further format needs its own case
// here.
const char* formatTitle(const std::string& format) {
    return format == "edf" ? "EDF+" : format == "bdf" ? "BDF+" : "an EEGLAB dataset";
}

}  // namespace

// Option conflicts are settled first, before a file is looked at; then the output path is checked
// against the inputs, and only then does the export run.
int runExport(const ReadOptions& options, bool textHeader) {
    const char* command = textHeader ? "text" : "read";
    const std::string format = "--format " + options.format;
    // An output of "-" is turned down just like a missing one, because the export goes to a named
    // file.
    if (options.matFile.empty() || options.matFile == "-") return usage(command, format + " needs -o FILE");
    if (options.csv) return usage(command, format + " and --csv cannot be combined");
    if (options.windowed) return usage(command, format + " writes the whole recording: no --skip or --count");
    if (options.haveChannels) return usage(command, format + " writes every channel: no --channels");
    if (options.compress || options.stream || options.memory > 0)
        return usage(command, "--compress, --memory and --stream are for MAT-files and CSV, not " + format);
    ExportOptions exportOptions;
    exportOptions.format = options.format;
    exportOptions.quantize = options.quantize;
    if (!options.start.empty()) parseStartTime(options.start, exportOptions.start);
    // Has to come before exportRecording: once the output is being written, a refusal would be too
    // late to protect an input named as the output.
    const std::string refusal = refuseOutput(options.matFile, inputFilesOf(options.input, textHeader));
    if (!refusal.empty()) {
        std::fprintf(stderr, "recread: %s\n", forTerminal(refusal).c_str());
        return 1;
    }
    const ExportOutcome outcome = exportRecording(options.input, textHeader, options.matFile, exportOptions);
    if (!outcome.ok) {
        // A failure that concerns the file itself is printed as it stands; any other gets "FILE
        // not written: " in front, so that the line still says which output is missing.
        std::fprintf(stderr, "recread: %s%s\n", outcome.fileFailed ? "" : (pathText(options.matFile) + " not written: ").c_str(),
                     forTerminal(outcome.failure).c_str());
        return 1;
    }
    // Warnings are printed only once the export has succeeded, and they leave the exit status at
    // 0.
    printWarnings(textHeader ? textReadWarnings(options.input, nullptr) : binaryReadWarnings(options.input));
    outf("saved %s as %s in %s\n", outcome.shape.c_str(), formatTitle(options.format),
         forTerminal(pathText(options.matFile)).c_str());
    for (const std::string& note : outcome.notes) outf("%s\n", forTerminal(note).c_str());
    flushStandardOutput();
    return 0;
}
