#include "console_route.h"

#include <cstdio>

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

ssize_t hostConsoleWrite(void*, const char* data, std::size_t size) {
    route.partial.append(data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = route.partial.find('\n', start)) != std::string::npos; start = end + 1) {
        showLine(route.partial.substr(start, end + 1 - start));
    }
    route.partial.erase(0, start);
    return static_cast<ssize_t>(size);
}

}  // namespace

void routeConsole(bool quiet) {
    static std::FILE* console = [] {
        cookie_io_functions_t io{};
        io.write = hostConsoleWrite;
        return fopencookie(nullptr, "w", io);
    }();
    route.quiet = quiet;
    standalone::setConsole(console != nullptr ? console : stderr);
}

void setConsoleProgressLine(ProgressLine* line) { route.progress = line; }

void showReaderLines(const std::string& lines) {
    if (route.quiet || lines.empty()) return;
    showLine(lines);
}
