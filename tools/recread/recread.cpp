// recread: the command-line host. It reads recordings through the reading
// core (librecread) into host matrices of the stand-in runtime, and writes
// them as a MAT-file, CSV or a short preview; it also describes, checks and
// converts recordings by the hundred.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>

#include "checked_output.h"
#include "commands.h"
#include "convert_worker.h"
#include "memory_budget.h"
#include "standard_streams.h"
#include <recread.h>
#include "tools/exchange/edf_writer.h"
#include "tools/exchange/exchange_export.h"
#include "tools/terminal_text.h"
#include "worker_pool.h"

namespace {

// Scripts can rely on these statuses, so the text and the code must change together: main returns
// 2 itself for bad usage instead of passing on CLI11's own error code.
const char footer[] =
    "The readers' console lines go to standard error (--quiet hides them). A\n"
    "fatal error of a reader prints its message and exits with status 1, as\n"
    "does a recording that cannot be opened; bad usage exits with status 2.\n"
    "Ended by a signal, recread cleans up and ends by that signal (the shell's\n"
    "status 128 + the signal: 130 for Ctrl-C, 143 for SIGTERM).";

// --strict of convert and bids, which share convert's rules.
const char strictHelp[] =
    "Count a recording with warnings (truncated channels, short data) as failed; its output is not written, and "
    "an output converted with warnings is not up to date";

// A CLI11 check accepts a value by returning an empty string and refuses it by returning the
// reason. So -o "" stops the parse with "needs a file name", while "-" passes here and is left to
// the commands.
std::string nonEmpty(const std::string& value) { return value.empty() ? "needs a file name" : ""; }

// -o, which read and text share.
void addMatFileOption(CLI::App* command, ReadOptions& options) {
    command->add_option("-o", options.matFile,
                        "Save the matrix as the variable \"data\" in this MAT-file (-: standard output; with --csv, "
                        "the CSV alone)")
        ->type_name("OUT.mat")
        ->check(nonEmpty);
}

// recread's version and that of the reading core it has loaded.
std::string versionText() {
    return std::string("recread ") + RECREAD_TOOLS_VERSION + " (reading core librecread " + recread_version() + ")";
}

// Parses the size only to judge it; the number is thrown away here. The option's callback parses
// the same text again with the same function, so the help, the check and the stored value agree on
// what a size is.
std::string memorySize(const std::string& value) {
    std::uint64_t bytes = 0;
    return parseMemorySize(value, bytes) ? "" : "needs a size such as 512M or 4G";
}

// --memory and --stream, which read, text and convert share.
void addStreamOptions(CLI::App* command, std::uint64_t& memory, bool& stream) {
    // CLI11 runs the check before the callback, which is why the callback can ignore
    // parseMemorySize's result. The lambda keeps a reference to the caller's field, so the options
    // struct must still exist when the command line is parsed. Without --memory the callback does
    // not run and the field keeps its initial value.
    command
        ->add_option_function<std::string>(
              "--memory", [&memory](const std::string& value) { parseMemorySize(value, memory); },
              "Memory the result may take (default: what the process can have); a larger result is "
              "written piece by piece to -o (a MAT-file 7.3) or --csv")
        ->type_name("SIZE")
        ->check(memorySize);
    command->add_flag("--stream", stream, "Write the result to -o or --csv piece by piece whatever its size");
}

// Checks the form and the range but stores nothing: the option keeps the text itself, and the
// parsed StartTime is dropped. The hundred years accepted are those EDF's two-digit year can tell
// apart, 85 to 99 and then 00 to 84.
std::string startTime(const std::string& value) {
    StartTime start;
    return parseStartTime(value, start) ? "" : "needs a date and time such as 2024-05-17T09:30:00 (years 1985 to 2084)";
}

// --quantize and --start, which the exchange formats of read, text and convert share.
void addExchangeOptions(CLI::App* command, bool& quantize, std::string& start) {
    // Takes the two fields rather than a struct, because the callers keep them in different
    // places: read and text in ReadOptions, convert in ConvertOptions, and bids in its nested
    // convert options.
    command->add_flag("--quantize", quantize,
                      "EDF/BDF: store values the format cannot hold exactly scaled onto its samples, reporting "
                      "each channel's largest error (otherwise such a recording is refused)");
    command->add_option("--start", start, "EDF/BDF: the recording's start, YYYY-MM-DDTHH:MM:SS (default: EDF+'s "
                                          "unknown date, 01.01.85 00.00.00)")
        ->type_name("TIME")
        ->check(startTime);
}

// --format of read and text: the MAT-file of -o, or an exchange format.
void addFormatOption(CLI::App* command, ReadOptions& options) {
    // The names must match exactly, so "EDF" is refused. main compares the value with "mat" to
    // choose between the matrix commands and the exchange export; a new format therefore needs a
    // place in this list and in that choice.
    command->add_option("--format", options.format, "What -o is: a MAT-file, EDF+, BDF+ or an EEGLAB dataset (.set)")
        ->check(CLI::IsMember({"mat", "edf", "bdf", "set"}))
        ->capture_default_str();
    // Brings --quantize and --start along, so a command that calls this must not call
    // addExchangeOptions as well: CLI11 throws when an option name is added twice.
    addExchangeOptions(command, options.quantize, options.start);
}

// The output flags read and text share; csvText says what --csv prints.
void addOutputFlags(CLI::App* command, ReadOptions& options, const char* csvText) {
    command->add_flag("--csv", options.csv, csvText);
    command->add_flag("-q,--quiet", options.quiet, "Hide the reader's console lines");
    command->add_flag("--compress", options.compress, "Compress the MAT-file (zlib)");
}

}  // namespace

// Declares the commands with their options bound to local structs, parses once, refuses
// combinations CLI11 was not told about, and hands the filled struct to one run function, whose
// result is the exit status. The structs are bound by reference, so they have to stay in this
// scope until the parse is done.
int main(int argc, char** argv) {
    prepareStandardStreams();
    useLocaleEncoding();
    // A result of 0 or more means this process was started as a worker and has finished its work;
    // a negative one means an ordinary run. The test stands before the parser so that a worker's
    // arguments do not reach CLI11, and after the two calls above so that a worker has its streams
    // and encoding set up too.
    if (int status = runAsWorker(argc, argv, runConvertTask); status >= 0) return status;

    // The fixed name keeps usage lines at "recread" whatever path the program was started by.
    CLI::App app{"recread: read, describe, check and convert measurement recordings.", "recread"};
    // Exactly one command must be given. The chain of parsed() tests at the end of main depends on
    // this.
    app.require_subcommand(1);
    // Set before the commands are added, because a subcommand copies its parent's footer when it
    // is created. text and info keep this one; the others replace it with their own.
    app.footer(footer);
    app.set_version_flag("--version", versionText(), "Print the versions of recread and of the reading core");

    ReadOptions read;
    CLI::App* readCommand = app.add_subcommand("read", "Read a binary recording onto its base rate's time base");
    readCommand->add_option("FILE", read.input, "The recording")->required();
    addMatFileOption(readCommand, read);
    // The option pointers are kept because the value alone cannot tell whether the user asked for
    // a window; main looks at their counts after the parse.
    CLI::Option* skip = readCommand->add_option("--skip", read.skip, "Rows to skip: only a window of rows is read");
    CLI::Option* count =
        readCommand->add_option("--count", read.count, "Rows of the window (0 or less: up to the end)");
    addOutputFlags(readCommand, read, "Print the matrix as CSV on standard output, every value exact");
    addStreamOptions(readCommand, read.memory, read.stream);
    addFormatOption(readCommand, read);
    readCommand->footer("Without -o and --csv the shape and the first rows are printed. On a terminal a\n"
                        "read or save that takes more than half a second shows its progress.");

    ReadOptions text;
    CLI::App* textCommand = app.add_subcommand("text", "Read a text recording (header file, data file beside it)");
    textCommand->add_option("HEADER", text.input, "The header file")->required();
    addMatFileOption(textCommand, text);
    // Kept for its count, like --skip: whether a channel list was given is passed on apart from
    // its text.
    CLI::Option* channels = textCommand->add_option(
        "--channels", text.channels, "Keep only these channels, in this order, names joined by colons: Fp2:Fp1");
    addOutputFlags(textCommand, text, "Print the matrix as CSV, headed with the channel names");
    addStreamOptions(textCommand, text.memory, text.stream);
    addFormatOption(textCommand, text);

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "Summary of a recording and a table of its channels");
    infoCommand->add_option("FILE", info.input, "A binary recording or a text header")->required();
    infoCommand->add_flag("--json", info.json, "Print the same as JSON");
    infoCommand->add_flag("-q,--quiet", info.quiet, "Hide the reader's console lines");

    CheckOptions check;
    CLI::App* checkCommand =
        app.add_subcommand("check", "Report what in a recording the readers read other than it appears");
    checkCommand->add_option("FILE", check.input, "A binary recording or a text header")->required();
    CLI::Option* checkChannels =
        checkCommand->add_option("--channels", check.channels, "The channel list a read would use: Fp2:Fp1");
    checkCommand->footer("One finding per line with its position (FILE:LINE:COLUMN or byte); exit status 0\n"
                         "when there is nothing to report, 1 when something was found.");

    ConvertOptions convert;
    CLI::App* convertCommand = app.add_subcommand("convert", "Convert many recordings to MAT-files or CSV");
    convertCommand->add_option("INPUT", convert.inputs, "Recordings, text headers, or folders of them")->required();
    convertCommand->add_option("-o", convert.outputFolder, "Folder of the outputs (default: beside each input)")
        ->type_name("DIR")
        ->check(nonEmpty);
    // Kept as a pointer so that --csv can exclude it.
    CLI::Option* format = convertCommand->add_option("--format", convert.format, "Output format")
                              ->check(CLI::IsMember({"mat", "csv", "edf", "bdf", "set"}))
                              ->capture_default_str();
    bool convertCsv = false;
    // A flag of its own that is folded into convert.format after the parse. Without the exclusion,
    // "--format mat --csv" would be accepted and the flag would silently win.
    convertCommand->add_flag("--csv", convertCsv, "Write CSV files, as --format csv does")->excludes(format);
    convertCommand->add_flag("--compress", convert.compress, "Compress the MAT-files (zlib)");
    // Zero and negative numbers are refused, so the automatic choice is asked for by leaving the
    // option out.
    convertCommand->add_option("-j,--jobs", convert.jobs, "Recordings converted at once (default: the cores, as memory allows)")
        ->check(CLI::PositiveNumber);
    addStreamOptions(convertCommand, convert.memory, convert.stream);
    addExchangeOptions(convertCommand, convert.quantize, convert.start);
    convertCommand->add_flag("--force", convert.force, "Convert even when the output is newer than its recording");
    convertCommand->add_flag("-q,--quiet", convert.quiet, "Print only failures, warnings and the summary");
    convertCommand->add_flag("-r,--recursive", convert.recursive,
                             "Convert the recordings of subfolders too, mirroring the folders under -o");
    convertCommand->add_flag("--strict", convert.strict, strictHelp);
    CLI::Option* records = convertCommand->add_flag(
        "--records", convert.records,
        "For programs: print one NUL-separated record per recording instead of the lines and the summary");
    // --plan without --records is a usage error, reported by CLI11 during the parse.
    convertCommand->add_flag("--plan", convert.plan, "With --records: the records of the plan; nothing is converted")
        ->needs(records);
    convertCommand->footer("rec.bin becomes DIR/rec.mat (with -r, study/s1/rec.bin becomes DIR/s1/rec.mat). A\n"
                           "recording is recognised by its content. An output is written completely or not at\n"
                           "all. Exit status 1 when any recording failed (with --strict: or had warnings).");

    BidsOptions bids;
    CLI::App* bidsCommand = app.add_subcommand("bids", "Make a study's recordings a BIDS data set (EEG)");
    bidsCommand->add_option("STUDY", bids.study, "The study's folder: subjects' folders, sessions' folders in them")
        ->required();
    bidsCommand->add_option("-o", bids.dataset, "The data set's folder (made, or added to)")
        ->type_name("DATASET")
        ->required()
        ->check(nonEmpty);
    bidsCommand->add_option("--task", bids.task, "The task label of the recordings (letters and digits)")
        ->required()
        ->check([](const std::string& value) {
            // The label becomes part of file names such as sub-01_ses-a_task-NAME_eeg.edf, where
            // "-" and "_" are separators, so "rest-1" is refused. The unsigned char keeps isalnum
            // defined for bytes above 127, and the second test refuses those bytes even where the
            // locale calls them letters. The loop accepts an empty label, hence the separate test
            // after it.
            for (unsigned char c : value)
                if (!std::isalnum(c) || c >= 128) return std::string("needs letters and digits only");
            return value.empty() ? std::string("needs a label") : std::string();
        });
    bidsCommand->add_option("--format", bids.format, "The recordings' format")
        ->check(CLI::IsMember({"edf", "bdf", "set"}))
        ->capture_default_str();
    bidsCommand->add_option("--map", bids.map,
                            "A TSV with the columns folder (relative to STUDY), subject and session, in place of "
                            "the folders' levels")
        ->type_name("FILE");
    bidsCommand->add_option("--line-frequency", bids.lineFrequency, "PowerLineFrequency in Hz (default: n/a)")
        ->type_name("HZ")
        ->check(CLI::PositiveNumber);
    bidsCommand->add_option("--reference", bids.reference, "EEGReference (default: n/a)")->type_name("TEXT");
    // From here on the options write into the nested convert options, with the same names and
    // checks as the convert command, so a change to one of them there usually belongs here too.
    addExchangeOptions(bidsCommand, bids.convert.quantize, bids.convert.start);
    bidsCommand->add_option("-j,--jobs", bids.convert.jobs, "Recordings converted at once (default: the cores, as memory allows)")
        ->check(CLI::PositiveNumber);
    bidsCommand->add_flag("--force", bids.convert.force, "Convert even when the output is newer than its recording");
    bidsCommand->add_flag("-q,--quiet", bids.convert.quiet, "Print only failures, warnings and the summary");
    bidsCommand->add_flag("--strict", bids.convert.strict, strictHelp);
    bidsCommand->footer("study/01/a/rec.bin becomes DATASET/sub-01/ses-a/eeg/sub-01_ses-a_task-NAME_eeg.edf with\n"
                        "its _eeg.json and _channels.tsv (a recording directly in a subject's folder has no\n"
                        "session; several in one folder get _acq-STEM). A rerun converts what is new or\n"
                        "changed and adds new subjects to participants.tsv.");

    // The help and version requests are exceptions derived from ParseError, so their handlers must
    // stand before its handler; otherwise --help would be reported as an error with status 2. For
    // them app.exit prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Names the command whose help to suggest. "recread read" without a file gives " read" and
        // so "Run 'recread read --help'"; when no command was recognised it stays empty and the
        // hint is "recread --help". The leading space belongs to the name so that both come out
        // evenly spaced.
        std::string where;
        for (CLI::App* command : app.get_subcommands()) where = std::string(" ") + command->get_name();
        // A first word that is no command is named as such, not as a missing command.
        if (where.empty() && argc > 1 && argv[1][0] != '-') {
            std::fprintf(stderr, "recread: unknown command '%s'\nRun 'recread --help' for more information.\n",
                         forTerminal(argv[1]).c_str());
            return 2;
        }
        // Printed here instead of through app.exit, which would return CLI11's own number for the
        // error and not the promised 2.
        std::fprintf(stderr, "recread: %s\nRun 'recread%s --help' for more information.\n", e.what(), where.c_str());
        return 2;
    }

    // The check on -o refuses only an empty name, so "-" gets this far and would otherwise be
    // taken as a folder's name.
    if (convertCommand->parsed() && convert.outputFolder == "-") {
        std::fprintf(stderr, "recread: convert: -o names a folder; standard output (-o -) is for read and text\n"
                             "Run 'recread convert --help' for more information.\n");
        return 2;
    }
    // Done before the format is looked at below, so that from here on convert.format alone says
    // what is written.
    if (convertCsv) convert.format = "csv";
    // One message serves both cases: "--format edf --compress" gives "--compress is for MAT-files,
    // not --format edf", and "--format edf --stream" gives "--memory and --stream are for
    // MAT-files and CSV, not --format edf". With both given, --compress is the one named.
    if (convertCommand->parsed() && isExchangeFormat(convert.format) && (convert.compress || convert.stream || convert.memory > 0)) {
        std::fprintf(stderr, "recread: convert: %s MAT-files%s, not --format %s\n"
                             "Run 'recread convert --help' for more information.\n",
                     convert.compress ? "--compress is for" : "--memory and --stream are for",
                     convert.compress ? "" : " and CSV", convert.format.c_str());
        return 2;
    }
    // Counts how often the options were given, not their values: "--skip 0" makes the read a
    // windowed one although it skips nothing.
    read.windowed = skip->count() > 0 || count->count() > 0;
    text.haveChannels = channels->count() > 0;
    check.haveChannels = checkChannels->count() > 0;
    // The second argument of runExport tells the kind of input: false for a binary recording, true
    // for a text header.
    if (readCommand->parsed()) return read.format == "mat" ? runRead(read) : runExport(read, false);
    if (textCommand->parsed()) return text.format == "mat" ? runText(text) : runExport(text, true);
    if (infoCommand->parsed()) return runInfo(info);
    if (checkCommand->parsed()) return runCheck(check);
    if (bidsCommand->parsed()) return runBids(bids);
    // Exactly one command was parsed and the other five have been ruled out, so this is convert. A
    // new command needs its own test above this line.
    return runConvert(convert);
}
