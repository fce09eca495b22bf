// The readers' public headers as contracts: plain C, self-contained, both
// includable in one C or C++ file, and each prototype of exactly the type a
// host that loads by name uses. The C side is compiled as C99 with pedantic
// warnings as errors (tests/headers); this file is the C++ side.
#include <gtest/gtest.h>

#include <type_traits>

#define RECREAD_LOAD_BY_NAME
#include "binrec/binrec.h"
#include "host_boundary/host_api.h"
#include "txtrec/txtrec.h"

extern "C" int publicHeadersFromC(void);

namespace {

TEST(PublicHeadersTest, BothHeadersServeOneHostInCAndCpp) {
    // Declared in C, called from C++: the same types on both sides.
    EXPECT_EQ(publicHeadersFromC(), 4);
    static_assert(std::is_same_v<BinrecReadFile, mxArray*(const char*, const char*)>);
    static_assert(std::is_same_v<BinrecReadFileEx, mxArray*(const char*, std::int32_t, std::int32_t)>);
    static_assert(std::is_same_v<TxtrecReadFile, mxArray*(const char*, const char*, const char*)>);
    static_assert(std::is_same_v<BinrecGetFileInfo, mxArray*(const char*)>);
}

}  // namespace
