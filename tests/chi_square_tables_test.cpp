// The chi-square tables and their p-value lookup.
#include "core/digits/chi_square_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/value_text.h"

namespace ledgrix {
namespace {

std::string rendering(double v) {
    char text[kRealTextMax + 1];
    *formatReal(v, text) = '\0';
    return text;
}

int columnOf(int df) {
    for (int c = 0; c < 4; ++c) {
        if (kChiSquareDegreesOfFreedom[c] == df) return c;
    }
    return -1;
}

// The reference copy: row number, probability and the four critical values
// as decimal texts.
struct FixtureRow {
    int row;
    std::string probability;
    std::string value[4];
};

std::vector<FixtureRow> readFixture() {
    std::ifstream in(LEDGRIX_SOURCE_DIR "/tests/fixtures/chi_square_critical_values.txt");
    EXPECT_TRUE(in.good()) << "fixture missing";
    std::vector<FixtureRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        FixtureRow row;
        fields >> row.row >> row.probability >> row.value[0] >> row.value[1] >> row.value[2] >>
            row.value[3];
        EXPECT_FALSE(fields.fail()) << line;
        rows.push_back(row);
    }
    return rows;
}

// The double nearest to a decimal text, the whole text read.
double exactly(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << text;
    return v;
}

TEST(ChiSquareTables, EveryValueMatchesTheReferenceCopy) {
    const std::vector<FixtureRow> fixture = readFixture();
    ASSERT_EQ(fixture.size(), static_cast<std::size_t>(kChiSquareRowCount));
    for (int i = 0; i < kChiSquareRowCount; ++i) {
        const FixtureRow& expected = fixture[i];
        EXPECT_EQ(expected.row, i + 1);
        EXPECT_EQ(chiSquareRows[i].probability, exactly(expected.probability)) << "row " << i + 1;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(chiSquareRows[i].value[c], exactly(expected.value[c]))
                << "row " << i + 1 << ", df " << kChiSquareDegreesOfFreedom[c];
        }
    }
}

TEST(ChiSquareTables, ValuesNeverFallAndRepeatOnlyWhereListed) {
    // Runs of equal neighbours, as first and last row (1-based) per table.
    const std::set<std::pair<int, int>> runs[4] = {
        {{59, 63}, {65, 66}},  // df 9
        {{59, 61}, {62, 66}},  // df 10
        {{59, 63}},            // df 90
        {{60, 62}, {63, 65}},  // df 990
    };
    for (int c = 0; c < 4; ++c) {
        std::set<std::pair<int, int>> found;
        for (int i = 0; i + 1 < kChiSquareRowCount;) {
            EXPECT_LE(chiSquareRows[i].value[c], chiSquareRows[i + 1].value[c]) << "row " << i + 1;
            int j = i;
            while (j + 1 < kChiSquareRowCount &&
                   chiSquareRows[j + 1].value[c] == chiSquareRows[i].value[c]) {
                ++j;
            }
            if (j > i) found.insert({i + 1, j + 1});
            i = j + 1;
        }
        EXPECT_EQ(found, runs[c]) << "df " << kChiSquareDegreesOfFreedom[c];
    }
    // Rows 7 to 13 of the 990 table rise by 13.5 per row.
    for (int row = 8; row <= 13; ++row) {
        EXPECT_NEAR(chiSquareRows[row - 1].value[3] - chiSquareRows[row - 2].value[3], 13.5, 1e-9);
    }
}

TEST(ChiSquarePValue, WorkedLookups) {
    const struct {
        int df;
        double statistic;
        const char* pValue;
    } cases[] = {
        {9, 0.0, "0.9999"},
        {9, -5.0, "0.9999"},
        {9, 0.661099329590797, "0.9999"},
        {9, 16.9189601579856, "0.05"},                   // the value of row 19
        {9, 2.0, "0.990845113142546"},                   // between rows 2 and 3
        {9, 45.1618805527687, "6.00000000037986e-07"},   // rows 59 to 63: the last
        {9, 48.8, "4.01022845092094e-07"},               // between rows 64 and 65
        {9, 48.828125, "3.00000000037986e-07"},
        {9, 1e9, "3.00000000037986e-07"},
        {10, 46.7658624984324, "8.00000000037986e-07"},  // rows 59 to 61
        {10, 47.0, "7.88646571393978e-07"},
        {90, 100.0, "0.22326106504927"},
        {990, 1000.0, "0.447177985208501"},
        {990, 1228.14178466797, "4.00000000037986e-07"}, // rows 63 to 65
        {8, 3.0, "-1"},
        {89, 3.0, "-1"},
        {0, 0.0, "-1"},
        {-9, 0.0, "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rendering(chiSquarePValue(c.df, c.statistic)), c.pValue)
            << "df " << c.df << ", statistic " << c.statistic;
    }
}

TEST(ChiSquarePValue, ListedValueGivesProbabilityOfLastRowHoldingIt) {
    for (int df : kChiSquareDegreesOfFreedom) {
        const int c = columnOf(df);
        for (int i = 0; i < kChiSquareRowCount; ++i) {
            const double x = chiSquareRows[i].value[c];
            int last = i;
            while (last + 1 < kChiSquareRowCount && chiSquareRows[last + 1].value[c] == x) ++last;
            EXPECT_EQ(chiSquarePValue(df, x), chiSquareRows[last].probability)
                << "df " << df << ", row " << i + 1;
        }
    }
}

TEST(ChiSquarePValue, BetweenRowsInterpolatesLinearly) {
    for (int df : kChiSquareDegreesOfFreedom) {
        const int c = columnOf(df);
        for (int i = 0; i + 1 < kChiSquareRowCount; ++i) {
            const double a = chiSquareRows[i].value[c];
            const double b = chiSquareRows[i + 1].value[c];
            if (a == b) continue;
            const double pa = chiSquareRows[i].probability;
            const double pb = chiSquareRows[i + 1].probability;
            for (double t : {0.25, 0.5, 0.9}) {
                const double x = a + t * (b - a);
                EXPECT_NEAR(chiSquarePValue(df, x), pa + t * (pb - pa), 1e-12 * pa)
                    << "df " << df << ", rows " << i + 1 << "-" << i + 2 << ", t " << t;
            }
        }
    }
}

TEST(ChiSquarePValue, BeyondBothEndsClamps) {
    for (int df : kChiSquareDegreesOfFreedom) {
        const int c = columnOf(df);
        const double low = chiSquareRows[0].value[c];
        const double high = chiSquareRows[kChiSquareRowCount - 1].value[c];
        EXPECT_EQ(chiSquarePValue(df, std::nextafter(low, 0.0)), 0.9999) << df;
        EXPECT_LT(chiSquarePValue(df, low * (1 + 1e-9)), 0.9999) << df;
        EXPECT_EQ(chiSquarePValue(df, std::nextafter(high, INFINITY)), 3.00000000037986e-07) << df;
        EXPECT_EQ(chiSquarePValue(df, INFINITY), 3.00000000037986e-07) << df;
    }
}

TEST(InterpolateRow, InsideAndOutsideTheInterval) {
    EXPECT_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 2.0), 0.5);
    EXPECT_DOUBLE_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 4.0), 0.1);
    EXPECT_DOUBLE_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 3.0), 0.3);
    EXPECT_DOUBLE_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 3.5), 0.2);
    EXPECT_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 1.999), -1.0);
    EXPECT_EQ(interpolateRow(2.0, 4.0, 0.5, 0.1, 4.001), -1.0);
}

}  // namespace
}  // namespace ledgrix
