// The readers' messages are 8-bit text in code page 1252 (the text reader's
// "geöffnet" has its ö as the single byte 0xF6); hosts show them as UTF-8.
#ifndef TOOLS_CP1252_TEXT_H
#define TOOLS_CP1252_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

// Appends the UTF-8 form of one code page 1252 byte. The five bytes the code
// page leaves unassigned become U+FFFD.
inline void appendCp1252AsUtf8(std::string& out, unsigned char byte) {
    // Code points of bytes 0x80 to 0x9F; 0 where the code page has none.
    static constexpr std::uint16_t high[32] = {
          0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
          0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::uint32_t code = byte < 0x80 ? byte : byte >= 0xA0 ? byte : high[byte - 0x80];
    if (code == 0 && byte != 0) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

inline std::string utf8FromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) appendCp1252AsUtf8(out, static_cast<unsigned char>(c));
    return out;
}

#endif
