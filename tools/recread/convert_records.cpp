/*
 * Writes the outcomes as one flat stream of NUL-ended fields. The first field of a record names
 * its kind and so fixes how many follow: eight after "recording", one after the others. Fields
 * without a value are still written, empty, because a reader finds them by position.
 */
#include "convert_records.h"

#include <string>
#include <string_view>

#include "checked_output.h"

namespace {

void field(const std::string& text) {
    standardOutput().write(text);
    // The length is given because a view made from the literal alone would end at the NUL and be
    // empty.
    standardOutput().write(std::string_view("\0", 1));
}

const char* stateName(ConvertJob::State state) {
    switch (state) {
        case ConvertJob::converted: return "converted";
        case ConvertJob::skipped: return "skipped";
        case ConvertJob::failed: return "failed";
        default: return "pending";
    }
}

}  // namespace

void writeConvertRecords(const std::vector<ConvertJob>& jobs, const StudyInputs& study) {
    for (const ConvertJob& job : jobs) {
        field("recording");
        field(stateName(job.state));
        field(job.input);
        field(job.output);
        // The shape, "R rows x C columns", as its two numbers.
        const std::size_t by = job.shape.find(" rows x ");
        const bool shaped = job.state == ConvertJob::converted && by != std::string::npos;
        field(shaped ? job.shape.substr(0, by) : "");
        // " rows x " is 8 characters long: in "1000 rows x 32 columns" by is 4, the second number
        // starts at 12 and the next space is at 14, which gives "32".
        field(shaped ? job.shape.substr(by + 8, job.shape.find(' ', by + 8) - (by + 8)) : "");
        field(job.state == ConvertJob::converted ? job.warnings : "");
        field(job.state == ConvertJob::converted ? job.warningKinds : "");
        field(job.reason);
    }
    for (const std::string& path : study.ignored) {
        field("ignored");
        field(path);
    }
    for (const std::string& path : study.notDescended) {
        field("not-descended");
        field(path);
    }
    for (const std::string& folder : study.unreadable) {
        field("unreadable");
        field(folder);
    }
    flushStandardOutput();
}
