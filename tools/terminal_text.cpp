/*
 * Brings text in unknown encodings to UTF-8 and prepares it for display. utf8Sequence is the one
 * judge of validity: asUtf8 keeps the sequences it accepts and reads other bytes as code page
 * 1252, while escaped writes control characters as \xNN. pathText and nameText escape; forTerminal
 * only changes the encoding, so control characters are not escaped there.
 */
#include "terminal_text.h"

#include <cstdint>
#include <cstring>

#include "terminal_encoding.h"
#include "tools/cp1252_text.h"

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8Sequence(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t code;
    // C0 and C1 could only begin overlong forms, and leads above F4 only code points beyond
    // U+10FFFF.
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
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, 0x82, then 0x20AC.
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
    // The shift yields the lead byte's payload mask: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
    // The sequence must already have passed utf8Sequence, as nothing is checked here.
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
            // Every byte of the character is escaped: U+0085, stored as C2 85, becomes \xC2\x85.
            for (std::size_t k = 0; k < length; ++k) appendEscape(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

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
        // Only one byte is consumed, so a valid sequence right after it is still found. A lone E9
        // becomes C3 A9.
        appendCp1252AsUtf8(out, b);
        ++i;
    }
    return out;
}

std::string forTerminal(std::string_view bytes) {
    std::string utf8 = asUtf8(bytes);
    return terminalIsUtf8() ? utf8 : utf8ToTerminal(utf8);
}

std::string pathText(std::string_view path) { return escaped(pathAsUtf8(path), false); }

std::string nameText(std::string_view name) { return escaped(asUtf8(name), false); }

// The limit counts code points before escaping, so escapes and the dots can make the result
// longer. With a limit of 3, "abcdef" gives "abc..." and "abc" stays as it is.
std::string nameText(std::string_view name, std::size_t characters) {
    const std::string utf8 = asUtf8(name);
    std::size_t end = 0;
    for (std::size_t counted = 0; end < utf8.size() && counted < characters; ++counted) {
        const auto lead = static_cast<unsigned char>(utf8[end]);
        // Relies on asUtf8 having left valid UTF-8: end then moves by whole characters and the cut
        // never splits one.
        end += lead < 0x80 ? 1 : utf8Sequence(utf8, end);
    }
    if (end >= utf8.size()) return escaped(utf8, false);
    return escaped(std::string_view(utf8).substr(0, end), false) + "...";
}

std::string fromTerminal(std::string_view typed) { return terminalToUtf8(typed); }
