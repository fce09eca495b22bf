// The one encoding of Level 5 MAT-file elements: a 128-byte header, then one
// element per variable, a real double matrix (miMATRIX), or the same element
// zlib-compressed inside an miCOMPRESSED element. Little-endian, as the
// header's "IM" tells readers. The Windows stand-in writes whole files with
// it (matio has no MinGW build); the compressed writer (level5_writer.h)
// encodes its variables' matrix elements with it on every system.
#ifndef MAT_ENCODERS_MAT_LEVEL5_H
#define MAT_ENCODERS_MAT_LEVEL5_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace standalone::level5 {

inline constexpr std::size_t headerBytes = 128;
// An element's size field is 32-bit: no element may be larger.
inline constexpr std::uint64_t maxElementBytes = UINT32_MAX;
inline constexpr std::uint32_t compressedType = 15;  // miCOMPRESSED

// The header: descriptive text naming platform, no subsystem data, version 0x0100, endian indicator.
std::array<unsigned char, headerBytes> header(const char* platform);

// Bytes of a matrix element's prefix (see matrixPrefix) for a name of nameLength bytes.
std::size_t matrixPrefixBytes(std::size_t nameLength);

// Writes to out (matrixPrefixBytes of name's length) the bytes of a rows x
// columns real double matrix named name up to its data: the element's tag,
// array flags, dimensions, name (in the small element form up to 4 bytes)
// and the real part's tag; returns their count. rows x columns x 8 bytes of
// data follow them and end the element.
std::size_t matrixPrefix(const char* name, std::uint32_t rows, std::uint32_t columns, unsigned char* out);

// Bytes of the whole matrix element (its tag included): prefix and data.
std::uint64_t matrixElementBytes(std::size_t nameLength, std::uint64_t dataBytes);

// The tag of a compressed element whose zlib stream is length bytes.
std::array<unsigned char, 8> compressedTag(std::uint32_t length);

}  // namespace standalone::level5

#endif
