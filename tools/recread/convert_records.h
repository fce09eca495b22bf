// recread convert's account for programs (--records): instead of the lines
// and the summary, standard output carries one record for each recording
// and for each path the summary would name, each field ended by a NUL (no
// path holds one), so that a program (the Python package's recread.convert)
// takes the CLI's outcomes as they are instead of deciding them again:
//
//   recording STATE INPUT OUTPUT ROWS COLUMNS WARNINGS KINDS REASON
//   ignored PATH | not-descended PATH | unreadable FOLDER: REASON
//
// STATE is converted, skipped, failed, or pending (with --plan: to be
// converted; otherwise: not started, the run was interrupted); ROWS and
// COLUMNS are decimal numbers for a converted recording and empty
// otherwise; WARNINGS and REASON are empty when there are none, KINDS the
// warnings' identifiers (recread:truncated, recread:shortData, ...) joined
// by ",".
#ifndef TOOLS_RECREAD_CONVERT_RECORDS_H
#define TOOLS_RECREAD_CONVERT_RECORDS_H

#include <vector>

#include "convert_jobs.h"
#include "study_inputs.h"

void writeConvertRecords(const std::vector<ConvertJob>& jobs, const StudyInputs& study);

#endif
