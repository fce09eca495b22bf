// What the C entry point's parts share (call_entry.h): the message of the
// last failed call and the console text of the last call.
#ifndef STANDALONE_CALL_ENTRY_INTERNAL_H
#define STANDALONE_CALL_ENTRY_INTERNAL_H

#include <string>

namespace standalone::call_entry {

// The fatal message of the last failed call (callEntryMessage).
extern std::string lastMessage;
// The console text of the last call, kept while capture is on (callEntryConsole).
extern std::string consoleText;
extern bool captureOn;

// Keeps message as the last failed call's; CALL_FAILED.
int failWith(const char* message) noexcept;

}  // namespace standalone::call_entry

#endif
