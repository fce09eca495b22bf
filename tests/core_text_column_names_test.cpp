// The name that selects each column of a text channel list, as the
// contract tells it: a run of bytes of the caller's own list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <recread.h>

#include "txtrec_fixture.h"

namespace {

using CoreColumnNamesTest = txtrec_test::TxtrecTest;

TEST_F(CoreColumnNamesTest, EachColumnOfAListHasTheNameThatSelectsIt) {
    const std::string header = writeRecording(txtrec_test::headerText(3, 2, 1000), "A 1 2 \nB 3 4 \nC 5 6 \n");
    recread_text* handle = nullptr;
    ASSERT_EQ(recread_text_open(header.c_str(), &handle), RECREAD_OK);
    struct Case {
        const char* list;
        std::int64_t column;
        int status;
        const char* name;  // nullptr: no name
    };
    const Case cases[] = {
          {"::fp2::Tür:", 1, RECREAD_OK, "fp2"}, {"::fp2::Tür:", 2, RECREAD_OK, "Tür"},
          {"::fp2::Tür:", 3, RECREAD_E_ARGUMENT, nullptr}, {"::fp2::Tür:", 0, RECREAD_E_ARGUMENT, nullptr},
          {"b:b", 2, RECREAD_OK, "b"}, {nullptr, 1, RECREAD_OK, nullptr}, {":::", 3, RECREAD_OK, nullptr},
          {"", 4, RECREAD_E_ARGUMENT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list != nullptr ? c.list : "(null)") + " column " + std::to_string(c.column));
        const char* name = "unset";
        std::size_t length = 99;
        EXPECT_EQ(recread_text_column_name(handle, c.list, c.column, &name, &length), c.status);
        if (c.status != RECREAD_OK) continue;
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(length, 0u);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name, length), c.name);
            EXPECT_GE(name, c.list);  // points into the caller's list
        }
    }
    recread_text_close(handle);
}

}  // namespace
