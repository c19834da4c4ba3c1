// ld and sim: the kernels against the plain dynamic-programming references,
// the exact "%7.5f" score text, and both SQL functions through the linked
// library, the extension and ledgrix-run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trace.h"
#include "core/similarity/lcs.h"
#include "core/similarity/levenshtein.h"
#include "sqlfuncs/similarity.h"
#include "tests/support/similarity_reference.h"
#include "tests/support/sql_fixture.h"

// Working memory of the kernels comes from the nothrow array new; a test can
// make it fail to see what the functions do then.
namespace {
// Every test in this program shares this flag. Tests set it only around the calls under test and
// clear it before checking anything, because a flag left on would make every later kernel call
// fail too.
bool failNothrowArrays = false;
}

// This replaces the global nothrow array new. While the flag is set it returns null without
// allocating. Otherwise it forwards to the throwing array new and turns any exception into null,
// as a nothrow form must.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failNothrowArrays) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace ledgrix {
namespace {

using testing::levenshteinFullMatrix;
using testing::levenshteinTwoRows;
using testing::lcsFullMatrix;
using testing::lcsTwoRows;

// ---- worked results ---------------------------------------------------------

struct DistanceCase {
    // Both texts are NUL-terminated. The distance is the expected count of single-byte insertions,
    // deletions and substitutions.
    const char* a;
    const char* b;
    int distance;
};

// Each row pins one rule. For example, kitten to sitting is k→s, e→i, then an inserted g, which
// makes 3.
constexpr DistanceCase kDistanceCases[] = {
    {"", "", 0},
    {"", "abc", 3},
    {"abc", "", 3},
    {"kitten", "sitting", 3},
    {"flaw", "lawn", 2},
    {"abc", "ABC", 3},   // case counts
    {"ab", "ba", 2},     // an exchange of neighbours is two edits
    {"abc", "abc ", 1},  // a trailing blank counts
    {"abc", "abc", 0},
    {"a", "b", 1},
    {"intention", "execution", 5},
};

// The distance does not depend on argument order, so each case is checked both ways round.
TEST(LevenshteinDistance, WorkedResultsBothWaysRound) {
    for (const auto& c : kDistanceCases) {
        EXPECT_EQ(levenshteinDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(levenshteinDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
        // The references must agree with the worked results too, or they
        // would prove nothing below.
        EXPECT_EQ(levenshteinFullMatrix(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // The two references agreeing with each other is not enough; each one is held to the
        // worked value as well.
        EXPECT_EQ(levenshteinTwoRows(c.a, c.b), c.distance) << c.a << " / " << c.b;
    }
}

struct LcsCase {
    const char* a;
    const char* b;
    // The type is long to match what lcsLength and the LCS references return.
    long lcs;
};

// AGGTAB and GXTXAYB share GTAB, which gives 4. abcd and dcba share only one letter in order,
// because the order is reversed. Case counts here too: ABC and abc share nothing.
constexpr LcsCase kLcsCases[] = {
    {"", "", 0},         {"", "abc", 0},      {"abc", "", 0},   {"abc", "abc", 3},
    {"abc", "abd", 2},   {"a", "ab", 1},      {"abc", "abcde", 3},
    {"ABC", "abc", 0},   {"abcd", "dcba", 1}, {"AGGTAB", "GXTXAYB", 4},
};

TEST(LcsLength, WorkedResultsBothWaysRound) {
    for (const auto& c : kLcsCases) {
        EXPECT_EQ(lcsLength(c.a, c.b), c.lcs) << c.a << " / " << c.b;
        EXPECT_EQ(lcsLength(c.b, c.a), c.lcs) << c.b << " / " << c.a;
        EXPECT_EQ(lcsFullMatrix(c.a, c.b), c.lcs) << c.a << " / " << c.b;
        EXPECT_EQ(lcsTwoRows(c.a, c.b), c.lcs) << c.a << " / " << c.b;
    }
}

// ---- agreement with the references --------------------------------------------

std::string printable(std::string_view text) {
    // Each byte becomes two lowercase hex digits, so "a" followed by a NUL prints as 6100. Failure
    // messages then show NULs and unprintable bytes.
    std::string out;
    // There is room for two digits plus the terminating NUL that snprintf writes.
    char hex[4];
    for (const unsigned char c : text) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        out += hex;
    }
    return out;
}

// Random texts over an alphabet of `size` distinct byte values; with
// nulFree the values come from 1..255 only.
class TextMaker {
public:
    // A fixed seed makes every run produce the same texts, so a failing pair reproduces.
    explicit TextMaker(std::uint64_t seed) : random_(seed) {}

    // This gathers the 256 byte values (255 with nulFree), shuffles them and keeps the first size
    // of them. size is expected not to exceed that count.
    std::vector<unsigned char> alphabet(int size, bool nulFree) {
        std::vector<unsigned char> all;
        for (int c = nulFree ? 1 : 0; c < 256; ++c) all.push_back(static_cast<unsigned char>(c));
        std::shuffle(all.begin(), all.end(), random_);
        all.resize(static_cast<std::size_t>(size));
        return all;
    }

    std::string text(std::size_t length, const std::vector<unsigned char>& letters) {
        std::string out(length, '\0');
        // letters must be non-empty, since its size is the modulus.
        for (char& c : out) c = static_cast<char>(letters[random_() % letters.size()]);
        return out;
    }

    // A variant of text: a few substitutions, insertions and deletions, so
    // that prefixes, suffixes and small distances occur.
    std::string variant(std::string text, const std::vector<unsigned char>& letters) {
        // There are zero to seven edits, each one a substitution, insertion or deletion chosen at
        // random.
        const int edits = static_cast<int>(random_() % 8);
        for (int e = 0; e < edits; ++e) {
            const char c = static_cast<char>(letters[random_() % letters.size()]);
            // On an empty text the position is 0. Only an insertion then changes the text;
            // substitution and deletion are skipped.
            const std::size_t at = text.empty() ? 0 : random_() % text.size();
            switch (random_() % 3) {
                case 0:
                    if (!text.empty()) text[at] = c;
                    break;
                case 1:
                    // at is always below the current length, so an insertion never lands after the
                    // last character.
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    if (!text.empty()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
            }
        }
        return text;
    }

    // bound must be nonzero.
    std::size_t below(std::size_t bound) { return random_() % bound; }

private:
    std::mt19937_64 random_;
};

// Lengths around every word boundary up to 300, and a few between.
constexpr std::size_t kEdgeLengths[] = {0,   1,   2,   7,   31,  63,  64,  65,  100, 127,
                                        128, 129, 191, 192, 193, 255, 256, 257, 299, 300};

// The sizes run from 2 values, which gives many repeats and long common subsequences, up to all
// 256 byte values, NUL included.
constexpr int kAlphabetSizes[] = {2, 3, 4, 26, 64, 128, 200, 255, 256};

// The two-row references are taken as the truth. The full-matrix ones are consulted only when
// asked, which keeps most rounds cheaper. An ASSERT failing here returns from this helper, not
// from the calling test.
void expectAgreement(const std::string& a, const std::string& b, bool withFullMatrix) {
    const int distance = levenshteinTwoRows(a, b);
    const long lcs = lcsTwoRows(a, b);
    // The string_view overload is used here, so embedded NULs take part; later tests cover the
    // C-string overload.
    ASSERT_EQ(levenshteinDistance(std::string_view(a), std::string_view(b)), distance)
        << "a=" << printable(a) << " b=" << printable(b);
    ASSERT_EQ(lcsLength(a, b), lcs) << "a=" << printable(a) << " b=" << printable(b);
    if (withFullMatrix) {
        ASSERT_EQ(levenshteinFullMatrix(a, b), distance) << "a=" << printable(a) << " b=" << printable(b);
        ASSERT_EQ(lcsFullMatrix(a, b), lcs) << "a=" << printable(a) << " b=" << printable(b);
    }
}

// Nine alphabets times 20 by 20 lengths gives 3,600 pairs, each checked twice.
TEST(SimilarityKernels, AgreeWithReferencesAtEveryPairOfBoundaryLengths) {
    TextMaker maker(11);
    for (const int size : kAlphabetSizes) {
        const auto letters = maker.alphabet(size, false);
        for (const std::size_t n : kEdgeLengths) {
            for (const std::size_t m : kEdgeLengths) {
                const std::string a = maker.text(n, letters);
                expectAgreement(a, maker.text(m, letters), false);
                // The same lengths with a shared prefix and suffix.
                const std::string shared = maker.text(maker.below(70), letters);
                expectAgreement(shared + a + shared, shared + maker.text(m, letters) + shared, false);
            }
        }
    }
}

TEST(SimilarityKernels, AgreeWithReferencesOnRandomPairsAndVariants) {
    TextMaker maker(29);
    // Even rounds compare independent texts and odd rounds compare a with a variant of it. Every
    // tenth round is even, so the full matrices are checked only on independent pairs.
    for (int round = 0; round < 6000; ++round) {
        // below(9) can pick any entry of kAlphabetSizes, including 256 and so the NUL byte.
        const int size = kAlphabetSizes[maker.below(std::size(kAlphabetSizes))];
        const auto letters = maker.alphabet(size, false);
        const std::string a = maker.text(maker.below(301), letters);
        const std::string b = round % 2 == 0 ? maker.text(maker.below(301), letters) : maker.variant(a, letters);
        expectAgreement(a, b, round % 10 == 0);
    }
}

TEST(SimilarityKernels, NulTerminatedFormsSeeTheTextUpToItsNul) {
    TextMaker maker(5);
    // The alphabet has no NUL, so c_str passes the whole text.
    const auto letters = maker.alphabet(255, true);
    for (int round = 0; round < 500; ++round) {
        const std::string a = maker.text(maker.below(200), letters);
        const std::string b = maker.variant(a, letters);
        ASSERT_EQ(levenshteinDistance(a.c_str(), b.c_str()), levenshteinTwoRows(a, b));
        // A NUL ends the text: what follows it is not compared.
        const std::string cut = a + std::string(1, '\0') + "tail";
        ASSERT_EQ(levenshteinDistance(cut.c_str(), b.c_str()), levenshteinTwoRows(a, b));
    }
}

TEST(SimilarityKernels, LongTextsMatchTheReference) {
    TextMaker maker(3);
    const auto letters = maker.alphabet(26, true);
    const auto bytes = maker.alphabet(256, false);
    // 20,000 bytes is far beyond the 256-byte bound named below, so every call here takes the heap
    // path.
    const std::string a = maker.text(20000, letters);
    const std::string b = maker.text(20000, letters);
    std::string variant = a;
    // This writes 'A' at up to 300 positions; a position may be drawn twice.
    for (int e = 0; e < 300; ++e) variant[maker.below(variant.size())] = 'A';
    const struct {
        const char* name;
        std::string a, b;
    } cases[] = {
        {"independent a-z", a, b},
        {"a-z with 300 substitutions", a, variant},
        {"all byte values", maker.text(20000, bytes), maker.text(20000, bytes)},
        {"long against short", a, maker.text(50, letters)},
        {"long against 100", maker.text(20000, bytes), maker.text(100, bytes)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levenshteinDistance(std::string_view(c.a), std::string_view(c.b)), levenshteinTwoRows(c.a, c.b))
            << c.name;
        EXPECT_EQ(lcsLength(c.a, c.b), lcsTwoRows(c.a, c.b)) << c.name;
    }
}

// With allocation failing, the 300-byte calls must return the sentinels. The 6-byte and 250-byte
// calls stay within 256 bytes and still give real results: 3, and 0, since x and y share nothing.
TEST(SimilarityKernels, WorkingMemoryThatCannotBeHadIsReported) {
    // Up to 256 bytes the kernels need no heap; beyond, one block per call.
    const std::string a(300, 'a'), b(300, 'b');
    failNothrowArrays = true;
    const int distance = levenshteinDistance(std::string_view(a), std::string_view(b));
    const long lcs = lcsLength(a, b);
    const int shortDistance = levenshteinDistance("kitten", "sitting");
    const long mediumLcs = lcsLength(std::string(250, 'x'), std::string(250, 'y'));
    // The flag is cleared before the EXPECTs so that nothing else is made to fail.
    failNothrowArrays = false;
    EXPECT_EQ(distance, kDistanceNoMemory);
    EXPECT_EQ(lcs, kLcsNoMemory);
    EXPECT_EQ(shortDistance, 3);
    EXPECT_EQ(mediumLcs, 0);
}

// ---- the score text -----------------------------------------------------------

std::string score(double value) {
    // formatScore returns the number of characters it wrote, and that count is used as the
    // string's length, so no NUL is needed.
    char text[kScoreTextLength];
    return std::string(text, formatScore(value, text));
}

// The slow exact reference: every decimal digit of the double (glibc prints
// them exactly when asked for enough), rounded at the fifth decimal by hand,
// half up.
std::string exactScore(double value) {
    // 160 bytes holds "0." or "1." plus 120 digits, which is enough for scores between 0 and 1.
    char digits[160];
    std::snprintf(digits, sizeof digits, "%.120f", value);
    std::string text(digits);
    const std::size_t point = text.find('.');
    // For 0.015625 the kept part is "0.01562" and the rest starts with 5, so the carry gives
    // "0.01563". For 0.9999951 the kept part "0.99999" carries through every 9, skips the point,
    // and gives "1.00000".
    std::string kept = text.substr(0, point + 6);
    const std::string rest = text.substr(point + 6);
    // With every digit present, the first dropped digit alone decides half-up rounding.
    if (rest[0] >= '5') {
        // Add one unit in the last kept place, carrying leftwards.
        for (std::size_t i = kept.size(); i-- > 0;) {
            if (kept[i] == '.') continue;
            if (kept[i] == '9') {
                kept[i] = '0';
                continue;
            }
            ++kept[i];
            break;
        }
    }
    return kept;
}

TEST(FormatScore, WorkedScores) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.00000"},
        {1.0, "1.00000"},
        {2.0 / 3.0, "0.66667"},
        {0.75, "0.75000"},
        {0.25, "0.25000"},
        {1.0 / 3.0, "0.33333"},
        {1.0 / 64.0, "0.01563"},   // exact tie: up, where printf gives 0.01562
        {3.0 / 64.0, "0.04688"},   // exact tie: up (printf agrees: 0.046875 rounds to even 8)
        {5.0 / 64.0, "0.07813"},   // exact tie: up, where printf gives 0.07812
        {0.000005, "0.00001"},     // the double lies just above the tie
        {0.999995, "0.99999"},     // the double lies just below the tie
        {0.9999951, "1.00000"},
        {1e-300, "0.00000"},
        {5e-324, "0.00000"},
    };
    // A score that differs from its expected text reports the value that produced it.
    for (const auto& c : cases) EXPECT_EQ(score(c.value), c.text) << c.value;
}

TEST(FormatScore, ExactReferenceAgreesWithPrintfAwayFromTies) {
    // Checks the reference itself against the C library where the library
    // is exact: wherever the two differ, the value is an exact tie.
    for (const double v : {0.123456, 0.5, 0.0000049, 0.999994, 1.0 / 7.0, 0.015625, 0.078125}) {
        char printed[16];
        std::snprintf(printed, sizeof printed, "%7.5f", v);
        const double scaled = v * 100000.0;
        // An exact tie leaves a fraction of exactly 0.5 after scaling by 100,000, as with
        // 0.015625, which scales to 1562.5. There printf may round to even, so only non-ties are
        // compared, and the tie at 0.015625 is checked by itself below.
        const bool tie = scaled - std::floor(scaled) == 0.5;
        if (!tie) {
            EXPECT_EQ(exactScore(v), printed) << v;
        }
    }
    EXPECT_EQ(exactScore(0.015625), "0.01563");
}

TEST(FormatScore, EqualsTheExactReferenceOnEveryScoreOfLengthsUpTo1000) {
    // Texts of lengths up to 1,000 give half = (len1 + len2) / 2 up to 1,000
    // and an LCS length from 0 to half.
    int ties = 0;
    // This covers about 501,500 ratios, each checked against the exact reference.
    for (int half = 1; half <= 1000; ++half) {
        for (int lcs = 0; lcs <= half; ++lcs) {
            const double value = static_cast<double>(lcs) / static_cast<double>(half);
            const std::string expected = exactScore(value);
            ASSERT_EQ(score(value), expected) << lcs << " / " << half;
            char printed[16];
            std::snprintf(printed, sizeof printed, "%7.5f", value);
            // A mismatch with printf can only come from a tie that printf rounded to even.
            if (expected != printed) ++ties;
        }
    }
    EXPECT_GT(ties, 0);  // the tie rule was exercised
}

TEST(FormatScore, EqualsTheExactReferenceOnRandomValues) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 100000; ++n) {
        // Odd rounds scale by 2 to the power of minus 0 to 39, which reaches values far below the
        // fifth decimal.
        const double value = n % 2 == 0 ? unit(random) : std::ldexp(unit(random), -static_cast<int>(random() % 40));
        ASSERT_EQ(score(value), exactScore(value)) << value;
    }
}

// ---- lcsSimilarity and its diagnostic line ----------------------------------------

class TraceCapture {
public:
    // The temporary file is the trace sink for this object's lifetime. The sink is global, so only
    // one capture can be active at a time.
    TraceCapture() : file_(std::tmpfile()) { setTraceSink(file_); }
    ~TraceCapture() {
        // The sink is detached before the file is closed, so it never refers to a closed file.
        setTraceSink(nullptr);
        std::fclose(file_);
    }
    // Flushing and rewinding first lets the whole trace be read back from the start.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, got);
        return out;
    }

private:
    std::FILE* file_;
};

// The score is lcs over (len1 + len2) / 2 in integer division. For a and ab, half is 3 / 2 = 1, so
// 1 / 1 gives 1.0. For abc and abcde, half is 4, so 3 / 4 gives 0.75. A pair with an empty side
// scores 0 and writes no line.
TEST(LcsSimilarity, ScoresLcsOverTheTruncatedHalfAndTracesEachPair) {
    const struct {
        const char* a;
        const char* b;
        double score;
        const char* trace;
    } cases[] = {
        {"abc", "abc", 1.0, "lenLCS is 3 len1 is 3 len2 is 3\n"},
        {"abc", "abd", 2.0 / 3.0, "lenLCS is 2 len1 is 3 len2 is 3\n"},
        {"a", "ab", 1.0, "lenLCS is 1 len1 is 1 len2 is 2\n"},
        {"abc", "abcde", 0.75, "lenLCS is 3 len1 is 3 len2 is 5\n"},
        {"ABC", "abc", 0.0, "lenLCS is 0 len1 is 3 len2 is 3\n"},
        {"abcd", "dcba", 0.25, "lenLCS is 1 len1 is 4 len2 is 4\n"},
        {"", "abc", 0.0, ""},
        {"abc", "", 0.0, ""},
        {"", "", 0.0, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps each case's trace apart.
        TraceCapture capture;
        EXPECT_EQ(lcsSimilarity(c.a, c.b), c.score) << c.a << " / " << c.b;
        EXPECT_EQ(capture.text(), c.trace) << c.a << " / " << c.b;
    }
}

TEST(LcsSimilarity, WritesNothingWhenTracingIsOff) {
    // Only the value is checked here, with no sink set.
    setTraceSink(nullptr);
    EXPECT_EQ(lcsSimilarity("abc", "abd"), 2.0 / 3.0);
}

TEST(LcsSimilarity, IsSymmetricAndAtMostOne) {
    TextMaker maker(41);
    // Four nul-free values give long common subsequences, so scores near 1 occur.
    const auto letters = maker.alphabet(4, true);
    for (int round = 0; round < 2000; ++round) {
        const std::string a = maker.text(maker.below(150), letters);
        const std::string b = maker.variant(a, letters);
        const double forward = lcsSimilarity(a.c_str(), b.c_str());
        EXPECT_EQ(forward, lcsSimilarity(b.c_str(), a.c_str()));
        EXPECT_LE(forward, 1.0);
        if (!a.empty() && !b.empty()) {
            // The score is checked against the reference formula using the same integer-division
            // half.
            EXPECT_EQ(forward, static_cast<double>(lcsTwoRows(a, b)) / static_cast<double>((a.size() + b.size()) / 2));
        }
    }
}

// ---- the SQL functions, linked and as the extension ------------------------------

class SimilaritySql : public ::testing::TestWithParam<testing::Library> {
protected:
    // Each test gets a fresh database for the library named by its parameter.
    testing::SqlFixture db{GetParam()};
};

TEST_P(SimilaritySql, LdGivesTheWorkedDistancesAsIntegers) {
    const struct {
        const char* sql;
        const char* value;
    } cases[] = {
        {"SELECT ld('', '')", "0"},
        {"SELECT ld('', 'abc')", "3"},
        {"SELECT ld('abc', '')", "3"},
        {"SELECT ld('kitten', 'sitting')", "3"},
        {"SELECT ld('sitting', 'kitten')", "3"},
        {"SELECT ld('flaw', 'lawn')", "2"},
        {"SELECT ld('abc', 'ABC')", "3"},
        {"SELECT ld('ab', 'ba')", "2"},
        {"SELECT ld('abc', 'abc ')", "1"},
        {"SELECT typeof(ld('kitten', 'sitting'))", "integer"},
        // Numbers are compared as their text: "1.5" against "1.25".
        {"SELECT ld(1.5, 1.25)", "1"},
        {"SELECT ld(10, 1e3)", "2"},
        {"SELECT ld(123, 124)", "1"},
    };
    // ld returns the distance as an integer; the typeof case checks this.
    for (const auto& c : cases) EXPECT_EQ(db.value(c.sql), c.value) << c.sql;
}

// Only the x is shared, so the LCS is 1. Half is (65 + 64) / 2 = 64, giving exactly 0.015625, a
// tie that must round up to 0.01563 in both orders.
TEST_P(SimilaritySql, SimGivesTheWorkedScoresAsSevenCharacterText) {
    // 65 and 64 bytes with the single byte x in common: 1 / 64 = 0.015625.
    std::string sixtyFive(65, 'a');
    sixtyFive.front() = 'x';
    std::string sixtyFour(64, 'b');
    sixtyFour.back() = 'x';
    const struct {
        std::string sql;
        const char* value;
    } cases[] = {
        {"SELECT sim('abc', 'abc')", "1.00000"},
        {"SELECT sim('', 'abc')", "0.00000"},
        {"SELECT sim('abc', '')", "0.00000"},
        {"SELECT sim('', '')", "0.00000"},
        {"SELECT sim('abc', 'abd')", "0.66667"},
        {"SELECT sim('a', 'ab')", "1.00000"},
        {"SELECT sim('abc', 'abcde')", "0.75000"},
        {"SELECT sim('ABC', 'abc')", "0.00000"},
        {"SELECT sim('abcd', 'dcba')", "0.25000"},
        {"SELECT sim('" + sixtyFive + "', '" + sixtyFour + "')", "0.01563"},
        {"SELECT sim('" + sixtyFour + "', '" + sixtyFive + "')", "0.01563"},
        {"SELECT typeof(sim('abc', 'abd'))", "text"},
        {"SELECT length(sim('abc', 'abd'))", "7"},
    };
    // sim returns text; the last two cases check its type and its seven-character length.
    for (const auto& c : cases) EXPECT_EQ(db.value(c.sql), c.value) << c.sql;
}

// The fixture reports a failed statement as "ERROR: " followed by the message. A wrong argument
// count is rejected before the function runs.
TEST_P(SimilaritySql, NullArgumentsStopTheStatementWithTheMessage) {
    const struct {
        const char* sql;
        const char* value;
    } cases[] = {
        {"SELECT ld(NULL, 'abc')", "ERROR: LD requires 2 non-null numeric parameters"},
        {"SELECT ld('abc', NULL)", "ERROR: LD requires 2 non-null numeric parameters"},
        {"SELECT ld(NULL, NULL)", "ERROR: LD requires 2 non-null numeric parameters"},
        {"SELECT sim(NULL, 'abc')", "ERROR: sim requires 2 non-null numeric parameters"},
        {"SELECT sim('abc', NULL)", "ERROR: sim requires 2 non-null numeric parameters"},
        {"SELECT ld('abc')", "ERROR: wrong number of arguments to function ld()"},
        {"SELECT sim('a', 'b', 'c')", "ERROR: wrong number of arguments to function sim()"},
    };
    for (const auto& c : cases) EXPECT_EQ(db.value(c.sql), c.value) << c.sql;
}

// Texts are bound with their explicit lengths and copied, because of SQLITE_TRANSIENT. Each
// expected row is built from the references in the same tab-joined form that rows returns.
TEST_P(SimilaritySql, AgreesWithTheReferencesOnStoredPairsOfAnyNulFreeBytes) {
    db.exec("CREATE TABLE pairs(a TEXT, b TEXT)");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "INSERT INTO pairs VALUES(?1, ?2)", -1, &insert, nullptr), SQLITE_OK);
    TextMaker maker(23);
    std::vector<std::string> expected;
    for (int round = 0; round < 400; ++round) {
        const auto letters = maker.alphabet(kAlphabetSizes[maker.below(8)], true);  // up to 255: no NUL
        const std::string a = maker.text(maker.below(301), letters);
        const std::string b = round % 2 == 0 ? maker.text(maker.below(301), letters) : maker.variant(a, letters);
        sqlite3_bind_text(insert, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Resetting lets the one prepared insert be reused for every round.
        sqlite3_reset(insert);
        std::string line = std::to_string(levenshteinTwoRows(a, b)) + "\t";
        // A pair with an empty side gets 0.00000, matching sim.
        if (a.empty() || b.empty()) {
            line += "0.00000";
        } else {
            line += exactScore(static_cast<double>(lcsTwoRows(a, b)) / static_cast<double>((a.size() + b.size()) / 2));
        }
        expected.push_back(line);
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(db.rows("SELECT ld(a, b), sim(a, b) FROM pairs ORDER BY rowid"), expected);
}

// The suite runs once per library in kBothLibraries, with each instance named by libraryName.
INSTANTIATE_TEST_SUITE_P(BothLibraries, SimilaritySql, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

// 300 against 290 bytes is past the no-heap bound, so both functions need the allocator. Once the
// flag is cleared, the same query succeeds with 290 substitutions plus 10 insertions, which makes
// 300.
TEST(SimilaritySqlMemory, AFailedAllocationFailsTheStatement) {
    testing::SqlFixture db(testing::Library::Linked);
    const std::string a(300, 'a'), b(290, 'b');
    failNothrowArrays = true;
    const std::string distance = db.value("SELECT ld('" + a + "', '" + b + "')");
    const std::string similarity = db.value("SELECT sim('" + a + "', '" + b + "')");
    failNothrowArrays = false;
    EXPECT_EQ(distance, "ERROR: out of memory");
    EXPECT_EQ(similarity, "ERROR: out of memory");
    EXPECT_EQ(db.value("SELECT ld('" + a + "', '" + b + "')"), "300");
}

// ---- ledgrix-run ------------------------------------------------------------------

TEST(SimilarityCli, ReportsTheWorkedResults) {
    // The report is tab-separated, with a header row built from the aliases.
    const auto run = testing::runCli(
        "SELECT ld('kitten', 'sitting') AS k, ld('flaw', 'lawn') AS f, ld('', 'abc') AS e,"
        " ld('ab', 'ba') AS x, sim('abc', 'abd') AS s, sim('a', 'ab') AS t, sim('', 'abc') AS u,"
        " sim('abcd', 'dcba') AS v;");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.report, "k\tf\te\tx\ts\tt\tu\tv\n3\t2\t3\t2\t0.66667\t1.00000\t0.00000\t0.25000\n");
    // The trace goes only to standard output, and only when --trace is given.
    EXPECT_EQ(run.stdoutText, "");  // no trace without --trace
}

TEST(SimilarityCli, TraceCarriesOneLinePerNonEmptyPair) {
    // sim('', 'x') writes no line. The two lines from the non-empty pairs appear together in
    // statement order, and no len2 of 1 appears anywhere.
    const auto run = testing::runCli("SELECT sim('abc', 'abcde'), sim('', 'x'), sim('ABC', 'abc');", "test.db",
                                     "--trace");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.stdoutText.find("lenLCS is 3 len1 is 3 len2 is 5\nlenLCS is 0 len1 is 3 len2 is 3\n"),
              std::string::npos)
        << run.stdoutText;
    EXPECT_EQ(run.stdoutText.find("len2 is 1\n"), std::string::npos) << run.stdoutText;
}

TEST(SimilarityCli, NullStopsTheRunWithTheMessage) {
    // A statement that stops with an error makes the runner exit with 6.
    const auto run = testing::runCli("SELECT ld(NULL, 'x');");
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_NE(run.errors.find("LD requires 2 non-null numeric parameters"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace ledgrix
