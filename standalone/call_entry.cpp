// What the C entry point's runner of exports (export_runner.cpp) and its
// saves and writes (save_entries.cpp) share: the last failed call's message,
// the console's capture and stream, the 7.3 threshold and the count of
// live matrices.
#include "standalone/call_entry.h"

#include <new>
#include <string>

#include "standalone/call_entry_internal.h"
#include "standalone/standalone_host.h"

namespace standalone::call_entry {

// Runs an export, saves a matrix or writes a file for a C caller, turning the outcome into a
// status code and text kept in these globals. callEntryRun checks the signature, unpacks the
// arguments by template recursion and runs the export through standalone::invoke. The text
// functions return pointers into lastMessage and consoleText, so a caller must copy what it needs
// before a later call changes them.
std::string lastMessage;
std::string consoleText;
bool captureOn = false;

// Must not throw: callEntrySave calls it outside any try block and callEntryWriteFile from inside
// a handler, so an exception would escape into the C caller.
int failWith(const char* message) noexcept {
    try {
        lastMessage = message;
    } catch (const std::bad_alloc&) {
        lastMessage.clear();  // the status still tells that the call failed
    }
    return CALL_FAILED;
}

}  // namespace standalone::call_entry

extern "C" {

const char* callEntryMessage(void) { return standalone::call_entry::lastMessage.c_str(); }

void callEntryCaptureConsole(int capture) { standalone::call_entry::captureOn = capture != 0; }

const char* callEntryConsole(size_t* length) {
    const std::string& text = standalone::call_entry::consoleText;
    if (length != nullptr) *length = text.size();
    return text.c_str();
}

void callEntrySetConsoleStream(FILE* stream) { standalone::setConsole(stream); }

void callEntrySetMat73Threshold(uint64_t bytes) { standalone::setMat73Threshold(bytes); }

size_t callEntryLiveMatrices(void) { return standalone::liveMatrices(); }

}  // extern "C"
