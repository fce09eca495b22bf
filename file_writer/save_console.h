// The console a failed save's line goes to: the host's (the stand-in's
// libmex defines it, beside mexPrintf), so that the line is printed as the
// host prints every other text, without being a host call that the user can
// interrupt.
#ifndef FILE_WRITER_SAVE_CONSOLE_H
#define FILE_WRITER_SAVE_CONSOLE_H

#include <cstddef>

#include "file_writer_api.h"

namespace standalone::internal {

// Writes text to the console (stdout, a chosen stream, or the capture string).
FILE_WRITER_API void writeConsole(const char* text, std::size_t length);

}  // namespace standalone::internal

#endif
