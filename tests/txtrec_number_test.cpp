// Number conversion of the data values: the grammar, exact rounding, values
// out of range, against the C library's conversion in the "C" locale.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "txtrec_fixture.h"

using namespace testing_support;
using namespace txtrec_test;

namespace {

class TxtrecNumberTest : public TxtrecTest {};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The C library's value of token, and +0 where it converts nothing, as the
// C standard has it (the C runtime of Windows gives -0 after a minus sign).
double cLibraryValue(const char* token) {
    char* end = nullptr;
    const double value = std::strtod(token, &end);
    return end == token ? 0.0 : value;
}

// Tokens whose value is what strtod gives in the "C" locale: plain decimals,
// rounding cases, and magnitudes beyond the double range.
const char* const likeStrtod[] = {
      "0", "-0", "+0", "1.5", "+1.5", "-1.5", ".5", "5.", "-.5", "+.5", "007", "1e3", "1E3", "1e+3", "1e-3",
      "-2.5E-3", "1e", "1e+", "1.5e", "1.5ex", "1.5x", "12abc", "1.5.3", "0.1", "9007199254740993",
      "1.00000000000000011102230246251565404236316680908203125", "1.00000000000000011102230246251565404236316680908203126",
      "123456789012345678901234567890", "3.14159265358979323846264338327950288",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "-1e309",
      "1e99999999999999999999", "-1e99999999999999999999", "0e99999999999999999999",
      "2.2250738585072014e-308", "2.2250738585072011e-308", "1e-310", "-1.5e-320", "4.9e-324", "3e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324", "2e-324", "1e-400", "-1e-400",
      "1e-99999999999999999999", "0.0000000000000000000000000000001e-300", "100000000000000000000000e-330",
      "\t1.5", "\v2", "\f-3", "\t\t+4", "1\t2", "1e\t5",
      // Not numbers: strtod gives 0.0 for these too.
      "abc", "-", "+", ".", "-.", "+-1", "-+1", "--1", "e5", ".e5", "x1",
};

// Tokens the grammar reads differently from strtod: no infinity, NaN or hexadecimal.
struct GrammarCase {
    const char* token;
    double expected;
};
const GrammarCase grammarOnly[] = {
      {"inf", 0.0}, {"-inf", 0.0}, {"INFINITY", 0.0}, {"nan", 0.0}, {"-nan(1)", 0.0},
      {"0x10", 0.0}, {"-0x1p3", -0.0}, {"0X1.8", 0.0}, {"1e0x5", 1.0},
};

TEST_F(TxtrecNumberTest, ValuesMatchTheCLibraryInTheCLocale) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::vector<std::string> tokens;
    std::vector<double> expected;
    for (const char* token : likeStrtod) {
        tokens.push_back(token);
        expected.push_back(cLibraryValue(token));
    }
    for (const GrammarCase& grammarCase : grammarOnly) {
        tokens.push_back(grammarCase.token);
        expected.push_back(grammarCase.expected);
    }
    std::string data = "A ";
    for (const std::string& token : tokens) data += token + " ";
    int points = static_cast<int>(tokens.size());
    MatrixCopy matrix = read(writeRecording(headerText(1, points, 1000), data));
    ASSERT_EQ(matrix.rows, tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_TRUE(sameBits(matrix.at(i, 1), expected[i]))
              << "token '" << tokens[i] << "': got " << matrix.at(i, 1) << ", expected " << expected[i];
    }
}

TEST_F(TxtrecNumberTest, OutOfRangeSignsAndZeroes) {
    // Spelled out, so that the table above cannot agree with a wrong strtod.
    MatrixCopy matrix = read(writeRecording(headerText(1, 5, 1000), "A 1e400 -1e400 1e-400 -1e-400 -0 "));
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(matrix.at(0, 1), inf);
    EXPECT_EQ(matrix.at(1, 1), -inf);
    EXPECT_TRUE(matrix.at(2, 1) == 0.0 && !std::signbit(matrix.at(2, 1)));
    EXPECT_TRUE(matrix.at(3, 1) == 0.0 && std::signbit(matrix.at(3, 1)));
    EXPECT_TRUE(matrix.at(4, 1) == 0.0 && std::signbit(matrix.at(4, 1)));
}

// Many decimals of every length of integer and fraction part, with and
// without sign and exponent, as the reader's quick and general paths meet them.
TEST_F(TxtrecNumberTest, RandomDecimalsMatchTheCLibrary) {
    std::mt19937_64 random(12345);
    const char* const signs[] = {"", "-", "+"};
    const int count = 200000;
    std::string data = "A ";
    std::vector<std::string> tokens;
    tokens.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string token = signs[random() % 3];
        auto digits = [&](std::size_t length) {
            for (std::size_t d = 0; d < length; ++d) token += static_cast<char>('0' + random() % 10);
        };
        digits(static_cast<std::size_t>(random() % 21));
        if (random() % 4 != 0) {
            token += '.';
            digits(static_cast<std::size_t>(random() % 21));
        }
        if (random() % 8 == 0) {
            token += random() % 2 ? 'e' : 'E';
            token += signs[random() % 3];
            digits(random() % 4);
        }
        if (random() % 8 == 0) token += "/:;<=>?.x\t"[random() % 10];  // bytes around the digits end a number
        if (token.empty()) token.push_back('0');  // an empty token would be no value at all
        tokens.push_back(token);
        data += token + " ";
    }
    MatrixCopy matrix = read(writeRecording(headerText(1, count, 1000), data));
    ASSERT_EQ(matrix.rows, static_cast<std::size_t>(count));
    int mismatches = 0;
    for (int i = 0; i < count; ++i) {
        double expected = cLibraryValue(tokens[i].c_str());
        if (!sameBits(matrix.at(i, 1), expected) && mismatches++ < 5) {
            ADD_FAILURE() << "token '" << tokens[i] << "': got " << matrix.at(i, 1) << ", expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Short tokens (up to nine bytes after an optional sign), the reader's
// quickest path, mixed with the bytes next to digits and full stops that
// must end it: many in a row, across 64-byte stretches and read blocks.
TEST_F(TxtrecNumberTest, ShortTokensMatchTheCLibrary) {
    std::mt19937_64 random(6789);
    const char* const signs[] = {"", "", "", "-", "-", "+"};
    const char others[] = "./:-+e,\t";  // a comma reads as a full stop
    const int count = 300000;
    std::string data = "A ";
    std::vector<std::string> tokens;
    tokens.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string token = signs[random() % 6];
        const auto length = static_cast<std::size_t>(1 + random() % 9);
        // Where a full stop goes, if anywhere.
        const auto stop = static_cast<std::size_t>(random() % 3 == 0 ? length : random() % length);
        for (std::size_t b = 0; b < length; ++b) {
            if (b == stop) {
                token += '.';
            } else if (random() % 40 == 0) {
                token += others[random() % (sizeof others - 1)];
            } else {
                token += static_cast<char>('0' + random() % 10);
            }
        }
        tokens.push_back(token);
        data += token + " ";
    }
    MatrixCopy matrix = read(writeRecording(headerText(1, count, 1000), data));
    ASSERT_EQ(matrix.rows, static_cast<std::size_t>(count));
    int mismatches = 0;
    for (int i = 0; i < count; ++i) {
        std::string asC = tokens[i];
        for (char& c : asC) c = c == ',' ? '.' : c;
        char* numberEnd = nullptr;
        double expected = std::strtod(asC.c_str(), &numberEnd);
        // Text without a number reads as 0.0 (C libraries differ on "-.").
        if (numberEnd == asC.c_str()) expected = 0.0;
        if (!sameBits(matrix.at(i, 1), expected) && mismatches++ < 5) {
            ADD_FAILURE() << "token '" << tokens[i] << "': got " << matrix.at(i, 1) << ", expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
