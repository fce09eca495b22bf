#include "progress_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "terminal_width.h"

namespace {

// The byte at which each character starts, and the end.
std::vector<std::size_t> characterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

int widthOf(const std::string& text) { return static_cast<int>(characterStarts(text).size()) - 1; }

std::string compose(const ProgressParts& parts, const std::string& path, int bar, bool elapsed) {
    std::string line = parts.lead + path;
    auto add = [&line](const char* separator, const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += separator;
        line += part;
    };
    if (bar > 0) add(" ", progressBar(parts.fraction, bar));
    add(" ", parts.counts);
    if (elapsed) add("  ", parts.elapsed);
    add("  ", parts.left);
    return line;
}

}  // namespace

std::string progressBar(double fraction, int width) {
    fraction = std::fmin(std::fmax(fraction, 0.0), 1.0);
    int filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<std::size_t>(width) + 2, '.');
    bar.front() = '[';
    bar.back() = ']';
    for (int i = 0; i < filled; ++i) bar[static_cast<std::size_t>(i) + 1] = '#';
    return bar;
}

std::string shortenInTheMiddle(const std::string& text, int width) {
    const std::vector<std::size_t> starts = characterStarts(text);
    const int length = static_cast<int>(starts.size()) - 1;
    if (length <= width) return text;
    if (width <= 3) return text.substr(starts[static_cast<std::size_t>(length - std::max(width, 0))]);
    const int head = (width - 3) / 3;
    const int tail = width - 3 - head;
    return text.substr(0, starts[static_cast<std::size_t>(head)]) + "..." +
           text.substr(starts[static_cast<std::size_t>(length - tail)]);
}

std::string layoutProgress(const ProgressParts& parts, int columns) {
    const int room = std::max(columns - 1, 1);
    const int pathWidth = widthOf(parts.path);
    constexpr int narrowestBar = 10;
    constexpr int barFirst = 24;  // a path kept this long leaves room to spare to the bar first
    // In order: the path shortened (to at least pathLeast), the bar
    // narrowed, the time so far dropped, the path shortened further, the bar
    // dropped, the path at its shortest. Room to spare goes to the bar first
    // while the path keeps barFirst characters, to the path first after that.
    struct Try {
        bool bar;
        bool elapsed;
        int pathLeast;
    };
    for (const Try& t : {Try{true, true, barFirst}, Try{true, false, barFirst}, Try{true, false, 12},
                         Try{false, false, 12}, Try{false, false, 7}}) {
        if (t.bar && parts.fraction < 0) continue;
        // The line at its narrowest in this form, a stand-in for the path.
        const int pathLeast = std::min(pathWidth, t.pathLeast);
        const int narrowest = widthOf(compose(parts, std::string(static_cast<std::size_t>(pathLeast), 'x'),
                                              t.bar ? narrowestBar : 0, t.elapsed));
        if (narrowest > room) continue;
        int spare = room - narrowest;
        int path = pathLeast;
        if (t.pathLeast < barFirst) {
            path = std::min(pathWidth, pathLeast + spare);
            spare -= path - pathLeast;
        }
        int bar = 0;
        if (t.bar) {
            bar = std::min(std::max(parts.barWidth, narrowestBar), narrowestBar + spare);
            spare -= bar - narrowestBar;
        }
        return compose(parts, shortenInTheMiddle(parts.path, path + spare), bar, t.elapsed);
    }
    return fitToColumns(compose(parts, shortenInTheMiddle(parts.path, 7), 0, false), columns);
}
