// The header reader for tools that show the export's message for a header
// that cannot be read (recread info and check): readHeaderFile with the
// fatal message the export would raise.
#ifndef TXTREC_HEADER_FILE_H
#define TXTREC_HEADER_FILE_H

#include "host_boundary/fatal_error.h"
#include "text_header.h"

// As readHeaderFile with a ReadFailure (text_header.h); on failure, fatal
// holds the export's message.
bool readHeaderFile(const char* headerFileName, HeaderInfo& info, FatalError& fatal) noexcept;

#endif
