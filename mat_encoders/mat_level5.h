// MAT-files of Level 5 as the Windows stand-in writes them (matio, which
// writes them on Linux, has no MinGW build): a 128-byte header, then one
// element per variable, a real double matrix (miMATRIX), or the same element
// zlib-compressed inside an miCOMPRESSED element. Little-endian, as the
// header's "IM" tells readers.
#ifndef MAT_ENCODERS_MAT_LEVEL5_H
#define MAT_ENCODERS_MAT_LEVEL5_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace standalone::level5 {

inline constexpr std::size_t headerBytes = 128;
// An element's size field is 32-bit: no element may be larger.
inline constexpr std::uint64_t maxElementBytes = UINT32_MAX;
inline constexpr std::uint32_t compressedType = 15;  // miCOMPRESSED

// The header: descriptive text naming platform, no subsystem data, version 0x0100, endian indicator.
std::array<unsigned char, headerBytes> header(const char* platform);

// The bytes of a rows x columns real double matrix named name up to its data:
// the element's tag, array flags, dimensions, name and the real part's tag.
// rows x columns x 8 bytes of data follow them and end the element.
std::vector<unsigned char> matrixPrefix(const char* name, std::uint32_t rows, std::uint32_t columns);

// Bytes of the whole matrix element (its tag included): prefix and data.
std::uint64_t matrixElementBytes(std::size_t nameLength, std::uint64_t dataBytes);

// The tag of a compressed element whose zlib stream is length bytes.
std::array<unsigned char, 8> compressedTag(std::uint32_t length);

}  // namespace standalone::level5

#endif
