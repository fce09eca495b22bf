#include "console_route.h"

#include "checked_output.h"
#include "standalone/standalone_host.h"
#include "tools/terminal_text.h"

namespace {

struct Route {
    bool quiet = false;
    ProgressLine* progress = nullptr;
    std::string partial;  // the stand-in's console text short of its line feed
};

Route route;

void showLine(const std::string& line) {
    if (route.progress != nullptr) route.progress->clear();
    writeStandardError(forTerminal(line));
    if (route.progress != nullptr) route.progress->redraw();
}

void hostConsoleWrite(const char* data, std::size_t size) {
    route.partial.append(data, size);
    std::size_t start = 0;
    // Given "ab\nc", this shows "ab\n" and keeps "c" for the next call.
    for (std::size_t end; (end = route.partial.find('\n', start)) != std::string::npos; start = end + 1) {
        showLine(route.partial.substr(start, end + 1 - start));
    }
    route.partial.erase(0, start);
}

}  // namespace

void routeConsole(bool quiet) {
    route.quiet = quiet;
    standalone::setConsoleWriter(hostConsoleWrite);
}

void setConsoleProgressLine(ProgressLine* line) { route.progress = line; }

void showReaderLines(const std::string& lines) {
    if (route.quiet || lines.empty()) return;
    showLine(lines);
}
