// The readers' public headers as contracts: plain C, self-contained, both
// includable in one C or C++ file, and each prototype of exactly the type a
// host that loads by name uses. The C side is compiled as C99 with pedantic
// warnings as errors (tests/headers); this file is the C++ side.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "host_boundary/host_api.h"
#include "txtrec/txtrec.h"

extern "C" void publicHeadersFromC(BinrecGetFileInfo* getFileInfo, BinrecReadFile* binaryRead,
                                   BinrecReadFileEx* windowedRead, TxtrecReadFile* textRead, mxArray* results[5]);

namespace {

// What the C side's calls bring: each call's arguments, one line per call;
// the n-th call returns a distinct address (never dereferenced).
std::string calls;
char tokens[5];
int callsMade = 0;
mxArray* token(int n) { return reinterpret_cast<mxArray*>(&tokens[n % 5]); }

std::string text(const char* name) { return name == nullptr ? "null" : std::string("\"") + name + "\""; }

mxArray* next(const std::string& line) {
    calls += line + "\n";
    return token(callsMade++);
}

mxArray* infoFromC(const char* fileName) { return next("getFileInfo " + text(fileName)); }
mxArray* readFromC(const char* fileName, const char* matFileName) {
    return next("readFile " + text(fileName) + " " + text(matFileName));
}
mxArray* windowFromC(const char* fileName, std::int32_t skip, std::int32_t count) {
    return next("readFileEx " + text(fileName) + " " + std::to_string(skip) + " " + std::to_string(count));
}
mxArray* textFromC(const char* headerFileName, const char* matFileName, const char* channelList) {
    return next("txtrec readFile " + text(headerFileName) + " " + text(matFileName) + " " + text(channelList));
}

TEST(PublicHeadersTest, BothHeadersServeOneHostInCAndCpp) {
    // Declared in C, called from C: what C++ functions of the C++ types receive and return.
    mxArray* results[5] = {};
    publicHeadersFromC(&infoFromC, &readFromC, &windowFromC, &textFromC, results);
    EXPECT_EQ(calls,
              "getFileInfo \"info.bin\"\n"
              "readFile \"whole.bin\" \"whole.mat\"\n"
              "readFileEx \"window.bin\" -2147483648 2147483647\n"
              "readFileEx \"rest.bin\" 100000 -1\n"
              "txtrec readFile \"rec.hdr\" null \"Fp2:Fp1\"\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(results[i], token(i)) << "result " << i;
    static_assert(std::is_same_v<BinrecReadFile, mxArray*(const char*, const char*)>);
    static_assert(std::is_same_v<BinrecReadFileEx, mxArray*(const char*, std::int32_t, std::int32_t)>);
    static_assert(std::is_same_v<TxtrecReadFile, mxArray*(const char*, const char*, const char*)>);
    static_assert(std::is_same_v<BinrecGetFileInfo, mxArray*(const char*)>);
}

}  // namespace
