#include "terminal_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "terminal_text.h"

namespace {

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// text converted from one encoding to another; a character the target
// cannot show even approximately becomes "?", or with strict ends the
// conversion with false. False as well when iconv does not know the pair.
bool convert(const char* from, const std::string& to, std::string_view text, std::string& out, bool strict = false) {
    iconv_t converter = iconv_open(to.c_str(), from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char block[256];
    while (inLeft > 0) {
        char* outPointer = block;
        std::size_t outLeft = sizeof block;
        std::size_t done = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
        out.append(block, sizeof block - outLeft);
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            if (strict) {
                iconv_close(converter);
                return false;
            }
            out += '?';
            std::size_t skip = 1;
            // From UTF-8, a whole character is skipped; from elsewhere, one byte.
            if (std::strcmp(from, "UTF-8") == 0) {
                while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
            }
            in += skip;
            inLeft -= skip;
        }
    }
    iconv_close(converter);
    return true;
}

}  // namespace

void useLocaleEncoding() { std::setlocale(LC_CTYPE, ""); }

bool terminalIsUtf8() { return localeIsUtf8(); }

std::string utf8ToTerminal(const std::string& utf8) {
    std::string out;
    return convert("UTF-8", std::string(nl_langinfo(CODESET)) + "//TRANSLIT", utf8, out) ? out : utf8;
}

std::string terminalToUtf8(std::string_view typed) {
    // ASCII (the C locale) has no letters to convert: bytes beyond it are
    // kept as typed, as is anything the locale's encoding cannot read.
    const char* codeset = nl_langinfo(CODESET);
    const bool ascii = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    if (localeIsUtf8() || ascii) return std::string(typed);
    std::string out;
    return convert(codeset, "UTF-8", typed, out, true) ? out : std::string(typed);
}

std::string pathAsUtf8(std::string_view path) { return std::string(path); }
