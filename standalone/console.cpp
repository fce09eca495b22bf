// libmex, console half: mexPrintf and where its text goes.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host_internal.h"

namespace {

// Formats mexPrintf's text and sends it to one place, chosen at each write: the capture string if
// set, else the installed writer function, else a stdio stream. These pointers are plain globals
// without a lock, and what they point to must outlive its use here.
std::FILE* consoleStream = nullptr;  // null: standard output
std::string* consoleCapture = nullptr;
standalone::ConsoleWriter consoleWriter = nullptr;

}  // namespace

namespace standalone {

void setConsole(std::FILE* stream) { consoleStream = stream; }

void captureConsole(std::string* sink) { consoleCapture = sink; }

void setConsoleWriter(ConsoleWriter writer) { consoleWriter = writer; }

namespace internal {

void writeConsole(const char* text, std::size_t length) {
    if (consoleCapture != nullptr) {
        consoleCapture->append(text, length);
        return;
    }
    if (consoleWriter != nullptr) {
        consoleWriter(text, length);
        return;
    }
    std::FILE* stream = consoleStream != nullptr ? consoleStream : stdout;
    std::fwrite(text, 1, length, stream);
    std::fflush(stream);
}

}  // namespace internal
}  // namespace standalone

extern "C" int mexPrintf(const char* format, ...) {
    if (standalone::internal::faultDue(standalone::Fault::interruptPrint)) mexErrMsgTxt("Interrupted.\n");
    char small[256];
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return length;
    // vsnprintf returns the full length without the terminator: 255 characters fit the 256-byte
    // buffer, while 256 were cut short and are formatted again below.
    if (static_cast<std::size_t>(length) < sizeof small) {
        standalone::internal::writeConsole(small, static_cast<std::size_t>(length));
        return length;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    // The first pass used up args, so the list is started afresh for the second.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    standalone::internal::writeConsole(large.data(), static_cast<std::size_t>(length));
    return length;
}
