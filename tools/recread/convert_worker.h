// What a worker of recread convert does: one recording converted to its
// output, described by a task text (what the worker pool hands a worker),
// and the report the worker sends back.
#ifndef TOOLS_RECREAD_CONVERT_WORKER_H
#define TOOLS_RECREAD_CONVERT_WORKER_H

#include <string>

#include "commands.h"
#include "convert_jobs.h"

// The task text of job under options: everything the worker needs.
std::string convertTask(const ConvertJob& job, const ConvertOptions& options);

// The worker's entry (a WorkerEntry): converts the recording its task names;
// the report is "ok\nROWS x COLUMNS\nKINDS\nWARNINGS" (KINDS and WARNINGS empty when there
// are none), "failed\nREASON", or "full\nREASON" when the output did not
// fit on its file system (a reason that names ENOSPC or EDQUOT). With
// --strict a recording with warnings is not written.
std::string runConvertTask(const std::string& task);

// A report taken apart.
struct ConvertReport {
    enum Verdict { none, ok, failed, full };
    Verdict verdict = none;  // none: no report, or not one of these
    std::string shape;       // ok: "R rows x C columns"
    std::string warnings;    // ok: what the result does not tell
    std::string warningKinds;  // ok: the warnings' identifiers, joined by ","
    std::string reason;      // failed, full
};
ConvertReport parseConvertReport(const std::string& report);

#endif
