// The parts of a progress line and how they share the terminal's width:
// what the line counts and the time left are always shown; a long path is
// shortened in the middle (its start and its file name stay), the bar
// narrows, and the time so far goes, before anything of those is cut.
#ifndef TOOLS_RECREAD_PROGRESS_LAYOUT_H
#define TOOLS_RECREAD_PROGRESS_LAYOUT_H

#include <string>

struct ProgressParts {
    std::string lead;        // "writing ", "reading ", or empty
    std::string path;        // shortened in the middle when room is short
    double fraction = -1.0;  // the bar's share done; below 0: no bar
    int barWidth = 20;       // the bar's width when there is room (at least 10)
    std::string counts;      // "3 of 10 rows  439.3 MB", "42%": kept
    std::string elapsed;     // "0:05": dropped when room is short
    std::string left;        // "1:05 left": kept; empty when unknown
};

// "[#######.............]": fraction (0 to 1) of width characters filled.
std::string progressBar(double fraction, int width);

// "LEAD PATH [####....] COUNTS  ELAPSED  LEFT" in at most columns - 1
// characters (UTF-8, one column a character), cut only when the counts and
// the time left alone do not fit.
std::string layoutProgress(const ProgressParts& parts, int columns);

// text in at most width characters: its first third and last two thirds
// about "..." in the middle; as it is when it fits.
std::string shortenInTheMiddle(const std::string& text, int width);

#endif
