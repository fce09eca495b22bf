// One zlib stream of a long byte sequence, made by worker threads.
//
// The sequence is cut into pieces that workers deflate independently
// (libdeflate, no history across pieces). Every piece but the last is then
// made to end the way a zlib sync flush ends a stream: its final block is
// marked not final and an empty stored block brings it to a byte boundary,
// so that the raw deflate data of all pieces, in order, behind one zlib
// header and followed by the Adler-32 of the whole sequence, is one valid
// zlib stream (the way parallel gzip tools join their pieces).
//
// The caller stores each piece as it comes (in order, one at a time) and
// checks it after it is stored, on any worker: pieceInflatesTo tells whether
// bytes read back inflate to exactly the piece's part of the sequence.
#ifndef STANDALONE_PARALLEL_DEFLATE_H
#define STANDALONE_PARALLEL_DEFLATE_H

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

struct DeflatePiece {
    std::size_t index = 0;
    bool last = false;
    std::uint64_t streamOffset = 0;  // where its raw deflate data start, counted from the first piece's
    const unsigned char* bytes = nullptr;  // its raw deflate data (only while it is being stored)
    std::size_t length = 0;
    std::uint64_t sourceOffset = 0;  // the part of the sequence it holds
    std::size_t sourceLength = 0;
};

// What the caller does with the pieces. Either step returns false to stop
// all work (and then says why in its own context).
struct DeflateSteps {
    // Called in order of the pieces, from one thread at a time.
    bool (*store)(void* context, const DeflatePiece& piece);
    // Called once store has returned true for the piece, from any worker;
    // piece.bytes is null by then.
    bool (*check)(void* context, const DeflatePiece& piece);
    void* context;
};

struct DeflateOutcome {
    bool completed = false;   // every piece stored and checked
    bool outOfMemory = false;  // stopped for want of memory (not by a step)
    std::uint64_t rawBytes = 0;  // raw deflate data of all pieces
    std::uint32_t adler32 = 1;   // of the whole sequence
};

// The zlib header for a stream made at level (2 bytes, no preset dictionary).
void zlibHeader(int level, unsigned char header[2]);

// Deflates input at level (libdeflate's 1 to 12) in pieces of about
// pieceBytes on up to threads threads, the calling thread among them; every
// worker has ended when it returns.
DeflateOutcome deflateInPieces(const DeflateInput& input, int level, std::size_t pieceBytes, unsigned threads,
                               const DeflateSteps& steps);

// Whether length bytes of raw deflate data inflate, with no history, to
// exactly piece's part of input and end where a piece must: at the end of
// the stream for the last piece, otherwise on a byte boundary between
// blocks, no final block seen.
bool pieceInflatesTo(const unsigned char* bytes, std::size_t length, const DeflateInput& input, const DeflatePiece& piece);

}  // namespace standalone::internal

#endif
