// recread: the command-line host. It loads the readers by name at run time,
// exactly as the numerical host does, calls their exports through the
// stand-in runtime, and writes what comes back as a MAT-file, CSV or a short
// preview.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// recread loads both readers by name, so it uses only their function types.
#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "standalone/standalone_host.h"
#include "txtrec/txtrec.h"

namespace {

// Goes to standard output when help is asked for and to standard error after a usage error.
// parseOptions doesn't read it, so a changed option has to be changed in both places.
const char usage[] =
    "usage:\n"
    "  recread info FILE\n"
    "      Summary of a binary recording: base rate, channel count, rows.\n"
    "  recread read FILE [-o OUT.mat] [--skip N] [--count N] [--csv]\n"
    "      Read a binary recording onto its base rate's time base.\n"
    "      Without --skip and --count the whole recording is read; with either,\n"
    "      only that window of rows (--count 0 or less: up to the end).\n"
    "  recread text HEADER [-o OUT.mat] [--channels LIST] [--csv]\n"
    "      Read a text recording (header file plus data file beside it);\n"
    "      LIST keeps only the named channels, in that order: Fp2:Fp1.\n"
    "\n"
    "  -o OUT.mat   save the matrix as the variable \"data\" in a MAT-file\n"
    "  --csv        print the matrix as CSV on standard output: a header line,\n"
    "               then one line per row, time in ms first; every value is\n"
    "               printed so that it reads back exactly\n"
    "  neither      print the matrix's shape and its first rows\n"
    "\n"
    "The readers' own console lines go to standard error. A fatal error of a\n"
    "reader prints its message and exits with status 1; so does a recording\n"
    "that cannot be opened. Bad usage exits with status 2.\n";

// The two flags record that an option was given, which its value alone can't tell: --skip 0 equals
// the default yet selects the windowed read, and --channels "" is an empty list, not a missing
// one.
struct Options {
    std::string command;
    std::string input;
    std::string matFile;
    std::string channels;
    bool haveChannels = false;
    bool csv = false;
    bool windowed = false;
    std::int32_t skip = 0;
    std::int32_t count = 0;
};

// Never returns, so callers go on without a return of their own after a failed check.
[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "recread: %s\n\n%s", problem.c_str(), usage);
    std::exit(2);
}

// Parses into 64 bits first, so that a number such as 3000000000 is read whole and then refused by
// the range test. Text left over after the digits ("12x"), an empty text and a leading plus sign
// are refused too; negative numbers pass.
std::int32_t parseInt32(const char* option, const char* text) {
    std::int64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        usageError(std::string(option) + " needs a whole number in the 32-bit range, not '" + text + "'");
    }
    return static_cast<std::int32_t>(value);
}

// Returns only options that can be run: a known command and a non-empty input. Help and every
// error end the process here. The command must come first; options and the input may follow in any
// order.
Options parseOptions(int argc, char** argv) {
    Options options;
    if (argc < 2) usageError("no command given");
    options.command = argv[1];
    if (options.command == "--help" || options.command == "-h" || options.command == "help") {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (options.command != "info" && options.command != "read" && options.command != "text") {
        usageError("unknown command '" + options.command + "'");
    }
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        // Moves i past the value, so the loop doesn't see it again. The value is taken whatever it
        // looks like, which lets "--skip -5" through to parseInt32.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError(argument + " needs a value");
            return argv[++i];
        };
        // info prints no matrix, so for it -o and --csv fall through to the unknown option error.
        bool reads = options.command != "info";
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (reads && argument == "-o") {
            options.matFile = value();
            // An empty matFile stands for "no -o" in the rest of the program, so an empty name
            // can't be accepted here.
            if (options.matFile.empty()) usageError("-o needs a file name");
        } else if (reads && argument == "--csv") {
            options.csv = true;
        } else if (options.command == "read" && argument == "--skip") {
            options.skip = parseInt32("--skip", value());
            options.windowed = true;
        } else if (options.command == "read" && argument == "--count") {
            options.count = parseInt32("--count", value());
            options.windowed = true;
        } else if (options.command == "text" && argument == "--channels") {
            options.channels = value();
            options.haveChannels = true;
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            // Stands after the known options, so only the unrecognised ones reach it. A lone "-"
            // is taken as an input name.
            usageError("unknown option '" + argument + "' for " + options.command);
        } else if (options.input.empty()) {
            options.input = argument;
        } else {
            usageError("more than one input file given");
        }
    }
    if (options.input.empty()) usageError("no input file given");
    return options;
}

// Loads a reader by name: from recread's own folder, where the build puts the
// libraries, else from the system's library search path.
void* loadReader(const char* name) {
    void* library = nullptr;
    char self[4096];
    // readlink adds no terminating zero, so the text is built from the returned length below.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, static_cast<std::size_t>(length));
        // Keeps the folder with its slash: "/opt/bin/recread" becomes "/opt/bin/", and name is
        // appended to it.
        path.erase(path.find_last_of('/') + 1);
        path += name;
        // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in
        // the middle of a read. RTLD_LOCAL keeps the reader's names to itself; both readers export
        // a readFile.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // A name without a slash makes dlopen search the system's path. If this fails as well, dlerror
    // below describes this second attempt.
    if (library == nullptr) library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "recread: cannot load %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return library;
}

// Nothing checks that F matches the function found: the cast takes the caller's word, so name and
// type have to be changed together.
template <class F>
F* entryPoint(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "recread: the reader has no function %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F*>(address);
}

// Runs one export as a host call; a fatal error of the reader ends recread.
template <class F>
mxArray* callReader(F call) {
    // Filled through the reference captured by body. It may still be null after a call that didn't
    // fail, which the callers for the binary reader take as "cannot open". The caller owns the
    // array and destroys it.
    mxArray* result = nullptr;
    auto body = [&] { result = call(); };
    standalone::CallOutcome outcome = standalone::invoke(body);
    if (outcome.failed) {
        std::fprintf(stderr, "recread: %s", outcome.message.c_str());
        // Tests for an empty message first, since back() needs at least one character; either way
        // the line ends with exactly one added or existing newline.
        if (outcome.message.empty() || outcome.message.back() != '\n') std::fputc('\n', stderr);
        std::exit(1);
    }
    return result;
}

// The binary reader returns null for a recording it cannot open; say why.
[[noreturn]] void cannotOpen(const std::string& path) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    // Saved at once, because the calls that follow may change errno. It means something only when
    // the probe failed; if the file opens, no system reason is printed.
    int reason = errno;
    if (probe != nullptr) {
        std::fclose(probe);
        std::fprintf(stderr, "recread: cannot open %s\n", path.c_str());
    } else {
        std::fprintf(stderr, "recread: cannot open %s: %s\n", path.c_str(), std::strerror(reason));
    }
    std::exit(1);
}

void appendNumber(std::string& out, double value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc() ? end : text);
}

std::vector<std::string> columnNames(std::size_t columns, const Options& options) {
    std::vector<std::string> names{"time_ms"};
    if (options.haveChannels) {
        // The names the caller listed, in their order (runs of colons count once).
        std::size_t start = 0;
        const std::string& list = options.channels;
        // The bound includes size() so that a last name without a colon after it, and an empty
        // rest, both end the loop through start = stop + 1. The list ":Fp2::Fp1" gives Fp2 and
        // Fp1.
        while (start <= list.size()) {
            std::size_t stop = list.find(':', start);
            if (stop == std::string::npos) stop = list.size();
            if (stop > start) names.push_back(list.substr(start, stop - start));
            start = stop + 1;
        }
    }
    // If the listed names don't match the matrix's columns, all of them are dropped, since they
    // could label the wrong data. Four columns without a list become time_ms, channel_1, channel_2
    // and channel_3.
    if (names.size() != columns) names.resize(1);
    for (std::size_t c = names.size(); c < columns; ++c) names.push_back("channel_" + std::to_string(c));
    return names;
}

void writeCsv(const mxArray* matrix, const Options& options) {
    std::size_t rows = mxGetM(matrix);
    std::size_t columns = mxGetN(matrix);
    const double* data = mxGetPr(matrix);
    std::string out;
    std::vector<std::string> names = columnNames(columns, options);
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) out += ',';
        out += names[c];
    }
    out += '\n';
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) out += ',';
            // The matrix is stored column by column: with 100 rows, row 5 of column 2 is
            // data[205].
            appendNumber(out, data[c * rows + r]);
        }
        out += '\n';
        // Writes in blocks of about 1 MiB, tested after whole rows, so memory stays bounded for
        // long recordings. The rest goes out after the loop.
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Meant for the eye: values are rounded to 10 significant digits, unlike those of writeCsv.
void writePreview(const mxArray* matrix, const Options& options) {
    std::size_t rows = mxGetM(matrix);
    std::size_t columns = mxGetN(matrix);
    const double* data = mxGetPr(matrix);
    std::printf("%zu rows x %zu columns (time in ms, then one column per channel)\n", rows, columns);
    std::vector<std::string> names = columnNames(columns, options);
    // At most 9 columns, time and 8 channels, and below at most 10 rows. A matrix of 250 rows ends
    // with "... 240 more rows".
    std::size_t shownColumns = columns < 9 ? columns : 9;
    for (std::size_t c = 0; c < shownColumns; ++c) std::printf("%14s", names[c].c_str());
    std::printf("%s\n", shownColumns < columns ? "  ..." : "");
    std::size_t shownRows = rows < 10 ? rows : 10;
    for (std::size_t r = 0; r < shownRows; ++r) {
        for (std::size_t c = 0; c < shownColumns; ++c) std::printf("%14.10g", data[c * rows + r]);
        std::printf("%s\n", shownColumns < columns ? "  ..." : "");
    }
    if (shownRows < rows) std::printf("... %zu more rows\n", rows - shownRows);
}

// Saves a windowed read, which the reader itself never saves.
void saveMatrix(const mxArray* matrix, const std::string& path) {
    MATFile* file = matOpen(path.c_str(), "w");
    int put = file == nullptr ? 1 : matPutVariable(file, "data", matrix);
    // The file is closed even when the variable could not be put. A failed close counts as a
    // failed save, because data may be written only then.
    int closed = file == nullptr ? 1 : matClose(file);
    if (put != 0 || closed != 0) {
        std::fprintf(stderr, "recread: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Reports a matrix that has already been saved, so it must run after the save. --csv goes first:
// with -o as well, the "saved" line is left out and standard output holds nothing but CSV.
void show(const mxArray* matrix, const Options& options) {
    if (options.csv) {
        writeCsv(matrix, options);
    } else if (options.matFile.empty()) {
        writePreview(matrix, options);
    } else {
        std::printf("saved %zu rows x %zu columns as \"data\" in %s\n", mxGetM(matrix), mxGetN(matrix), options.matFile.c_str());
    }
}

int runInfo(const Options& options) {
    void* library = loadReader("libbinrec.so");
    auto* getFileInfo = entryPoint<BinrecGetFileInfo>(library, "getFileInfo");
    mxArray* info = callReader([&] { return getFileInfo(options.input.c_str()); });
    if (info == nullptr) cannotOpen(options.input);
    const double* values = mxGetPr(info);
    // The reader's array holds base rate, channel count and rows in this order. %.17g prints a
    // whole number such as 256 without decimals and loses no digits of a fractional rate.
    std::printf("base rate: %.17g Hz\nchannels: %.17g\nrows: %.17g\n", values[0], values[1], values[2]);
    mxDestroyArray(info);
    return 0;
}

int runRead(const Options& options) {
    void* library = loadReader("libbinrec.so");
    mxArray* matrix = nullptr;
    // Any use of --skip or --count takes this branch, even with the value 0. With --skip 100
    // alone, count stays 0, which reads up to the end.
    if (options.windowed) {
        auto* readFileEx = entryPoint<BinrecReadFileEx>(library, "readFileEx");
        matrix = callReader([&] { return readFileEx(options.input.c_str(), options.skip, options.count); });
        if (matrix == nullptr) cannotOpen(options.input);
        // Only this branch saves here; readFile in the other one gets the file name and saves the
        // matrix itself, so a second save there would be redundant.
        if (!options.matFile.empty()) saveMatrix(matrix, options.matFile);
    } else {
        auto* readFile = entryPoint<BinrecReadFile>(library, "readFile");
        const char* matFile = options.matFile.empty() ? nullptr : options.matFile.c_str();
        matrix = callReader([&] { return readFile(options.input.c_str(), matFile); });
        if (matrix == nullptr) cannotOpen(options.input);
    }
    show(matrix, options);
    mxDestroyArray(matrix);
    return 0;
}

int runText(const Options& options) {
    void* library = loadReader("libtxtrec.so");
    auto* readFile = entryPoint<TxtrecReadFile>(library, "readFile");
    const char* matFile = options.matFile.empty() ? nullptr : options.matFile.c_str();
    // Null means no list was given; an empty list is passed on as an empty text, so the reader can
    // tell the two apart.
    const char* channels = options.haveChannels ? options.channels.c_str() : nullptr;
    mxArray* matrix = callReader([&] { return readFile(options.input.c_str(), matFile, channels); });
    show(matrix, options);
    mxDestroyArray(matrix);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    // Has to come before the first reader call, so that the readers' console lines don't mix with
    // the CSV or preview on standard output.
    standalone::setConsole(stderr);
    if (options.command == "info") return runInfo(options);
    if (options.command == "read") return runRead(options);
    // parseOptions lets only three commands through, so what is left here is "text".
    return runText(options);
}
