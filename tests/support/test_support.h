// What the tests share: loading a reader as a host does, running one host
// call with its console captured, temporary folders and files, and reading a
// matrix back through the host's accessors.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H
#define TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standalone/standalone_host.h"

namespace testing_support {

// A shared library opened by name (e.g. "libbinrec.so"), found beside the test binary.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* name);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    void* symbol(const char* name) const;
    template <class F>
    F* function(const char* name) const {
        return reinterpret_cast<F*>(symbol(name));
    }

private:
    void* handle_;
};

// Names of the functions a shared library defines in its dynamic symbol table.
std::vector<std::string> exportedFunctions(const std::string& libraryPath);

// The outcome of one host call plus everything it printed on the console.
struct HostCallResult {
    standalone::CallOutcome outcome;
    std::string console;
    mxArray* matrix = nullptr;  // what the call returned (owned by the test when not failed)
};

// Runs call() (which returns a matrix) as one host call, console captured.
template <class F>
HostCallResult runHostCall(F call) {
    HostCallResult result;
    standalone::captureConsole(&result.console);
    mxArray* returned = nullptr;
    auto body = [&] { returned = call(); };
    result.outcome = standalone::invoke(body);
    standalone::captureConsole(nullptr);
    result.matrix = result.outcome.failed ? nullptr : returned;
    return result;
}

// A matrix copied out of the host: shape and column-major values.
struct MatrixCopy {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;
    double at(std::size_t row, std::size_t column) const { return values[column * rows + row]; }
    std::vector<double> column(std::size_t c) const;
};
MatrixCopy copyMatrix(const mxArray* matrix);
// Copies, then destroys the host matrix.
MatrixCopy takeMatrix(mxArray* matrix);

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeBytes(const std::string& path, const std::string& bytes);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string readBytes(const std::string& path);
bool fileExists(const std::string& path);

// The names in folder, hidden ones too, sorted byte by byte, each on a line
// of its own; "" for a folder that cannot be read. Read in this process, not
// by forking ls, which can fail when the machine is short of memory or
// processes.
std::string folderListing(const std::string& folder);

// Runs a shell command; returns its exit status and collects its standard output.
int runCommand(const std::string& command, std::string* output);

// Runs Octave's commands in folder; returns its exit status and collects its
// standard output. Its messages go to folder/octave.err: on a pipe it adds
// one of its own at exit.
int runOctave(const std::string& folder, const std::string& commands, std::string* output);

// Folder of the built binaries and of the source tree.
std::string binDir();
std::string sourceDir();

// Resets the stand-in between tests: faults cleared, exception mode, default thresholds.
void resetHost();
// The ways this build's host may end a failed call: by an exception and by a
// jump, or by a jump alone on 32-bit Windows (see resetHost).
std::vector<standalone::ErrorMode> errorModes();

// What is alive in the stand-in: matrices, and large blocks mapped (by a
// reader or for a matrix), which a sanitizer's leak checker does not see.
struct HostHoldings {
    std::size_t matrices = 0;
    std::size_t mappings = 0;
};
HostHoldings hostHoldings();
// Fails the running test unless the holdings are back to those at its start.
void expectHoldingsBack(const HostHoldings& atStart);

}  // namespace testing_support

#endif
