#include "terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

#include "tools/cp1252_text.h"

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool isControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void appendEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The code point of the UTF-8 sequence of length at text[i].
std::uint32_t codeAt(std::string_view text, std::size_t i, std::size_t length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (length == 1) return byte(i);
    std::uint32_t code = byte(i) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
    return code;
}

// text with its control characters escaped; bytes that are not UTF-8 escaped
// as well, or read as code page 1252 when cp1252 is set.
std::string escaped(std::string_view text, bool cp1252) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : utf8Sequence(text, i);
        if (length == 0) {
            if (cp1252 && !isControl(lead)) {
                appendCp1252AsUtf8(out, lead);
            } else {
                appendEscape(out, lead);
            }
            ++i;
            continue;
        }
        if (isControl(codeAt(text, i, length))) {
            for (std::size_t k = 0; k < length; ++k) appendEscape(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

void useLocaleEncoding() { std::setlocale(LC_CTYPE, ""); }

std::string asUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t length = utf8Sequence(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        appendCp1252AsUtf8(out, b);
        ++i;
    }
    return out;
}

namespace {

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

std::string forTerminal(std::string_view bytes) {
    std::string utf8 = asUtf8(bytes);
    if (localeIsUtf8()) return utf8;
    std::string out;
    return convert("UTF-8", std::string(nl_langinfo(CODESET)) + "//TRANSLIT", utf8, out) ? out : utf8;
}

std::string pathText(std::string_view path) { return escaped(path, false); }

std::string nameText(std::string_view name) { return escaped(name, true); }

std::string fromTerminal(std::string_view typed) {
    // ASCII (the C locale) has no letters to convert: bytes beyond it are
    // kept as typed, as is anything the locale's encoding cannot read.
    const char* codeset = nl_langinfo(CODESET);
    const bool ascii = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    if (localeIsUtf8() || ascii) return std::string(typed);
    std::string out;
    return convert(codeset, "UTF-8", typed, out, true) ? out : std::string(typed);
}
