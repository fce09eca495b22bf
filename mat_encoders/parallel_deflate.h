// One zlib stream of a long byte sequence, made by worker threads.
//
// The sequence is cut into pieces that workers deflate independently
// (libdeflate, no history across pieces). Every piece but the last is then
// made to end the way a zlib sync flush ends a stream: its final block is
// marked not final and empty blocks bring it to a byte boundary, so that the
// raw deflate data of all pieces, in order, behind one zlib header and
// followed by the Adler-32 of the whole sequence, is one valid zlib stream
// (the way parallel gzip tools join their pieces).
//
// The caller stores each piece as it comes (in order, one at a time), as
// libdeflate made it, and checks it once stored, on any worker: inflating
// the bytes read back (pieceInflatesTo) both proves them and finds where
// the final block starts and ends; joinFor then gives the bytes that make
// the piece joinable, to be written over its last byte and into the
// joinBytes that follow it. A worker keeps its compressor, its inflater and
// the room a check reads into from one piece to the next, and frees them
// itself once no task is left to start, so that neither the pieces nor the
// end of the work wait on the allocator or on fresh pages.
#ifndef MAT_ENCODERS_PARALLEL_DEFLATE_H
#define MAT_ENCODERS_PARALLEL_DEFLATE_H

#include <cstddef>
#include <cstdint>

namespace standalone::internal {

// A head (small, e.g. a format's own header) followed by a body, taken as one sequence.
struct DeflateInput {
    const unsigned char* head = nullptr;
    std::size_t headBytes = 0;
    const unsigned char* body = nullptr;
    std::size_t bodyBytes = 0;

    std::uint64_t size() const { return std::uint64_t{headBytes} + bodyBytes; }
};

// What a piece but the last takes after libdeflate's data: always this many
// bytes, so that where each piece goes is known before any is inflated.
constexpr std::size_t joinBytes = 10;

// What a worker keeps for its checks (zlib's inflater, room for a piece
// inflated).
struct CheckRoom;

struct DeflatePiece {
    std::size_t index = 0;
    bool last = false;
    std::uint64_t streamOffset = 0;  // where its raw deflate data start, counted from the first piece's
    const unsigned char* bytes = nullptr;  // libdeflate's data (only while it is being stored)
    std::size_t length = 0;                // of libdeflate's data; joinBytes more follow all but the last
    std::uint64_t sourceOffset = 0;  // the part of the sequence it holds
    std::size_t sourceLength = 0;
    // While it is checked: the worker's room for length + joinBytes bytes,
    // and what pieceInflatesTo inflates with.
    unsigned char* readRoom = nullptr;
    CheckRoom* room = nullptr;
};

// What the caller does with the pieces. Either step returns false to stop
// all work (and then says why in its own context).
struct DeflateSteps {
    // Called in order of the pieces, from one thread at a time.
    bool (*store)(void* context, const DeflatePiece& piece);
    // Called once store has returned true for the piece, from any worker;
    // piece.bytes is null by then, piece.readRoom and piece.room set.
    bool (*check)(void* context, const DeflatePiece& piece);
    void* context;
};

struct DeflateOutcome {
    bool completed = false;   // every piece stored and checked
    bool outOfMemory = false;  // stopped for want of memory (not by a step)
    std::uint64_t rawBytes = 0;  // raw deflate data of all pieces, joined
    std::uint32_t adler32 = 1;   // of the whole sequence
};

// The zlib header for a stream made at level (2 bytes, no preset dictionary).
void zlibHeader(int level, unsigned char header[2]);

// Deflates input at level (libdeflate's 1 to 12) in pieces of about
// pieceBytes on up to threads threads, the calling thread among them; every
// worker has ended when it returns.
DeflateOutcome deflateInPieces(const DeflateInput& input, int level, std::size_t pieceBytes, unsigned threads,
                               const DeflateSteps& steps);

// Where a piece's final block starts and where it ends, in bits from the
// piece's first byte.
struct PieceEnd {
    std::uint64_t finalBlockBit = 0;
    std::uint64_t endBit = 0;
};

enum class PieceCheck { same, differs, noMemory };

// Whether bytes (a piece as libdeflate made it, piece.length bytes) inflate,
// with no history, to exactly piece's part of input, the final block ending
// in the last byte; sets end when they do. Inflates with piece.room.
PieceCheck pieceInflatesTo(const unsigned char* bytes, const DeflateInput& input, const DeflatePiece& piece, PieceEnd& end);

// The bytes that make a checked piece (not the last) joinable: its final
// block's header byte with the final bit cleared, and what goes over its
// last byte and the joinBytes after it.
struct PieceJoin {
    std::size_t finalBlockByte = 0;  // offset in the piece
    unsigned char finalBlockValue = 0;
    unsigned char tail[1 + joinBytes] = {};  // from offset piece.length - 1
};
PieceJoin joinFor(const unsigned char* bytes, const DeflatePiece& piece, const PieceEnd& end);

}  // namespace standalone::internal

#endif
