#include "mat_encoders/level5_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "file_writer/file_calls.h"
#include "mat_encoders/mat_level5.h"
#include "mat_encoders/parallel_deflate.h"
#include "runtime/worker_threads.h"

namespace standalone::internal {

namespace {

// libdeflate's level 5 gives files no larger than zlib's default level
// (about 0.3 % smaller on recordings) at about three times its speed.
constexpr int deflateLevel = 5;
// Pieces of at most 4 MiB (what starting afresh without the previous
// piece's history costs is then below 0.1 %), at least 256 KiB, and about
// four per thread, so that the workers stay busy to the end.
constexpr std::size_t largestPiece = std::size_t{4} << 20;
constexpr std::size_t smallestPiece = std::size_t{256} << 10;
constexpr std::size_t piecesPerThread = 4;


constexpr std::size_t tagBytes = 8;
constexpr std::size_t zlibHeaderBytes = 2;
constexpr std::size_t adlerBytes = 4;
// The longest element head: tags, flags, dimensions and a name of 63 characters.
constexpr std::size_t maxNameLength = 63;
constexpr std::size_t maxHeadBytes = 8 + 16 + 16 + 8 + 64 + 8;

std::atomic<int> levelForBenchmarks{0};
std::atomic<std::size_t> pieceBytesForTests{0};
std::atomic<std::size_t> corruptedPiece{SIZE_MAX};

void putBigEndian32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The uncompressed miMATRIX element up to its doubles (mat_level5.h). Its
// length, or 0 when the variable does not fit the element's 32-bit fields.
std::size_t matrixHead(const char* name, std::size_t rows, std::size_t columns, unsigned char* head) {
    const std::size_t nameLength = std::strlen(name);
    constexpr std::uint64_t int32Max = std::numeric_limits<std::int32_t>::max();
    if (nameLength == 0 || nameLength > maxNameLength || rows > int32Max || columns > int32Max) return 0;
    const std::uint64_t dataBytes = std::uint64_t{rows} * columns * sizeof(double);
    if (level5::matrixElementBytes(nameLength, dataBytes) - tagBytes > std::numeric_limits<std::uint32_t>::max()) return 0;
    return level5::matrixPrefix(name, static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns), head);
}

bool writeAll(int descriptor, const unsigned char* bytes, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        ssize_t written = file_calls::pwrite(descriptor, bytes, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// False with errno set; a file that ends early gives EIO.
bool readAll(int descriptor, unsigned char* bytes, std::size_t length, std::uint64_t offset) {
    while (length > 0) {
        ssize_t got = file_calls::pread(descriptor, bytes, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// The writer's state, shared by the pieces' store and check steps.
struct VariableWrite {
    int descriptor;
    std::uint64_t streamStart;  // where the first piece's raw deflate data go
    std::uint64_t sizeLimit;
    const DeflateInput* input;
    std::size_t corrupted;
    // Per piece: the CRC-32 of libdeflate's data as stored, then the region
    // the piece takes in the file once joined, with the CRC-32 of its bytes.
    std::vector<std::uint32_t> storedCrc;
    std::vector<WrittenRegion> pieceRegions;
    std::atomic<int> error{0};
    std::atomic<const char*> reason{nullptr};

    void failWith(int systemError, const char* ownReason) {
        int noError = 0;
        const char* noReason = nullptr;
        if (ownReason != nullptr)
            reason.compare_exchange_strong(noReason, ownReason);
        else
            error.compare_exchange_strong(noError, systemError != 0 ? systemError : EIO);
    }

    // Writes at offset, within the file-size limit (rather than meet SIGXFSZ).
    bool write(const unsigned char* bytes, std::size_t length, std::uint64_t offset) {
        if (offset + length > sizeLimit) {
            failWith(EFBIG, nullptr);
            return false;
        }
        if (!writeAll(descriptor, bytes, length, offset)) {
            failWith(errno, nullptr);
            return false;
        }
        return true;
    }

    static bool store(void* context, const DeflatePiece& piece) {
        auto* self = static_cast<VariableWrite*>(context);
        const std::uint64_t at = self->streamStart + piece.streamOffset;
        if (!self->write(piece.bytes, piece.length, at)) return false;
        self->storedCrc[piece.index] = crc32Of(0, piece.bytes, piece.length);
        if (piece.index == self->corrupted) {
            const unsigned char changed = static_cast<unsigned char>(piece.bytes[piece.length / 2] ^ 0x10);
            if (!self->write(&changed, 1, at + piece.length / 2)) return false;
        }
        // The disk starts on the piece now rather than at the closing fsync
        // (a hint only: errors show there).
        file_calls::sync_file_range(self->descriptor, static_cast<off_t>(at), static_cast<off_t>(piece.length), SYNC_FILE_RANGE_WRITE);
        return true;
    }

    // Reads the piece back, inflates it and compares its CRC-32 with what
    // was stored; then writes what joins it to the next and reads that back
    // too.
    static bool check(void* context, const DeflatePiece& piece) {
        auto* self = static_cast<VariableWrite*>(context);
        // Room for the joined piece: what joins it to the next goes over its last byte and after it.
        unsigned char* bytes = piece.readRoom;
        const std::uint64_t at = self->streamStart + piece.streamOffset;
        PieceEnd end;
        bool read = readAll(self->descriptor, bytes, piece.length, at);
        int readError = errno;
        PieceCheck checked = read ? pieceInflatesTo(bytes, *self->input, piece, end) : PieceCheck::differs;
        if (checked == PieceCheck::same && crc32Of(0, bytes, piece.length) != self->storedCrc[piece.index])
            checked = PieceCheck::differs;
        PieceJoin join;
        if (checked == PieceCheck::same) {
            // The piece as the file is to hold it, for the check of the finished file.
            WrittenRegion& region = self->pieceRegions[piece.index];
            region.offset = at;
            region.length = piece.length;
            if (!piece.last) {
                join = joinFor(bytes, piece, end);
                bytes[join.finalBlockByte] = join.finalBlockValue;
                std::memcpy(bytes + piece.length - 1, join.tail, sizeof join.tail);
                region.length += joinBytes;
            }
            region.crc32 = crc32Of(0, bytes, static_cast<std::size_t>(region.length));
        }
        if (!read) {
            self->failWith(readError, nullptr);
            return false;
        }
        if (checked != PieceCheck::same) {
            self->failWith(ENOMEM, checked == PieceCheck::differs ? notAsWritten : nullptr);
            return false;
        }
        return piece.last || self->writeJoin(join, at + join.finalBlockByte, at + piece.length - 1);
    }

    bool writeJoin(const PieceJoin& join, std::uint64_t finalBlockAt, std::uint64_t tailAt) {
        if (!write(&join.finalBlockValue, 1, finalBlockAt) || !write(join.tail, sizeof join.tail, tailAt)) return false;
        unsigned char finalBlockRead = 0;
        unsigned char tailRead[sizeof join.tail];
        if (!readAll(descriptor, &finalBlockRead, 1, finalBlockAt) || !readAll(descriptor, tailRead, sizeof tailRead, tailAt)) {
            failWith(errno, nullptr);
            return false;
        }
        if (finalBlockRead != join.finalBlockValue || std::memcmp(tailRead, join.tail, sizeof tailRead) != 0) {
            failWith(0, notAsWritten);
            return false;
        }
        return true;
    }
};

std::size_t pieceBytesFor(std::uint64_t elementBytes, unsigned threads) {
    if (std::size_t forTests = pieceBytesForTests.load(); forTests != 0) return forTests;
    const std::uint64_t share = elementBytes / (std::uint64_t{threads} * piecesPerThread) + 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(share, smallestPiece, largestPiece));
}

}  // namespace

int compressionLevel() {
    const int level = levelForBenchmarks.load();
    return level != 0 ? level : deflateLevel;
}

std::size_t pieceToCorrupt() { return corruptedPiece.load(); }

std::uint64_t writeCompressedVariable(int descriptor, std::uint64_t offset, const char* name, std::size_t rows,
                                      std::size_t columns, const double* data, std::uint64_t sizeLimit,
                                      WrittenRegions& regions, WriteFailure& failure) {
    unsigned char head[maxHeadBytes];
    const std::size_t headBytes = matrixHead(name, rows, columns, head);
    if (headBytes == 0) {
        failure.error = EOVERFLOW;
        return 0;
    }
    DeflateInput input;
    input.head = head;
    input.headBytes = headBytes;
    input.body = reinterpret_cast<const unsigned char*>(data);
    input.bodyBytes = rows * columns * sizeof(double);

    VariableWrite write;
    write.descriptor = descriptor;
    write.streamStart = offset + tagBytes + zlibHeaderBytes;
    write.sizeLimit = sizeLimit;
    write.input = &input;
    write.corrupted = pieceToCorrupt();
    const unsigned threads = callThreadCount();
    const int level = compressionLevel();
    const std::size_t pieceBytes = pieceBytesFor(input.size(), threads);
    const std::size_t pieces = static_cast<std::size_t>((input.size() + pieceBytes - 1) / pieceBytes);
    try {
        write.storedCrc.resize(pieces);
        write.pieceRegions.resize(pieces);
        regions.reserve(regions.size() + pieces + 2);
    } catch (const std::bad_alloc&) {
        failure.error = ENOMEM;
        return 0;
    }
    const DeflateSteps steps{&VariableWrite::store, &VariableWrite::check, &write};
    const DeflateOutcome outcome = deflateInPieces(input, level, pieceBytes, threads, steps);
    if (!outcome.completed) {
        if (const char* reason = write.reason.load(); reason != nullptr)
            failure.reason = reason;
        else if (int error = write.error.load(); error != 0)
            failure.error = error;
        else if (outcome.outOfMemory)
            failure.error = ENOMEM;
        else
            failure.reason = "the compressor failed";
        return 0;
    }
    const std::uint64_t streamBytes = zlibHeaderBytes + outcome.rawBytes + adlerBytes;
    if (streamBytes > std::numeric_limits<std::uint32_t>::max()) {
        failure.error = EOVERFLOW;
        return 0;
    }
    // The element's tag and the stream's header in front of the pieces, its check value behind them.
    unsigned char front[tagBytes + zlibHeaderBytes];
    const auto tag = level5::compressedTag(static_cast<std::uint32_t>(streamBytes));
    std::memcpy(front, tag.data(), tag.size());
    zlibHeader(level, front + tagBytes);
    unsigned char back[adlerBytes];
    putBigEndian32(back, outcome.adler32);
    const std::uint64_t backAt = write.streamStart + outcome.rawBytes;
    if (!write.write(front, sizeof front, offset) || !write.write(back, sizeof back, backAt)) {
        failure.error = write.error.load();
        return 0;
    }
    unsigned char frontRead[sizeof front];
    unsigned char backRead[sizeof back];
    if (!readAll(descriptor, frontRead, sizeof frontRead, offset) || !readAll(descriptor, backRead, sizeof backRead, backAt)) {
        failure.error = errno;
        return 0;
    }
    if (std::memcmp(front, frontRead, sizeof front) != 0 || std::memcmp(back, backRead, sizeof back) != 0) {
        failure.reason = notAsWritten;
        return 0;
    }
    // For the check of the finished file (room reserved above).
    regions.push_back({offset, sizeof front, crc32Of(0, front, sizeof front)});
    regions.insert(regions.end(), write.pieceRegions.begin(), write.pieceRegions.end());
    regions.push_back({backAt, sizeof back, crc32Of(0, back, sizeof back)});
    return backAt + adlerBytes;
}

}  // namespace standalone::internal

namespace standalone {

void setCompressionLevel(int level) { internal::levelForBenchmarks.store(level); }

void setCompressedPieceBytes(std::size_t bytes) { internal::pieceBytesForTests.store(bytes); }

void corruptCompressedPiece(std::size_t index) { internal::corruptedPiece.store(index); }

}  // namespace standalone
