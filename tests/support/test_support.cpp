#include "test_support.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include "mat_encoders/level5_writer.h"
#endif

namespace testing_support {

#ifdef _WIN32
namespace {

// The Windows name of a library the tests name as on Linux: libbinrec.so is binrec.dll (the readers and the
// core go by their plain names there), libmx.so is libmx.dll.
std::string windowsLibraryName(const char* name) {
    std::string library = name;
    const std::string suffix = ".so";
    // The size test comes first because the subtraction after it is unsigned and would wrap for a
    // name shorter than the suffix. A name not ending in ".so" is returned as it is.
    if (library.size() <= suffix.size() || library.compare(library.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return library;
    }
    library.resize(library.size() - suffix.size());
    // For example "libbinrec.so" is cut to "libbinrec", loses its first three letters and ends as
    // "binrec.dll"; "libmx" matches no entry and keeps its prefix.
    for (const char* reader : {"libbinrec", "libtxtrec", "librecread"}) {
        if (library == reader) library.erase(0, 3);
    }
    return library + ".dll";
}

}  // namespace

// Windows: the DLL is looked for beside the test program, as the system does first.
LoadedLibrary::LoadedLibrary(const char* name) : handle_(LoadLibraryA(windowsLibraryName(name).c_str())) {
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("cannot load ") + name + ": error " + std::to_string(GetLastError()));
    }
}

LoadedLibrary::~LoadedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* LoadedLibrary::symbol(const char* name) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (address == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
    return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(address));
}
#else
// The library is looked for in the build's folder first: a plain name would be
// resolved from the caller's search path, which under the sanitizers is that
// of their runtime, not of the test binary.
LoadedLibrary::LoadedLibrary(const char* name)
    : handle_(dlopen(std::strchr(name, '/') != nullptr ? name : (binDir() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // Falls back to the loader's own search when the build folder has no loadable copy. If this
    // fails too, dlerror() below describes this second attempt, not the first.
    if (handle_ == nullptr) handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot load ") + name + ": " + dlerror());
}

// The constructor throws rather than leave a null handle, so there is always one to close here.
// Pointers got from symbol() must not be used after this.
LoadedLibrary::~LoadedLibrary() { dlclose(handle_); }

void* LoadedLibrary::symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
    return address;
}

#endif

std::vector<std::string> exportedFunctions(const std::string& libraryPath) {
    std::string listing;
    int status = runCommand("nm -D --defined-only '" + libraryPath + "'", &listing);
    if (status != 0) throw std::runtime_error("nm failed on " + libraryPath);
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string address, kind, name;
    // Reads three words per symbol. This relies on --defined-only: an undefined symbol has no
    // address in nm's output and would shift the words of all that follow.
    while (lines >> address >> kind >> name) {
        // Keeps code (T, t), weak symbols (W) and indirect functions (i); data symbols carry other
        // letters and are dropped.
        if (kind == "T" || kind == "t" || kind == "W" || kind == "i") names.push_back(name);
    }
    return names;
}

// Columns lie one after another: with 3 rows, column 1 is values 3 to 5. c must be below columns,
// as nothing checks it.
std::vector<double> MatrixCopy::column(std::size_t c) const {
    return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(c * rows),
                               values.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows));
}

MatrixCopy copyMatrix(const mxArray* matrix) {
    MatrixCopy copy;
    copy.rows = mxGetM(matrix);
    copy.columns = mxGetN(matrix);
    const double* data = mxGetPr(matrix);
    copy.values.assign(data, data + copy.rows * copy.columns);
    return copy;
}

MatrixCopy takeMatrix(mxArray* matrix) {
    MatrixCopy copy = copyMatrix(matrix);
    mxDestroyArray(matrix);
    return copy;
}

#ifdef _WIN32
// In RECREAD_TEST_DIR when set (under Wine, a drive of its own), else in the user's temporary folder.
TempDir::TempDir() {
    // Shared by all TempDir objects of the process, so that several alive at once get different
    // names; the process id keeps parallel test programs apart.
    static unsigned serial = 0;
    const char* base = std::getenv("RECREAD_TEST_DIR");
    const std::filesystem::path parent = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                                          : std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::filesystem::path candidate =
              parent / ("recread-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++));
        if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
            path_ = candidate.string();
            return;
        }
        // Only a name already taken is worth another serial number; another error would just
        // repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "recread-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path. The folder is open
    // to its owner only; a test that runs a child as another user must widen its mode.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets the fail bit of content, not of in, and str() still gives "", so
    // emptiness is no error.
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string folderListing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an end iterator and the loop is
    // skipped; an empty folder gives the same "".
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string lines;
    for (const std::string& name : names) lines += name + "\n";
    return lines;
}

int runOctave(const std::string& folder, const std::string& commands, std::string* output) {
    // The commands stand inside the shell's double quotes, so a double quote, dollar sign,
    // backquote or backslash in them is taken by the shell first. If cd fails, Octave is not
    // started and the status is not 0.
    return runCommand("cd '" + folder + "' && octave-cli --no-gui --quiet --eval \"" + commands + "\" 2>octave.err",
                      output);
}

#ifdef _WIN32
int runCommand(const std::string& command, std::string* output) {
    std::FILE* pipe = _popen(command.c_str(), "rb");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        if (output != nullptr) output->append(chunk, got);
    }
    return _pclose(pipe);
}
#else
int runCommand(const std::string& command, std::string* output) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    std::size_t got;
    // Drains the pipe even when output is null, so the command cannot block on a full pipe. Text
    // is appended: what output held before stays in front.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        if (output != nullptr) output->append(chunk, got);
    }
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: exit 3 arrives encoded and is unpacked to 3.
    // A shell ended by a signal gives -1, as does a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

std::string binDir() { return RECREAD_BIN_DIR; }
std::string sourceDir() { return RECREAD_SOURCE_DIR; }

void resetHost() {
    standalone::clearFaults();
#if defined(_WIN32) && !defined(_WIN64)
    // 32-bit Windows unwinds by tables of each module's own: a C++ exception thrown by the host cannot
    // pass through the statically linked readers, so the host ends a call by a jump there.
    standalone::setErrorMode(standalone::ErrorMode::jump);
#else
    standalone::setErrorMode(standalone::ErrorMode::exception);
#endif
    // The shift is done in 64 bits: 2 << 30 is 2,147,483,648, one more than a 32-bit int holds.
    standalone::setMat73Threshold(std::uint64_t{2} << 30);
    standalone::setMatCompression(false);
#ifndef _WIN32
    // The Linux stand-in's compressed writer: pieces, level and corruption as by default.
    standalone::setCompressedPieceBytes(0);
    standalone::setCompressionLevel(0);
    standalone::corruptCompressedPiece(SIZE_MAX);
#endif
    standalone::captureConsole(nullptr);
}

std::vector<standalone::ErrorMode> errorModes() {
#if defined(_WIN32) && !defined(_WIN64)
    return {standalone::ErrorMode::jump};
#else
    return {standalone::ErrorMode::exception, standalone::ErrorMode::jump};
#endif
}

HostHoldings hostHoldings() { return {standalone::liveMatrices(), standalone::liveMappings()}; }

// Compares with a snapshot rather than with zero, so that what was alive before the test is not
// blamed on it. Both checks are EXPECT, so one failure does not hide the other.
void expectHoldingsBack(const HostHoldings& atStart) {
    const HostHoldings now = hostHoldings();
    EXPECT_EQ(now.matrices, atStart.matrices) << "matrices left alive";
    EXPECT_EQ(now.mappings, atStart.mappings) << "large blocks left mapped";
}

}  // namespace testing_support
