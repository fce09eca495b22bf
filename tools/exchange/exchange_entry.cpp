// The exchange formats for hosts that call C through a foreign-function
// layer (the Python package's ctypes), in the stand-in's libcallentry.so:
// one recording written as EDF+, BDF+ or an EEGLAB dataset (exchange_export.h),
// no exception let out. Not thread-safe: one call at a time.
#include <new>
#include <string>

#include "standalone/call_entry.h"
#include "tools/exchange/exchange_export.h"

namespace {

std::string report;  // the last call's notes or failure

}  // namespace

extern "C" {

// Writes the recording input (a text recording's header when text is
// non-zero) as output in format ("edf", "bdf" or "set"); quantize as
// --quantize; start "YYYY-MM-DDTHH:MM:SS" or null. 0 when written, with
// *text the notes, one a line (empty when none); 1 when refused, with *text
// why; 2 for a start that is no such time; 3 when the file could not be
// written, with *text the writer's reason naming the file. *text stays valid
// until the next call.
CALL_ENTRY_EXPORT int callEntryExport(const char* input, int text, const char* output, const char* format,
                                      int quantize, const char* start, const char** reportText) {
    try {
        report.clear();
        ExportOptions options;
        options.format = format != nullptr ? format : "";
        options.quantize = quantize != 0;
        if (start != nullptr && !parseStartTime(start, options.start)) {
            report = "needs a date and time such as 2024-05-17T09:30:00 (years 1985 to 2084)";
            *reportText = report.c_str();
            return 2;
        }
        const ExportOutcome outcome = exportRecording(input != nullptr ? input : "", text != 0,
                                                      output != nullptr ? output : "", options);
        if (outcome.ok) {
            for (const std::string& note : outcome.notes) report += note + "\n";
        } else {
            report = outcome.failure;
        }
        *reportText = report.c_str();
        return outcome.ok ? 0 : outcome.fileFailed ? 3 : 1;
    } catch (const std::bad_alloc&) {
        *reportText = "out of memory";
        return 1;
    }
}

}  // extern "C"
