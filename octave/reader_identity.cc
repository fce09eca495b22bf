/*
 * Holds fixed descriptions of two readers, picks one from the names a library defines, and looks
 * up exports by name. The results point into these constants, so callers neither free them nor
 * need to copy them.
 */
#include "reader_identity.h"

namespace {

// Each signature must agree with the declaration beside it, because loadlibrary compares it with
// the one derived from the user's header: readFileEx is "sii", one string and two integers.
const Reader binaryReader{ReaderKind::binaryRecordings,
                          "the binary recording reader",
                          "binrec.h",
                          {{"getFileInfo", "s", "mxArray* getFileInfo(const char* fileName)"},
                           {"readFile", "ss", "mxArray* readFile(const char* fileName, const char* matFileName)"},
                           {"readFileEx", "sii", "mxArray* readFileEx(const char* fileName, int32_t skip, int32_t count)"}}};

const Reader textReader{ReaderKind::textRecordings,
                        "the text recording reader",
                        "txtrec.h",
                        {{"readFile", "sss",
                          "mxArray* readFile(const char* headerFileName, const char* matFileName, const char* channelList)"}}};

}  // namespace

const Reader* identifyReader(const std::function<bool(const char*)>& defines, bool raisesHostErrors) {
    bool summary = defines("getFileInfo");
    bool window = defines("readFileEx");
    bool full = defines("readFile");
    if (summary && window && full) return &binaryReader;
    // readFile alone is a common name, so the host error import is required as further evidence.
    if (full && !summary && !window && raisesHostErrors) return &textReader;
    return nullptr;
}

// Compares the text of the names, not their pointers.
const ReaderExport* readerExport(const Reader& reader, const std::string& name) {
    for (const ReaderExport& candidate : reader.exports)
        if (name == candidate.name) return &candidate;
    return nullptr;
}
