// recread's standard error while it reads and saves a recording: the binary
// reader's console lines, which recread makes from the core's info (hidden
// by -q), and the stand-in's console, on which the MAT-file writer says why a
// save failed (never hidden). Both are shown in the terminal's encoding, and
// drawn around the progress line when one is shown.
#ifndef TOOLS_CONSOLE_ROUTE_H
#define TOOLS_CONSOLE_ROUTE_H

#include <string>

#include "progress_display.h"

// Routes the stand-in's console to standard error; quiet hides the reader's lines.
void routeConsole(bool quiet);
// The progress line to clear before a line and redraw after it; nullptr: none.
void setConsoleProgressLine(ProgressLine* line);
// Whole lines the reader would have printed.
void showReaderLines(const std::string& lines);

#endif
