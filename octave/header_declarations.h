// The function declarations of a C header, as loadlibrary reads them: which
// can be called through the stand-in's entry point, and with what parameters.
#ifndef OCTAVE_HEADER_DECLARATIONS_H
#define OCTAVE_HEADER_DECLARATIONS_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// Longest parameter list calllib passes.
inline constexpr std::size_t maxParameters = 4;

struct Declaration {
    std::string text;       // as written, whitespace folded, export macros dropped
    std::string signature;  // 's' per const char*, 'i' per int32_t or int
    std::string problem;    // why calllib cannot call it; empty when it can
};

// name -> declaration, for every function the header at path declares;
// nothing when the file cannot be read.
std::optional<std::map<std::string, Declaration>> readHeaderDeclarations(const std::string& path);

#endif
