// recread convert's plan: a job for each recording found, the output it is
// written to, whether it is converted at all (skip and refusal rules), and
// what converting it needs in memory.
#ifndef TOOLS_RECREAD_CONVERT_JOBS_H
#define TOOLS_RECREAD_CONVERT_JOBS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "study_inputs.h"

struct ConvertJob {
    enum State { pending, running, converted, skipped, failed };
    std::string input;
    bool textHeader = false;
    std::string folder;    // under the output folder, mirroring the input folder's
    std::string dataPath;  // a text recording's data file, once known
    std::string output;
    std::vector<std::string> inputFiles;
    std::int64_t inputBytes = 0;
    std::int64_t memory = 0;  // what converting it needs, set aside while it runs
    std::uint64_t share = 0;  // what of that its result may hold (the worker's budget)
    State state = pending;
    std::string reason;    // why skipped or failed
    std::string shape;     // "R rows x C columns" once converted
    std::string warnings;  // what the result does not tell, once converted; empty: nothing
    std::string warningKinds;  // the identifiers of those warnings, joined by ","
};

// A job, pending, for each recording found, in the order found.
std::vector<ConvertJob> jobsOf(StudyInputs& study);

// Shows the progress of the planning: a line of text, and whether it is
// to be drawn now rather than at most ten times a second.
using PlanProgress = std::function<void(const std::string& text, bool now)>;

// Each recording's output, and the skip and refusal rules, with one look at
// each file: the inputs' identities go into one table, so that an output is
// checked against all of them at once. Jobs that are not to be converted
// end skipped or failed with their reason; the others get their memory.
void planJobs(std::vector<ConvertJob>& jobs, const ConvertOptions& options, const PlanProgress& progress);

#endif
