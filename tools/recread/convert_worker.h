// What a worker of recread convert does: one recording converted to its
// output, described by a task (what the worker pool hands a worker), and
// the report the worker sends back. Both are JSON documents in the JSON
// library's binary form (CBOR), which carries a path's bytes as they are.
#ifndef TOOLS_RECREAD_CONVERT_WORKER_H
#define TOOLS_RECREAD_CONVERT_WORKER_H

#include <string>

#include "commands.h"
#include "convert_jobs.h"

// The task of job under options: everything the worker needs (input, text,
// output, format, compress, strict, memory, stream, share, quantize, start).
std::string convertTask(const ConvertJob& job, const ConvertOptions& options);

// The worker's entry (a WorkerEntry): converts the recording its task names;
// the report's verdict is "ok" (with shape "ROWS x COLUMNS", warnings and
// their identifiers, empty when there are none), "failed" (with reason), or "full" (with
// reason) when the output did not fit on its file system: the system's
// error behind the failure, or behind the cause a failed save gave as data,
// is ENOSPC or EDQUOT. With --strict a recording with warnings is not written.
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
