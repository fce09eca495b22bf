// What recread says when the reading core reports a failure, chosen by the
// status code and built from its detail. A file that cannot be opened is
// named with the system's reason ("cannot open rec.hdr: No such file or
// directory"); a damaged binary recording is described as the binary
// reader's exports describe it ("Channel 3: scan divider is 0.").
#ifndef TOOLS_FAILURE_TEXT_H
#define TOOLS_FAILURE_TEXT_H

#include <string>

#include <recread.h>

std::string failureText(const recread_error& error);

// The text names the file concerned (a file that cannot be opened or read,
// a header key); other texts need the file put in front where it matters.
bool failureNamesItsFile(const recread_error& error);

// A damaged header or channel table of a binary recording: the binary
// reader's exports have printed its "rate = " line before they say so.
bool isBinaryTableFailure(int status);

#endif
