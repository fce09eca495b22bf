/*
 * Reads a header as plain text and builds a map from function name to declaration without running
 * a preprocessor. Comments and directives are stripped first, then the text is cut at semicolons
 * and each piece is folded and matched against regular expressions. A function that matches but
 * cannot be called stays in the map with its problem filled in, so the caller can explain it. A
 * signature is complete only when problem is empty.
 */
#include "header_declarations.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// A space is written only once another visible character follows, which trims both ends: "  int \n
// x " becomes "int x".
std::string folded(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Comments and preprocessor lines removed; the rest as one text.
std::string withoutCommentsAndDirectives(const std::string& source) {
    std::string text;
    bool lineStart = true;
    for (std::size_t i = 0; i < source.size();) {
        if (source.compare(i, 2, "/*") == 0) {
            std::size_t end = source.find("*/", i + 2);
            // An unterminated comment swallows the rest of the source.
            i = end == std::string::npos ? source.size() : end + 2;
            text += ' ';
            continue;
        }
        if (source.compare(i, 2, "//") == 0 || (lineStart && source[i] == '#')) {
            // A preprocessor line runs on over backslash-newlines.
            while (i < source.size() && source[i] != '\n') {
                // Steps over the backslash so that the escaped newline is consumed too; an
                // unescaped one ends the loop and is left for the next pass, which sets lineStart
                // again.
                if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
                ++i;
            }
            continue;
        }
        char c = source[i++];
        if (c == '\n') lineStart = true;
        else if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
        text += c;
    }
    return text;
}

// Returns one signature letter, or an empty string with problem set.
std::string parameterKind(const std::string& parameter, std::string& problem) {
    // The const is required, on either side of char; a plain char* is refused, and so is an array
    // form such as const char name[].
    static const std::regex text(R"(^(const\s+char|char\s+const)\s*\*\s*(\w+)?$)");
    static const std::regex integer(R"(^(const\s+)?(int32_t|int)(\s+\w+)?$)");
    std::string p = folded(parameter);
    if (std::regex_match(p, text)) return "s";
    if (std::regex_match(p, integer)) return "i";
    problem = "parameter type '" + p + "' is not supported (only const char* and int32_t or int)";
    return "";
}

}  // namespace

std::optional<std::map<std::string, Declaration>> readHeaderDeclarations(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::stringstream whole;
    whole << stream.rdbuf();
    if (stream.bad()) return std::nullopt;

    // For "mxArray* readFile(const char* f)" the groups are "mxArray* ", "readFile" and "const
    // char* f". Parentheses inside the parameter list, as in a function pointer parameter, prevent
    // a match.
    static const std::regex declaration(R"(^(.*?)\b(\w+)\s*\(([^()]*)\)$)");
    // Anchored at the end, so the return type must be folded first to lose its trailing space;
    // mxArray** does not match.
    static const std::regex returnsMatrix(R"((^|\s)mxArray\s*\*$)");
    static const std::regex macros(R"(^([A-Z][A-Z0-9_]*\s+)+)");
    std::map<std::string, Declaration> found;
    std::string statement;
    for (char c : withoutCommentsAndDirectives(whole.str())) {
        // Braces discard the text gathered so far, so a declaration after extern "C" { starts
        // clean.
        if (c == '{' || c == '}') {
            statement.clear();  // extern "C" blocks and bodies hold no declarations here
            continue;
        }
        if (c != ';') {
            statement += c;
            continue;
        }
        std::string s = folded(statement);
        statement.clear();
        std::smatch match;
        if (s.rfind("typedef", 0) == 0 || s.rfind("extern \"C\"", 0) == 0) continue;
        if (!std::regex_match(s, match, declaration)) continue;
        Declaration function;
        // Shown without the export macros (upper-case words) before the return type.
        function.text = std::regex_replace(s, macros, "");
        if (!std::regex_search(folded(match[1].str()), returnsMatrix)) function.problem = "it does not return mxArray*";
        std::string parameters = folded(match[3].str());
        if (function.problem.empty() && !parameters.empty() && parameters != "void") {
            std::stringstream list(parameters);
            std::string parameter;
            // Stops at the first unsupported parameter, so the message names that one and the
            // signature stays partial.
            while (std::getline(list, parameter, ',') && function.problem.empty())
                function.signature += parameterKind(parameter, function.problem);
            if (function.signature.size() > maxParameters && function.problem.empty())
                function.problem = "it has more than " + std::to_string(maxParameters) + " parameters";
        }
        // A later declaration of the same name replaces the earlier one.
        found[match[2].str()] = function;
    }
    return found;
}
