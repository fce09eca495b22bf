#include "mat_encoders/mat_level5.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace standalone::level5 {

namespace {

// Data types and the array class of the format.
constexpr std::uint32_t miInt8 = 1, miInt32 = 5, miUInt32 = 6, miDouble = 9, miMatrix = 14;
constexpr std::uint32_t mxDoubleClass = 6;

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

std::size_t nameBytes(std::size_t length) {
    // Up to 4 bytes fit in a small element beside their 4-byte tag.
    return length <= 4 ? 8 : 8 + (length + 7) / 8 * 8;
}

}  // namespace

std::array<unsigned char, headerBytes> header(const char* platform) {
    std::array<unsigned char, headerBytes> bytes{};
    char text[117];
    char created[32] = "";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now); local != nullptr) {
        std::strftime(created, sizeof created, "%a %b %d %H:%M:%S %Y", local);
    }
    std::snprintf(text, sizeof text, "MATLAB 5.0 MAT-file, Platform: %s, Created by: the recording readers' stand-in on %s",
                  platform, created);
    std::memset(bytes.data(), ' ', 116);
    std::memcpy(bytes.data(), text, std::strlen(text));
    // Bytes 116 to 123: no subsystem data. Then version 0x0100 and "IM", both as written by a little-endian machine.
    bytes[124] = 0x00;
    bytes[125] = 0x01;
    bytes[126] = 'I';
    bytes[127] = 'M';
    return bytes;
}

std::uint64_t matrixElementBytes(std::size_t nameLength, std::uint64_t dataBytes) {
    // Tag, array flags, dimensions, name, real part's tag and data.
    return 8 + 16 + 16 + nameBytes(nameLength) + 8 + dataBytes;
}

std::vector<unsigned char> matrixPrefix(const char* name, std::uint32_t rows, std::uint32_t columns) {
    const std::size_t length = std::strlen(name);
    const std::uint64_t dataBytes = std::uint64_t{rows} * columns * sizeof(double);
    std::vector<unsigned char> out;
    out.reserve(64 + length);
    put32(out, miMatrix);
    put32(out, static_cast<std::uint32_t>(matrixElementBytes(length, dataBytes) - 8));
    put32(out, miUInt32);  // array flags: class double, real, not global, not logical
    put32(out, 8);
    put32(out, mxDoubleClass);
    put32(out, 0);
    put32(out, miInt32);  // dimensions
    put32(out, 8);
    put32(out, rows);
    put32(out, columns);
    if (length <= 4) {
        put32(out, static_cast<std::uint32_t>(length) << 16 | miInt8);
        for (std::size_t i = 0; i < 4; ++i) out.push_back(i < length ? static_cast<unsigned char>(name[i]) : 0);
    } else {
        put32(out, miInt8);
        put32(out, static_cast<std::uint32_t>(length));
        out.insert(out.end(), name, name + length);
        out.resize(out.size() + (nameBytes(length) - 8 - length), 0);
    }
    put32(out, miDouble);
    put32(out, static_cast<std::uint32_t>(dataBytes));
    return out;
}

std::array<unsigned char, 8> compressedTag(std::uint32_t length) {
    std::array<unsigned char, 8> tag{};
    for (int i = 0; i < 4; ++i) {
        tag[static_cast<std::size_t>(i)] = static_cast<unsigned char>(compressedType >> (8 * i));
        tag[static_cast<std::size_t>(4 + i)] = static_cast<unsigned char>(length >> (8 * i));
    }
    return tag;
}

}  // namespace standalone::level5
