// Our two readers, told apart by the functions they define, with the exports
// each really has: a header of the other reader (both define readFile, with
// different parameters) is refused at loadlibrary instead of crashing the
// first call.
#ifndef OCTAVE_READER_IDENTITY_H
#define OCTAVE_READER_IDENTITY_H

#include <functional>
#include <string>
#include <vector>

enum class ReaderKind { binaryRecordings, textRecordings };

struct ReaderExport {
    const char* name;
    const char* signature;    // 's' per const char*, 'i' per int32_t
    const char* declaration;  // as the reader's header has it
};

struct Reader {
    ReaderKind kind;
    const char* description;  // "the binary recording reader"
    const char* header;       // its header's file name
    std::vector<ReaderExport> exports;
};

// The reader a library is, from the names it defines (defines(name): the
// library itself holds a definition of name) and whether it calls the host's
// mexErrMsgTxt; null for any other library. getFileInfo and readFileEx are
// the binary reader's alone; readFile without them, in a library raising
// host errors, is the text reader.
const Reader* identifyReader(const std::function<bool(const char*)>& defines, bool raisesHostErrors);

// The reader's export named name, or null.
const ReaderExport* readerExport(const Reader& reader, const std::string& name);

#endif
