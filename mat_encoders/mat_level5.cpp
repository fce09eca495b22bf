#include "mat_encoders/mat_level5.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace standalone::level5 {

namespace {

// Data types and the array class of the format.
constexpr std::uint32_t miInt8 = 1, miInt32 = 5, miUInt32 = 6, miDouble = 9, miMatrix = 14;
constexpr std::uint32_t mxDoubleClass = 6;

// Writes value at out little-endian; the bytes after it.
unsigned char* put32(unsigned char* out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<unsigned char>(value >> shift);
    return out;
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
    return matrixPrefixBytes(nameLength) + dataBytes;
}

std::size_t matrixPrefixBytes(std::size_t nameLength) { return 8 + 16 + 16 + nameBytes(nameLength) + 8; }

std::size_t matrixPrefix(const char* name, std::uint32_t rows, std::uint32_t columns, unsigned char* out) {
    const std::size_t length = std::strlen(name);
    const std::uint64_t dataBytes = std::uint64_t{rows} * columns * sizeof(double);
    unsigned char* at = out;
    at = put32(at, miMatrix);
    at = put32(at, static_cast<std::uint32_t>(matrixElementBytes(length, dataBytes) - 8));
    at = put32(at, miUInt32);  // array flags: class double, real, not global, not logical
    at = put32(at, 8);
    at = put32(at, mxDoubleClass);
    at = put32(at, 0);
    at = put32(at, miInt32);  // dimensions
    at = put32(at, 8);
    at = put32(at, rows);
    at = put32(at, columns);
    if (length <= 4) {
        at = put32(at, static_cast<std::uint32_t>(length) << 16 | miInt8);
        for (std::size_t i = 0; i < 4; ++i) *at++ = i < length ? static_cast<unsigned char>(name[i]) : 0;
    } else {
        at = put32(at, miInt8);
        at = put32(at, static_cast<std::uint32_t>(length));
        std::memcpy(at, name, length);
        std::memset(at + length, 0, nameBytes(length) - 8 - length);
        at += nameBytes(length) - 8;
    }
    at = put32(at, miDouble);
    at = put32(at, static_cast<std::uint32_t>(dataBytes));
    return static_cast<std::size_t>(at - out);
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
