// The readers' console lines (mexPrintf) in Octave's console, shown as they
// are printed. With the environment variable RECREAD_QUIET set to anything
// but "" or "0" (setenv ("RECREAD_QUIET", "1") in Octave takes effect at the
// next call) they are not shown. Either way the text of the current call is
// kept until the next one starts.
#ifndef OCTAVE_READER_CONSOLE_H
#define OCTAVE_READER_CONSOLE_H

#include <cstdio>
#include <string>

// The stream to hand to callEntrySetConsoleStream.
std::FILE* readerConsoleStream();

// Starts a call: forgets the last call's text and reads RECREAD_QUIET.
void beginReaderCall();

// The stand-in's own line about a MAT-file it could not write during the
// call, "MAT-file: cannot write NAME: REASON" without its line feed; empty
// when there was none. The stand-in reports a save's cause only as this
// console line.
std::string saveFailureLine();

#endif
