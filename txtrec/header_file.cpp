/*
 * Wraps the ReadFailure header reader for callers wanting a fatal message; success leaves fatal
 * untouched.
 */
#include "header_file.h"

#include "failure_messages.h"

bool readHeaderFile(const char* headerFileName, HeaderInfo& info, FatalError& fatal) noexcept {
    ReadFailure failure;
    // The third argument's type picks the other overload; passing fatal would recurse.
    if (readHeaderFile(headerFileName, info, failure)) return true;
    recordFailureMessage(failure, fatal);
    return false;
}
