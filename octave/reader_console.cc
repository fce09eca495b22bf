/*
 * Provides a stdio stream whose writes go to a callback that records the text and, unless quiet,
 * echoes it to Octave. beginReaderCall must run before each call, or saveFailureLine would also
 * search earlier calls' output.
 */
#include "reader_console.h"

#include <octave/oct.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string callText;
bool quiet = false;

// Reports the full length even when quiet, since stdio takes a smaller count as a write error.
ssize_t writeConsole(void*, const char* text, std::size_t length) {
    callText.append(text, length);
    if (!quiet) {
        octave_stdout.write(text, static_cast<std::streamsize>(length));
        octave_stdout.flush();
    }
    return static_cast<ssize_t>(length);
}

}  // namespace

std::FILE* readerConsoleStream() {
    static std::FILE* stream = [] {
        cookie_io_functions_t functions{};
        functions.write = writeConsole;
        std::FILE* opened = fopencookie(nullptr, "w", functions);
        // Unbuffered, so text reaches callText at once and is complete when saveFailureLine
        // searches it.
        if (opened != nullptr) setvbuf(opened, nullptr, _IONBF, 0);
        return opened;
    }();
    return stream;
}

void beginReaderCall() {
    callText.clear();
    const char* setting = std::getenv("RECREAD_QUIET");
    quiet = setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
}

std::string saveFailureLine() {
    static const std::string prefix = "MAT-file: cannot write ";
    std::string found;
    for (std::size_t start = 0; start < callText.size();) {
        std::size_t end = callText.find('\n', start);
        if (end == std::string::npos) end = callText.size();
        // Only a match at the start of a line counts, and the last such line wins.
        if (callText.compare(start, prefix.size(), prefix) == 0) found = callText.substr(start, end - start);
        start = end + 1;
    }
    return found;
}
