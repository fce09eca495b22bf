// Shared by the tests of the reading core's text recordings: a handle that
// closes itself, reads of the whole result and of one column into memory
// of the test's own, and the same recording read through libtxtrec's
// export in the stand-in, to compare with.
#ifndef TESTS_CORE_TEXT_FIXTURE_H
#define TESTS_CORE_TEXT_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include <recread.h>

#include "txtrec_fixture.h"

namespace core_text_test {

// An open call's handle, closed at the end of its scope.
struct TextHandle {
    recread_text* handle = nullptr;
    int status = RECREAD_OK;

    explicit TextHandle(const char* path) { status = recread_text_open(path, &handle); }
    explicit TextHandle(const std::string& path) : TextHandle(path.c_str()) {}
    ~TextHandle() { recread_text_close(handle); }
    TextHandle(const TextHandle&) = delete;
    TextHandle& operator=(const TextHandle&) = delete;

    const recread_error& error() const { return *recread_text_error(handle); }
    recread_text_info info() const {
        recread_text_info info{};
        EXPECT_EQ(recread_text_info_get(handle, &info), RECREAD_OK);
        return info;
    }
};

// A result as a read gives it: rows and every column, column-major.
struct TextResult {
    int status = RECREAD_OK;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> values;
    std::vector<double> column(std::size_t c) const {
        return {values.begin() + static_cast<std::ptrdiff_t>(c * rows),
                values.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows)};
    }
};

// recread_text_read into memory that holds garbage before, so that cells
// left unwritten show.
inline TextResult readWhole(const TextHandle& text, const char* list) {
    TextResult result;
    result.rows = static_cast<std::size_t>(text.info().data_points);
    result.columns = 1 + static_cast<std::size_t>(recread_text_columns(text.handle, list));
    result.values.assign(result.rows * result.columns, -12345.0);
    result.status = recread_text_read(text.handle, list, result.values.data());
    return result;
}

// recread_text_read_column of column c, into garbage as well.
inline std::vector<double> readColumn(const TextHandle& text, const char* list, std::int64_t c, int* status = nullptr) {
    std::vector<double> column(static_cast<std::size_t>(text.info().data_points), -12345.0);
    int got = recread_text_read_column(text.handle, list, c, column.data());
    if (status != nullptr) *status = got;
    EXPECT_EQ(got, RECREAD_OK) << "column " << c;
    return column;
}

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class CoreTextTest : public txtrec_test::TxtrecTest {};

}  // namespace core_text_test

#endif
