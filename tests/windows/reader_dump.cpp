// Runs a list of reader calls as a host does and writes what each gave:
// whether it failed and its message, its console text, and its matrix (shape,
// a 64-bit FNV-1a hash of its bytes, first and last values as hex floats).
// Built for Linux and for Windows, so that the Windows readers' results can
// be compared byte for byte with the Linux ones on the same files
// (scripts/windows-tests.sh).
//
//     reader_dump LIST OUTPUT TAG
//
// LIST holds one call per line, fields separated by tabs, paths relative to
// the current folder and written in UTF-8 (passed to the readers in the ANSI
// code page on Windows, as a host there passes them):
//     MODE  binrec-info    RECORDING
//     MODE  binrec-read    RECORDING  MATFILE
//     MODE  binrec-window  RECORDING  SKIP  COUNT
//     MODE  txtrec-read    HEADER     MATFILE  CHANNELS
// MODE is exception or jump (how the host ends a failed call), with
// "+compressed" for compressed MAT-files; "-" stands for a null argument;
// "{}" in a MAT-file name is replaced by TAG, so that each build writes its own.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "binrec/binrec.h"
#include "tests/support/test_support.h"
#define RECREAD_LOAD_BY_NAME
#include "txtrec/txtrec.h"

namespace {

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// A path or name from the list as the host passes it.
std::string hostText(const std::string& utf8) {
#ifdef _WIN32
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    if (wide <= 0) throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), wide);
    BOOL lost = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, &lost);
    std::string ansi(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi.data(), bytes, nullptr, &lost);
    if (lost) throw std::runtime_error("not in the ANSI code page " + std::to_string(GetACP()) + ": " + utf8);
    ansi.pop_back();
    return ansi;
#else
    return utf8;
#endif
}

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string describe(const testing_support::HostCallResult& result) {
    std::string text = "failed " + std::to_string(result.outcome.failed ? 1 : 0) + "\n";
    text += "message " + hex(result.outcome.message) + "\n";
    text += "console " + hex(result.console) + "\n";
    if (result.matrix == nullptr) return text + "matrix null\n";
    const std::size_t rows = mxGetM(result.matrix), columns = mxGetN(result.matrix);
    const double* values = mxGetPr(result.matrix);
    const std::size_t count = rows * columns;
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    for (std::size_t i = 0; i < count * sizeof(double); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    char line[128];
    std::snprintf(line, sizeof line, "matrix %zux%zu fnv %016" PRIx64 "\n", rows, columns, hash);
    text += line;
    for (std::size_t i = 0; i < count; i = (i == 2 && count > 6) ? count - 3 : i + 1) {
        std::snprintf(line, sizeof line, "value %zu %a\n", i, values[i]);
        text += line;
    }
    mxDestroyArray(result.matrix);
    return text;
}

const char* argument(const std::string& field, std::string& storage) {
    if (field == "-") return nullptr;
    storage = hostText(field);
    return storage.c_str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: reader_dump LIST OUTPUT TAG\n");
        return 2;
    }
    try {
        testing_support::LoadedLibrary binrec("libbinrec.so");
        testing_support::LoadedLibrary txtrec("libtxtrec.so");
        auto* getFileInfo = binrec.function<BinrecGetFileInfo>("getFileInfo");
        auto* readBinary = binrec.function<BinrecReadFile>("readFile");
        auto* readWindow = binrec.function<BinrecReadFileEx>("readFileEx");
        auto* readText = txtrec.function<TxtrecReadFile>("readFile");
        std::ifstream list(argv[1], std::ios::binary);
        if (!list) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        const std::string tag = argv[3];
        std::string line;
        while (std::getline(list, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> field = fieldsOf(line);
            if (field.size() < 3) throw std::runtime_error("bad line: " + line);
            const std::string& mode = field[0];
            standalone::setErrorMode(mode.rfind("jump", 0) == 0 ? standalone::ErrorMode::jump
                                                                : standalone::ErrorMode::exception);
            standalone::setMatCompression(mode.find("+compressed") != std::string::npos);
            for (std::size_t i = 3; i < field.size(); ++i) {
                if (std::size_t at = field[i].find("{}"); at != std::string::npos) field[i].replace(at, 2, tag);
            }
            std::string first, second, third;
            const char* path = argument(field[2], first);
            testing_support::HostCallResult result;
            if (field[1] == "binrec-info") {
                result = testing_support::runHostCall([&] { return getFileInfo(path); });
            } else if (field[1] == "binrec-read" && field.size() == 4) {
                const char* mat = argument(field[3], second);
                result = testing_support::runHostCall([&] { return readBinary(path, mat); });
            } else if (field[1] == "binrec-window" && field.size() == 5) {
                const auto skip = static_cast<std::int32_t>(std::stol(field[3]));
                const auto count = static_cast<std::int32_t>(std::stol(field[4]));
                result = testing_support::runHostCall([&] { return readWindow(path, skip, count); });
            } else if (field[1] == "txtrec-read" && field.size() == 5) {
                const char* mat = argument(field[3], second);
                const char* channels = argument(field[4], third);
                result = testing_support::runHostCall([&] { return readText(path, mat, channels); });
            } else {
                throw std::runtime_error("bad line: " + line);
            }
            out << "call " << line << "\n" << describe(result);
        }
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        if (standalone::liveMatrices() != 0) throw std::runtime_error("matrices left alive");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reader_dump: %s\n", error.what());
        return 1;
    }
    return 0;
}
