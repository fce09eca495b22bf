// Windows: standard output is not read back (standard_output_check.h).
#include "standard_output_check.h"

void StandardOutputCheck::begin() {}

void StandardOutputCheck::add(const char*, std::size_t length) { bytes_ += length; }

std::string StandardOutputCheck::finish() { return ""; }
