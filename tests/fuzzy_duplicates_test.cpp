// The fuzzy-duplicate family: the bounded distance kernel and the
// filter-and-verify join against plain references, similar_pairs against the
// brute-force self-join with ld and sim, its errors and its interruption,
// ld_within against ld, normalize_name as a table of cases, the generated
// vendor names, and the sample ledger's example.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/similarity/bounded_levenshtein.h"
#include "core/similarity/levenshtein.h"
#include "core/similarity/normalize_name.h"
#include "core/similarity/pass_join.h"
#include "tests/support/similarity_reference.h"
#include "tests/support/sql_fixture.h"
#include "tests/support/vendor_names.h"

namespace ledgrix {
namespace {

using testing::levenshteinTwoRows;

// ---- random texts ------------------------------------------------------------

class Texts {
public:
    // The engine is std::mt19937_64, whose output for a given seed is fixed by the C++ standard,
    // so each test that seeds its own Texts gets the same texts on every platform and every run.
    explicit Texts(std::uint64_t seed) : random_(seed) {}

    // Reduces the 64-bit draw modulo bound, giving a value in [0, bound). The bound must be at
    // least 1; every caller passes a non-empty size or a count plus one.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    // An alphabet of `size` letters: from 'a' on for small sizes, any byte
    // but NUL beyond 26.
    static std::string alphabet(int size) {
        std::string letters;
        // For size 200, the letter for c is 1 + c*254/200: c = 0 gives 1, c = 1 gives 2, c = 199
        // gives 253. The step is above 1, so letters stay distinct and never reach NUL. Values
        // above 127 wrap to negative chars where char is signed, but the bytes are still the
        // intended ones.
        for (int c = 0; c < size; ++c) letters += static_cast<char>(size <= 26 ? 'a' + c : 1 + c * 254 / size);
        return letters;
    }

    std::string text(std::size_t length, const std::string& letters) {
        // Every byte is then overwritten, so the fill character never shows. A length of 0 gives
        // an empty text.
        std::string out(length, ' ');
        for (char& c : out) c = letters[below(letters.size())];
        return out;
    }

    // Up to maxEdits substitutions, insertions and deletions of text.
    std::string variant(std::string text, const std::string& letters, int maxEdits) {
        // The number of edits is drawn from 0 to maxEdits inclusive. A variant can therefore be an
        // exact copy, and its distance from the source is at most maxEdits.
        const int edits = static_cast<int>(below(static_cast<std::size_t>(maxEdits) + 1));
        for (int e = 0; e < edits; ++e) {
            const char c = letters[below(letters.size())];
            // The position is below the current size, so an insertion goes before an existing
            // byte, or at 0 when the text is empty. A substitution or deletion on an empty text is
            // skipped, and that edit is used up.
            const std::size_t at = text.empty() ? 0 : below(text.size());
            switch (below(3)) {
                // The new letter may equal the old one, so a substitution can leave the text
                // unchanged.
                case 0: if (!text.empty()) text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: if (!text.empty()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
        }
        // Edits apply one after another to the growing or shrinking text, so a later edit can undo
        // an earlier one; the result is only bounded by the edit count.
        return text;
    }

    // A set of texts with lengths mostly up to maxLength, half of them
    // variants (or exact copies) of earlier ones.
    std::vector<std::string> family(std::size_t count, const std::string& letters, std::size_t maxLength) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < count; ++i) {
            // Each text after the first has an even chance of being a variant of any earlier text,
            // including an earlier variant. Clusters of near texts therefore form, and a cluster
            // can drift beyond 4 edits from its first member.
            if (!out.empty() && below(2) == 0) {
                out.push_back(variant(out[below(out.size())], letters, 4));
            } else {
                // A fresh text has a length drawn uniformly from 0 to maxLength, so empty texts
                // occur.
                out.push_back(text(below(maxLength + 1), letters));
            }
        }
        return out;
    }

private:
    // One engine serves every method. Adding or reordering a call in a test changes every text
    // drawn after it.
    std::mt19937_64 random_;
};

// ---- levenshteinWithin ---------------------------------------------------------

void expectWithin(const std::string& a, const std::string& b, int k) {
    // The reference is the plain two-row distance. Above k the kernel's answer is clamped to k +
    // 1: kitten/sitting has distance 3, so k = 2 expects 3 and k = 5 expects 3.
    const int distance = levenshteinTwoRows(a, b);
    const int expected = distance <= k ? distance : k + 1;
    ASSERT_EQ(levenshteinWithin(a, b, k), expected) << "k=" << k << " a=" << a << " b=" << b;
    // The swapped call checks that the result does not depend on which text is taken as the
    // pattern.
    ASSERT_EQ(levenshteinWithin(b, a, k), expected) << "k=" << k << " b=" << b << " a=" << a;
}

TEST(LevenshteinWithin, WorkedResults) {
    EXPECT_EQ(levenshteinWithin("kitten", "sitting", 3), 3);
    // Distance 3 with k = 2: the clamp gives k + 1 = 3, which here is also the true distance.
    EXPECT_EQ(levenshteinWithin("kitten", "sitting", 2), 3);  // more than k: k + 1
    EXPECT_EQ(levenshteinWithin("", "", 0), 0);
    EXPECT_EQ(levenshteinWithin("", "abc", 3), 3);
    // Three insertions: k = 2 gives k + 1 = 3.
    EXPECT_EQ(levenshteinWithin("", "abc", 2), 3);
    // A swap of adjacent letters costs two edits in plain Levenshtein, which is k + 1 for k = 1.
    EXPECT_EQ(levenshteinWithin("ab", "ba", 1), 2);
    EXPECT_EQ(levenshteinWithin("abc", "abc", 0), 0);
    EXPECT_EQ(levenshteinWithin("abc", "abd", 0), 1);
}

// Five alphabets times 1500 rounds gives 7500 pairs, each with a bound drawn from 0 to 10.
TEST(LevenshteinWithin, AgreesWithTheReferenceForEveryBoundUpToTen) {
    Texts maker(3);
    for (const int size : {1, 2, 4, 26, 200}) {
        const std::string letters = Texts::alphabet(size);
        for (int round = 0; round < 1500; ++round) {
            // One length in four is drawn up to 299, the rest up to 69, so both short and
            // multi-word texts appear.
            const std::size_t length = maker.below(4) == 0 ? maker.below(300) : maker.below(70);
            const std::string a = maker.text(length, letters);
            // One b in three is unrelated to a. The rest get up to 12 edits, so with k at most 10
            // both the within-bound and the beyond-bound results occur.
            const std::string b = maker.below(3) == 0 ? maker.text(maker.below(70), letters)
                                                      : maker.variant(a, letters, 12);
            expectWithin(a, b, static_cast<int>(maker.below(11)));
        }
    }
}

TEST(LevenshteinWithin, AgreesAtWordBoundariesAndBeyondTheOneWordBand) {
    Texts maker(5);
    const std::string letters = Texts::alphabet(3);
    // The lengths sit just below, at and just above multiples of 64, and 400 runs well past them.
    for (const std::size_t length : {63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 400u}) {
        // The bounds include values around 64 and above it, where the band of diagonals no longer
        // fits one word.
        for (const int k : {0, 1, 2, 5, 10, 62, 63, 64, 70}) {
            const std::string a = maker.text(length, letters);
            // With up to k + 2 edits, the distance lands on either side of k.
            expectWithin(a, maker.variant(a, letters, k + 2), k);
            // Shared prefix and suffix around a changed middle.
            expectWithin("xyz" + a + "zyx", "xyz" + maker.variant(a, letters, 3) + "zyx", k);
        }
    }
}

TEST(LevenshteinWithin, AgreesWhenTheTextsHoldEveryByteValue) {
    // NUL and the bytes at both ends of the range, which the kernel would
    // otherwise use around the pattern, in the texts themselves.
    Texts maker(7);
    // The explicit length 6 is needed: built from the literal alone, the string would stop at its
    // first byte, NUL, and be empty.
    const std::string letters("\x00\xff\x01\xfe\x02\x03", 6);
    std::string every;
    // All 256 byte values, NUL included, are available as letters.
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    for (int round = 0; round < 3000; ++round) {
        // Even rounds use the six extreme bytes, so they recur often. Odd rounds draw from every
        // byte value.
        const std::string& alphabet = round % 2 == 0 ? letters : every;
        // Every tenth round allows lengths up to 299; the others stay under 60.
        const std::string a = maker.text(maker.below(round % 10 == 0 ? 300 : 60), alphabet);
        expectWithin(a, maker.variant(a, alphabet, 9), static_cast<int>(maker.below(9)));
    }
}

TEST(LevenshteinWithin, AgreesWithEditsAtTheEndsOfShortAndLongTexts) {
    // Texts that begin or end one another, edits on the first and last bytes
    // (where the diagonals meet the matrix's edges), texts of fewer than 8
    // bytes and around the lengths where the kernel changes its method, with
    // NUL among the letters.
    Texts maker(11);
    // The length 3 keeps the trailing NUL as a third letter.
    const std::string letters("ab\0", 3);
    // Makes one edit on the first byte, or on the last when atEnd is set: a substitution, an
    // insertion of 'b' before the start or after the end, or a deletion.
    const auto edited = [&](std::string text, bool atEnd) {
        // On an empty text the index is 0, and the substitution and deletion cases then do
        // nothing.
        const std::size_t at = atEnd && !text.empty() ? text.size() - 1 : 0;
        switch (maker.below(3)) {
            case 0: if (!text.empty()) text[at] = letters[maker.below(3)]; break;
            // The insertion point is the size itself when atEnd is set, so this is the only edit
            // here that appends after the last byte.
            case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(atEnd ? text.size() : 0), 'b'); break;
            default: if (!text.empty()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
        return text;
    };
    // The lengths run 0 to 19 one by one, then 20, 27, and so on up to 139: 20 + 7*17 = 139, and
    // the next step, 146, passes 140.
    for (std::size_t length = 0; length <= 140; length += length < 20 ? 1 : 7) {
        for (int k = 0; k <= 9; ++k) {
            const std::string a = maker.text(length, letters);
            // The tail is 0 to k + 1 bytes long. Since a prefix or suffix match costs exactly the
            // tail's length, a + tail is sometimes within k and sometimes exactly k + 1 away.
            const std::string tail = maker.text(maker.below(static_cast<std::size_t>(k) + 2), letters);
            expectWithin(a, a, k);
            expectWithin(a, a + tail, k);   // a begins the other
            expectWithin(a, tail + a, k);   // a ends the other
            expectWithin(a, edited(a, false), k);
            expectWithin(a, edited(a, true), k);
            expectWithin(a, edited(edited(a, false), true), k);
            // Edits at both ends wrap a random variant, so the changes reach the matrix edges and
            // the middle at once.
            expectWithin(a, edited(maker.variant(edited(a, true), letters, k), false), k);
        }
    }
}

// ---- pairsWithinDistance -------------------------------------------------------

// Every pair compared; the plain two-row distance for small sets, the
// kernel of ld (checked against it in similarity_test) for large ones.
std::vector<NearPair> bruteForcePairs(const std::vector<std::string>& texts, int k) {
    // The two-row reference is quadratic per pair. Above 200 texts the faster ld kernel takes over
    // so the large tests stay quick.
    const bool small = texts.size() <= 200;
    std::vector<NearPair> pairs;
    // The loops emit pairs in ascending i, then ascending j. The tests compare vectors with
    // operator==, so the join must give its pairs in this same order.
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        for (std::uint32_t j = i + 1; j < texts.size(); ++j) {
            // A pair is kept when its distance is at most k; k = 0 keeps only equal texts.
            const int distance = small ? levenshteinTwoRows(texts[i], texts[j])
                                       : levenshteinDistance(std::string_view(texts[i]), std::string_view(texts[j]));
            if (distance <= k) pairs.push_back({i, j});
        }
    }
    return pairs;
}

// The views point into texts, which the caller keeps alive through the call.
std::vector<NearPair> joined(const std::vector<std::string>& texts, int k, unsigned threads) {
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<NearPair> pairs;
    JoinControl control;
    control.threads = threads;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void, and this one returns the pairs.
    EXPECT_EQ(pairsWithinDistance(views, k, control, pairs), JoinOutcome::Complete);
    return pairs;
}

TEST(PassJoin, FindsExactlyThePairsOfTheBruteForceJoin) {
    Texts maker(17);
    for (const int size : {1, 2, 3, 4, 26, 200}) {
        const std::string letters = Texts::alphabet(size);
        for (int round = 0; round < 24; ++round) {
            // Round 0 (and every sixth) allows lengths up to 200, other even rounds up to 40, odd
            // rounds up to 8. Long texts with many segments and short texts with empty ones are
            // both tried.
            const std::size_t maxLength = round % 6 == 0 ? 200 : round % 2 == 0 ? 40 : 8;
            // Sets of 1 to 80 texts. A single text must give no pairs at all.
            const auto texts = maker.family(1 + maker.below(80), letters, maxLength);
            const int k = static_cast<int>(maker.below(5));
            ASSERT_EQ(joined(texts, k, 1), bruteForcePairs(texts, k)) << "alphabet " << size << " k " << k;
        }
    }
}

TEST(PassJoin, EdgesOfThePartitionFilter) {
    // Texts shorter than k + 1 (empty segments), k = 0, duplicates, and
    // texts beyond 64 and 128 bytes.
    Texts maker(23);
    const std::string letters = Texts::alphabet(2);
    // The list holds three empty texts and two "a"s, so duplicates must pair with each other.
    // Bounds up to 6 exceed every length here.
    std::vector<std::string> shortOnes = {"", "", "a", "b", "ab", "ba", "aa", "abb", "bab", "abba", "a", ""};
    for (const int k : {0, 1, 2, 3, 4, 6}) {
        EXPECT_EQ(joined(shortOnes, k, 1), bruteForcePairs(shortOnes, k)) << "k " << k;
    }
    std::vector<std::string> longOnes;
    // Eight base lengths, each with four variants of up to 4 edits, gives 40 texts, half of them
    // longer than 64 bytes.
    for (const std::size_t length : {63u, 64u, 65u, 127u, 128u, 129u, 130u, 300u}) {
        const std::string base = maker.text(length, letters);
        longOnes.push_back(base);
        for (int v = 0; v < 4; ++v) longOnes.push_back(maker.variant(base, letters, 4));
    }
    for (const int k : {0, 1, 2, 3}) {
        EXPECT_EQ(joined(longOnes, k, 1), bruteForcePairs(longOnes, k)) << "k " << k;
    }
}

TEST(PassJoin, TwoThreadsGiveTheSameResult) {
    // Enough texts of one length that the work is shared out.
    Texts maker(31);
    const std::string letters = Texts::alphabet(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 2500; ++i) {
        // Every third text after the first is a variant of an earlier one with up to 2 edits. The
        // rest are fresh texts of 6 or 7 letters, so nearly all texts fall in two lengths.
        texts.push_back(i > 0 && i % 3 == 0 ? maker.variant(texts[maker.below(texts.size())], letters, 2)
                                            : maker.text(6 + maker.below(2), letters));
    }
    for (const int k : {0, 1, 2}) {
        // The one-thread result serves as the reference for the two-thread run. It is also checked
        // against brute force, which for 2500 texts uses the ld kernel.
        const auto one = joined(texts, k, 1);
        EXPECT_EQ(joined(texts, k, 2), one) << "k " << k;
        EXPECT_EQ(one, bruteForcePairs(texts, k)) << "k " << k;
    }
}

TEST(PassJoin, StopsWhenAsked) {
    Texts maker(37);
    // 20000 short texts over two letters hold a great many pairs within 3 edits, so the join is
    // still running when the check says stop.
    const auto texts = maker.family(20000, Texts::alphabet(2), 10);
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    // Says stop at its second question.
    struct SecondTime final : StopCheck {
        int asked = 0;
        // The counter goes up on every question, and the answer is true from the second question
        // on.
        bool stopRequested() override { return ++asked >= 2; }
    };
    for (const unsigned threads : {1u, 2u}) {
        SecondTime check;
        JoinControl control;
        control.threads = threads;
        control.stop = &check;
        std::vector<NearPair> pairs;
        EXPECT_EQ(pairsWithinDistance(views, 3, control, pairs), JoinOutcome::Stopped);
        // Exactly two questions, with one thread or two: once told to stop, the join asks no more.
        EXPECT_EQ(check.asked, 2);
    }
}

TEST(PassJoin, EndsWhenThePairsPassTheCap) {
    // 300 equal texts: 44,850 pairs, every one within 0 edits.
    const std::vector<std::string> texts(300, "same");
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    for (const unsigned threads : {1u, 2u}) {
        // A cap equal to the pair count still completes and one below it fails, so the cap allows
        // exactly maxPairs pairs. A cap of 1 fails at once.
        for (const auto& [cap, outcome] : {std::pair{std::size_t{44850}, JoinOutcome::Complete},
                                           std::pair{std::size_t{44849}, JoinOutcome::TooManyPairs},
                                           std::pair{std::size_t{1}, JoinOutcome::TooManyPairs}}) {
            JoinControl control;
            control.threads = threads;
            control.maxPairs = cap;
            std::vector<NearPair> pairs;
            EXPECT_EQ(pairsWithinDistance(views, 0, control, pairs), outcome) << cap;
            if (outcome == JoinOutcome::Complete) {
                EXPECT_EQ(pairs.size(), 44850u);
            }
        }
    }
}

// ---- similar_pairs against the self-join ----------------------------------------

class SimilarPairs : public testing::LibraryTest {
protected:
    // q(id, t, k) with untyped columns, so that comparisons see the values
    // as they are.
    void makeTable() { sql.exec("DROP TABLE IF EXISTS q; CREATE TABLE q(id, t, k)"); }

    // The id and block are pasted in as SQL expressions, so a test can give them any type. The
    // text is bound as TEXT, and SQLITE_TRANSIENT makes SQLite copy it before the call returns.
    void insert(const std::string& idSql, const std::string& text, const std::string& blockSql) {
        sqlite3_stmt* statement = nullptr;
        const std::string insert = "INSERT INTO q VALUES(" + idSql + ", ?1, " + blockSql + ")";
        ASSERT_EQ(sqlite3_prepare_v2(sql.db(), insert.c_str(), -1, &statement, nullptr), SQLITE_OK) << insert;
        sqlite3_bind_text(statement, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    // The rows of the self-join that similar_pairs must reproduce.
    std::vector<std::string> selfJoin(int d, bool withBlock, const std::string& minimum = "") {
        // Without a block, the self-join reports NULL in the block column, as similar_pairs is
        // expected to for a two-column query.
        const std::string block = withBlock ? "a.k" : "NULL";
        // The MATERIALIZED CTE drops rows whose id or text is NULL (and block, when blocked). a.id
        // < b.id lists each unordered pair once and never pairs equal ids. The ORDER BY gives the
        // order similar_pairs must emit. sim is cast to REAL so both sides print the same way.
        return sql.rows(
            "WITH r AS MATERIALIZED (SELECT id, t, k FROM q WHERE id IS NOT NULL AND t IS NOT NULL" +
            std::string(withBlock ? " AND k IS NOT NULL" : "") +
            ") SELECT a.id, a.t, b.id, b.t, ld(a.t, b.t), CAST(sim(a.t, b.t) AS REAL), " + block +
            " FROM r a JOIN r b ON a.id < b.id" + (withBlock ? " AND a.k = b.k" : "") +
            " WHERE ld(a.t, b.t) <= " + std::to_string(d) +
            (minimum.empty() ? "" : " AND CAST(sim(a.t, b.t) AS REAL) >= " + minimum) + " ORDER BY " +
            (withBlock ? "a.k, " : "") + "a.id, b.id");
    }

    std::vector<std::string> similarPairs(int d, bool withBlock, const std::string& minimum = "") {
        // The query is a quoted literal inside the call. min_similarity is passed only when a
        // minimum is given, to exercise the two-argument form as well.
        return sql.rows(std::string("SELECT * FROM similar_pairs('SELECT id, t") + (withBlock ? ", k" : "") +
                        " FROM q', " + std::to_string(d) + (minimum.empty() ? "" : ", " + minimum) + ")");
    }
};

// Every TEST_P of this fixture runs once for each library in kBothLibraries, named by libraryName.
INSTANTIATE_TEST_SUITE_P(BothLibraries, SimilarPairs, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

TEST_P(SimilarPairs, EqualsTheSelfJoinOnGeneratedNames) {
    makeTable();
    // One transaction around the 1200 inserts avoids a commit per row.
    sql.exec("BEGIN");
    const auto names = testing::vendorNames(1200, 7);
    // Ids 1 to 1200 follow the order of the names, with no block key.
    for (std::size_t i = 0; i < names.size(); ++i) insert(std::to_string(i + 1), names[i].name, "NULL");
    sql.exec("COMMIT");
    for (const int d : {1, 2, 3}) {
        const auto expected = selfJoin(d, false);
        // Guards against an empty comparison: the self-join itself must find more than 20 pairs.
        ASSERT_GT(expected.size(), 20u) << "the generated names hold planted near duplicates";
        EXPECT_EQ(similarPairs(d, false), expected) << "max_distance " << d;
    }
}

TEST_P(SimilarPairs, EqualsTheSelfJoinOnRandomTextsWithBlocks) {
    Texts maker(41);
    for (const int size : {2, 4, 26, 200}) {
        const std::string letters = Texts::alphabet(size);
        makeTable();
        sql.exec("BEGIN");
        // Each alphabet gets either all-short texts (up to 12) or long ones (up to 200), 300 texts
        // either way.
        const auto texts = maker.family(300, letters, maker.below(2) == 0 ? 12 : 200);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Ids count down from 1000 while rows go in, so the output order must come from the
            // ids, not the order of insertion. Blocks are 0, 1 or 2.
            insert(std::to_string(1000 - static_cast<int>(i)), texts[i], std::to_string(maker.below(3)));
        }
        sql.exec("COMMIT");
        for (const int d : {0, 1, 2, 4}) {
            EXPECT_EQ(similarPairs(d, true), selfJoin(d, true)) << "alphabet " << size << " d " << d;
            EXPECT_EQ(similarPairs(d, false), selfJoin(d, false)) << "alphabet " << size << " d " << d;
        }
        // A three-argument call: distance 3 in blocks, keeping only pairs with similarity at least
        // 0.75.
        EXPECT_EQ(similarPairs(3, true, "0.75"), selfJoin(3, true, "0.75")) << "alphabet " << size;
    }
}

TEST_P(SimilarPairs, EqualsTheSelfJoinOnValuesOfEveryType) {
    // Ids, texts and blocks of mixed types: numbers compare with numbers
    // (an INTEGER and a REAL exactly), then text, then BLOB; REAL and INTEGER
    // texts are compared as ld sees them; NULL ids, texts and blocks take no
    // part; a text ends at its first NUL for the distance.
    makeTable();
    // Block 1.0 equals block 1, but the text '1' is a different block.
    sql.exec(
        "INSERT INTO q VALUES"
        " (1, 'abcd', 1), (2.5, 'abce', 1), ('x', 'abde', 1), (x'00', 'bbcd', 1.0), (-7, 'abcd', '1'),"
        " ('y', 'abcd', '1'), (3, 1.5, 2), (4, 1.25, 2), (5, 15, 2), (6, 150, 2), (7, 1e300, 2),"
        " (8, 1.0e300, 2), (9, CAST(x'6162006364' AS TEXT), 3), (10, 'ab', 3), (11, x'616263', 3),"
        " (12, 'abd', 3), (NULL, 'abcd', 1), (13, NULL, 1), (14, 'abcd', NULL), (15, '', 4), (16, '', 4),"
        " (17, 'a', 4), (9223372036854775807, 'abcd', 1), (9.3e18, 'abce', 1), (-0.5, 'abcf', 1)");
    for (const int d : {0, 1, 2, 3}) {
        const auto expected = selfJoin(d, true);
        EXPECT_EQ(similarPairs(d, true), expected) << "d " << d;
        EXPECT_EQ(similarPairs(d, false), selfJoin(d, false)) << "d " << d;
    }
    // At d = 0 with blocks, only equal texts in equal blocks pair. In block 1: ids 1 and
    // 9223372036854775807 (both 'abcd'), and 2.5 and 9.3e18 ('abce'). In block 2, 1e300 equals
    // 1.0e300. In block 3, id 9's text ends at its NUL and reads 'ab'. In block 4, the two empty
    // texts pair. The text block '1' sorts after every numeric block, and -7 sorts before 'y'.
    EXPECT_EQ(sql.rows("SELECT id1, id2, distance, block FROM similar_pairs('SELECT id, t, k FROM q', 0)"),
              (std::vector<std::string>{"1\t9223372036854775807\t0\t1", "2.5\t9.3e+18\t0\t1", "7\t8\t0\t2",
                                        "9\t10\t0\t3", "15\t16\t0\t4", "-7\ty\t0\t1"}));
}

TEST_P(SimilarPairs, RowsOfEqualIdsAreNeverPaired) {
    makeTable();
    // Ids 1, 1 and 1.0 are equal and never pair, nor do the two 2s. Each of the three id-1 rows
    // pairs with each of the two id-2 rows, all within one edit: 3*2 = 6.
    sql.exec("INSERT INTO q VALUES (1, 'abc', 0), (1, 'abc', 0), (1.0, 'abd', 0), (2, 'abc', 0), (2, 'abe', 0)");
    auto expected = selfJoin(1, true);
    auto got = similarPairs(1, true);
    // Both sides are sorted, because among rows of equal ids neither the self-join's ORDER BY nor
    // similar_pairs fixes the order.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), 6u);
}

TEST_P(SimilarPairs, ColumnsAndOrder) {
    makeTable();
    sql.exec("INSERT INTO q VALUES (3, 'Northwind Traders', 'b'), (1, 'Northwind Trader', 'b'),"
             " (2, 'Nortwind Traders', 'a'), (4, 'Northwind Trades', 'a'), (5, 'Eastgate Hotels', 'a')");
    // Block 'a' comes before block 'b', and within a pair the smaller id is id1. Id 5 is more than
    // 2 edits from everything.
    EXPECT_EQ(sql.rows("SELECT id1, text1, id2, text2, distance, similarity, block"
                       " FROM similar_pairs('SELECT id, t, k FROM q', 2)"),
              (std::vector<std::string>{"2\tNortwind Traders\t4\tNorthwind Trades\t2\t0.9375\ta",
                                        "1\tNorthwind Trader\t3\tNorthwind Traders\t1\t1\tb"}));
    // Without a block all five rows are compared. At distance 1, min_similarity 1.0 keeps three
    // pairs and drops the one-edit pair 1-4 shown below.
    EXPECT_EQ(sql.rows("SELECT id1, id2, similarity FROM similar_pairs('SELECT id, t FROM q', 1, 1.0)"),
              (std::vector<std::string>{"1\t3\t1", "2\t3\t1", "3\t4\t1"}));
    // A query that returns no rows gives zero pairs, not an error.
    EXPECT_EQ(sql.value("SELECT count(*) FROM similar_pairs('SELECT id, t FROM q WHERE 0', 5)"), "0");
    // Arguments may come from another table of the same query.
    sql.exec("CREATE TABLE runs(query, d); INSERT INTO runs VALUES ('SELECT id, t FROM q', 1), ('SELECT id, t, k FROM q', 2)");
    // d = 1 without blocks gives 1-3, 2-3, 3-4 and 1-4, the last being the pair the min_similarity
    // call above excluded. d = 2 with blocks gives the two pairs of the first check.
    EXPECT_EQ(sql.rows("SELECT d, count(*) FROM runs, similar_pairs(runs.query, runs.d) GROUP BY d"),
              (std::vector<std::string>{"1\t4", "2\t2"}));
}

// Calls the engine re-filters, self-reference, arguments from another
// table, the order of equal ids, and a block that would give too many pairs.
TEST_P(SimilarPairs, CorrelatedSelfReferringAndOversizedCalls) {
    const std::string a46(46, 'a');
    // Two rows of 46 bytes that differ only in the last byte, so they are one edit apart. Quotes
    // are doubled because the query sits inside a string literal, which the tests in turn nest in
    // SQL.
    const std::string two = "'VALUES (1, ''" + a46 + "''), (2, ''" + a46.substr(0, 45) + "b'')'";
    const std::string tooMany =
        "ERROR: similar_pairs: more than 10000000 pairs within max_distance 0 in one block of 4473 rows; give the "
        "query a block key as a third column (only rows of equal keys are compared), leave out empty or repeated "
        "texts, or lower max_distance";
    // The single row of r supplies min_similarity 0.5 from outside the call.
    sql.exec("CREATE TABLE r(m); INSERT INTO r VALUES (0.5)");
    // 4473 equal texts in one block give 4473*4472/2 = 10,001,628 pairs, past the limit of
    // 10,000,000. Split by n % 2 into blocks of 2237 and 2236 rows, they give 2237*2236/2 +
    // 2236*2235/2 = 4,999,696.
    expectAll({
        // The text of one filter, still held after the next filter freed it.
        {("SELECT max(p.text1) FROM (SELECT 1 AS d UNION ALL SELECT 2 UNION ALL SELECT 3) q, similar_pairs(" + two +
          ", q.d) p").c_str(),
         a46.c_str()},
        {("SELECT group_concat(p.text2 || q.d, ',') FROM (SELECT 1 AS d UNION ALL SELECT 2) q, similar_pairs(" + two +
          ", q.d) p").c_str(),
         (a46.substr(0, 45) + "b1," + a46.substr(0, 45) + "b2").c_str()},
        // min_similarity from another table, as the constant would give.
        {"SELECT count(*) FROM r, similar_pairs('VALUES (1,''abcd''),(2,''abce'')', 1, r.m) p", "1"},
        {"SELECT count(*) FROM similar_pairs('VALUES (1,''abcd''),(2,''abce'')', 1, 0.5) p", "1"},
        {"SELECT count(*) FROM r, similar_pairs('VALUES (1,''abcd''),(2,''abce'')', 1, r.m + 0.3) p", "0"},
        // The hidden columns give the arguments.
        {"SELECT max_distance || '/' || min_similarity || '/' || query FROM similar_pairs('VALUES (1,''a''),(2,''b'')', 1, 0)",
         "1/0/VALUES (1,'a'),(2,'b')"},
        // Rows of equal ids: the pairs still go out by id.
        {"SELECT group_concat(id1 || '-' || id2, ' ') FROM similar_pairs("
         "'VALUES (2, ''xa''), (2, ''ya''), (3, ''yb''), (4, ''xb'')', 1)",
         "2-3 2-4 3-4"},
        // 4,473 equal texts: 10,001,628 pairs in one block.
        {"SELECT count(*) FROM similar_pairs('WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
         "WHERE n < 4473) SELECT n, ''same'' FROM c', 0)",
         tooMany.c_str()},
        {"SELECT count(*) FROM similar_pairs('WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
         "WHERE n < 4473) SELECT n, ''same'', n % 2 FROM c', 0)",
         "4999696"},
    });
    // A view that reads itself through similar_pairs: refused, not a crash
    // (a TEMP view, since a stored one may not call it at all).
    sql.exec("CREATE TEMP VIEW v AS SELECT id1 AS id, text1 AS t FROM similar_pairs("
             "'SELECT id, t FROM v UNION ALL VALUES (1, ''a''), (2, ''b'')', 1)");
    // The view's query reads the view, which calls similar_pairs again, and the call is refused
    // with an error.
    EXPECT_EQ(sql.value("SELECT count(*) FROM v"),
              "ERROR: similar_pairs: the query refers to itself (through a view or table-valued call that runs it "
              "again)");
    // Nested calls of different texts are fine up to the depth limit.
    // (The inner pairs 1-2, 1-3, 2-3 give rows 1 ab, 1 ab, 2 ac: two pairs.)
    EXPECT_EQ(sql.value(R"(SELECT count(*) FROM similar_pairs('SELECT id1, text1 FROM similar_pairs(''VALUES (1, ''''ab''''), (2, ''''ac''''), (3, ''''ad'''')'', 1)', 1))"),
              "2");
    // Creating the stored view succeeds. The refusal comes from SQLite only when the view is read.
    sql.exec("CREATE VIEW stored AS SELECT * FROM similar_pairs('VALUES (1, ''a''), (2, ''b'')', 1)");
    EXPECT_EQ(sql.value("SELECT count(*) FROM stored"), "ERROR: unsafe use of virtual table \"similar_pairs\"");
}

TEST_P(SimilarPairs, RefusesWhatItCannotRun) {
    makeTable();
    // The common tail of the messages about a wrong query, spelled once.
    const std::string expected = "a SELECT of an id, a text and an optional block key";
    const std::string usage =
        "ERROR: similar_pairs needs a query and a max_distance: similar_pairs(query, max_distance [, min_similarity])";
    // Each case pairs a statement with the exact text sql.value gives for it, errors included.
    const struct {
        std::string sql;
        std::string message;
    } cases[] = {
        {"SELECT * FROM similar_pairs", usage},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q')", usage},
        {"SELECT * FROM similar_pairs WHERE max_distance = 1", usage},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', 1, 0.5, 3)",
         "ERROR: too many arguments on similar_pairs() - max 3"},
        {"SELECT * FROM similar_pairs(NULL, 1)", "ERROR: similar_pairs: the query is NULL; expected " + expected},
        {"SELECT * FROM similar_pairs('', 1)", "ERROR: similar_pairs: the query is empty; expected " + expected},
        {"SELECT * FROM similar_pairs(' -- nothing', 1)",
         "ERROR: similar_pairs: the query is empty; expected " + expected},
        {"SELECT * FROM similar_pairs('SELEC id, t FROM q', 1)",
         "ERROR: similar_pairs: near \"SELEC\": syntax error"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM nowhere', 1)",
         "ERROR: similar_pairs: no such table: nowhere"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q; DELETE FROM q', 1)",
         "ERROR: similar_pairs: the query holds more than one statement; expected " + expected},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q; SELECT 1, 2', 1)",
         "ERROR: similar_pairs: the query holds more than one statement; expected " + expected},
        {"SELECT * FROM similar_pairs('DELETE FROM q RETURNING id, t', 1)",
         "ERROR: similar_pairs: the query is not a SELECT; expected " + expected},
        {"SELECT * FROM similar_pairs('PRAGMA database_list', 1)",
         "ERROR: similar_pairs: the query is not a SELECT; expected " + expected},
        {"SELECT * FROM similar_pairs('EXPLAIN SELECT id, t FROM q', 1)",
         "ERROR: similar_pairs: the query is not a SELECT; expected " + expected},
        {"SELECT * FROM similar_pairs('SELECT id FROM q', 1)",
         "ERROR: similar_pairs: the query returns 1 column; expected " + expected + " (2 or 3 columns)"},
        {"SELECT * FROM similar_pairs('SELECT id, t, k, k FROM q', 1)",
         "ERROR: similar_pairs: the query returns 4 columns; expected " + expected + " (2 or 3 columns)"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', -1)",
         "ERROR: similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', 1.5)",
         "ERROR: similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', 'two')",
         "ERROR: similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', NULL)",
         "ERROR: similar_pairs: max_distance must be a non-negative integer"},
        {"SELECT * FROM similar_pairs('SELECT id, t FROM q', 1, 'high')",
         "ERROR: similar_pairs: min_similarity must be a number"},
    };
    // sql.value reports a failure as "ERROR: " followed by the message, so errors from argument
    // checking, preparing and running are compared as plain strings.
    for (const auto& c : cases) EXPECT_EQ(sql.value(c.sql), c.message) << c.sql;
    // Accepted forms: WITH and VALUES, comments, a trailing semicolon, a
    // number text for max_distance.
    for (const char* query :
         {"WITH w AS (SELECT id, t FROM q) SELECT * FROM w", "VALUES (1, ''ab''), (2, ''abc'')",
          "/* first */ SELECT id, t FROM q; -- done", " select id, t from q ;; "}) {
        // count(*) >= 0 is 1 whenever the call runs at all, so these only test that the forms are
        // accepted. The text '2' is accepted as max_distance.
        EXPECT_EQ(sql.value(std::string("SELECT count(*) >= 0 FROM similar_pairs('") + query + "', '2')"), "1")
            << query;
    }
    // The table was created empty and nothing was inserted, so a count of 0 shows the DELETE ...
    // RETURNING case was refused before it could run.
    EXPECT_EQ(sql.value("SELECT count(*) FROM q"), "0") << "the refused DELETE never ran";
}

// A table whose join takes long: every text shares its first 30 bytes with
// every other, so the partition filter lets nearly every pair through, and
// verification turns nearly every pair down.
void fillHeavyTable(testing::SqlFixture& sql, int rows) {
    sql.exec("CREATE TABLE heavy(id INTEGER PRIMARY KEY, t TEXT)");
    // A fixed seed, so the heavy table is the same on every run.
    std::mt19937_64 random(99);
    sqlite3_stmt* insert = nullptr;
    // One prepared INSERT, reset after each row, serves all the rows.
    sqlite3_prepare_v2(sql.db(), "INSERT INTO heavy(t) VALUES(?1)", -1, &insert, nullptr);
    sql.exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
        std::string text(30, 'q');
        // Ten random lowercase letters follow the shared prefix. Two such tails seldom match
        // within 3 edits, so most candidate pairs fail verification.
        for (int c = 0; c < 10; ++c) text += static_cast<char>('a' + random() % 26);
        // The length -1 reads up to the NUL that c_str() supplies; the texts hold no other NUL.
        sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sql.exec("COMMIT");
    sqlite3_finalize(insert);
}

TEST_P(SimilarPairs, StopsOnInterruptDuringTheJoin) {
    // Uninterrupted this join verifies some 800 million pairs; the
    // interrupt comes a fraction of a second in, after the rows are read.
    fillHeavyTable(sql, 40000);
    // The timer starts before the query, so the measured time covers reading the rows and the join
    // up to the interrupt.
    const auto start = std::chrono::steady_clock::now();
    // sqlite3_interrupt may be called from another thread. It makes the running statement stop
    // with SQLITE_INTERRUPT, which sql.value reports as "ERROR: interrupted".
    std::thread stopper([db = sql.db()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_interrupt(db);
    });
    // Without the interrupt, 40000 rows give 40000*39999/2, about 800 million pairs.
    const std::string result = sql.value("SELECT count(*) FROM similar_pairs('SELECT id, t FROM heavy', 3)");
    // The thread is joined before the checks, so it never outlives the test or the database.
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, "ERROR: interrupted");
    EXPECT_LT(seconds, 5.0) << "the join went on after the interrupt";
}

TEST_P(SimilarPairs, StopsWhenTheProgressHandlerSaysSo) {
    fillHeavyTable(sql, 40000);
    std::atomic<bool> stop{false};
    // The handler runs every 100 virtual-machine steps. A nonzero return makes SQLite abort the
    // statement as interrupted. The flag is read atomically because another thread sets it.
    sqlite3_progress_handler(
        sql.db(), 100, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }, &stop);
    const auto start = std::chrono::steady_clock::now();
    // Sets the flag after 400 ms. Unlike the test above, nothing calls sqlite3_interrupt, so only
    // the handler can stop the join.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        stop = true;
    });
    const std::string result = sql.value("SELECT count(*) FROM similar_pairs('SELECT id, t FROM heavy', 3)");
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The handler is removed before the test ends, because it points at the local stop flag, which
    // goes away on return.
    sqlite3_progress_handler(sql.db(), 0, nullptr, nullptr);
    EXPECT_EQ(result, "ERROR: interrupted");
    EXPECT_LT(seconds, 5.0) << "the join went on after the progress handler asked to stop";
}

// ---- ld_within -------------------------------------------------------------------

class LdWithin : public testing::LibraryTest {};

INSTANTIATE_TEST_SUITE_P(BothLibraries, LdWithin, ::testing::ValuesIn(testing::kBothLibraries),
                         [](const auto& info) { return testing::libraryName(info.param); });

TEST_P(LdWithin, IsLdWithinTheBoundElseNull) {
    // A bound far above the int range is accepted. A NULL in any argument gives NULL, and a k that
    // is not a non-negative integer is an error.
    expectAll({
        {"SELECT ld_within('kitten', 'sitting', 3)", "3"},
        {"SELECT ld_within('kitten', 'sitting', 2)", "(null)"},
        {"SELECT ld_within('kitten', 'sitting', '3')", "3"},
        {"SELECT ld_within('kitten', 'sitting', 3.0)", "3"},
        {"SELECT ld_within('abc', 'abcdef', 2)", "(null)"},
        {"SELECT ld_within('', '', 0)", "0"},
        {"SELECT ld_within('abc', 'ABC', 100000000000)", "3"},
        {"SELECT ld_within(1.5, 1.25, 5)", "1"},   // numbers as ld sees them
        {"SELECT ld_within(4.0, '4', 0)", "0"},    // REAL 4.0 reads "4"
        {"SELECT ld_within(CAST(x'610062' AS TEXT), 'a', 0)", "0"},  // ends at the NUL, as ld
        {"SELECT ld_within(NULL, 'a', 1)", "(null)"},
        {"SELECT ld_within('a', NULL, 1)", "(null)"},
        {"SELECT ld_within('a', 'b', NULL)", "(null)"},
        {"SELECT ld_within('a', 'b', -1)", "ERROR: ld_within requires a non-negative integer k"},
        {"SELECT ld_within('a', 'b', 1.5)", "ERROR: ld_within requires a non-negative integer k"},
        {"SELECT ld_within('a', 'b', 'k')", "ERROR: ld_within requires a non-negative integer k"},
        {"SELECT ld_within('a', 'b')", "ERROR: wrong number of arguments to function ld_within()"},
    });
}

TEST_P(LdWithin, AgreesWithLdOnRandomPairsForBoundsUpToTen) {
    sql.exec("CREATE TABLE p(a, b)");
    Texts maker(53);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql.db(), "INSERT INTO p VALUES(?1, ?2)", -1, &insert, nullptr);
    sql.exec("BEGIN");
    for (int i = 0; i < 1500; ++i) {
        // One pair in three uses a two-letter alphabet, which gives many near texts; the others
        // use 26 letters.
        const std::string letters = Texts::alphabet(i % 3 == 0 ? 2 : 26);
        const std::string a = maker.text(maker.below(i % 10 == 0 ? 200 : 61), letters);
        // Every fourth b is unrelated to a, so distances above 10 occur. The rest are variants
        // with up to 12 edits.
        const std::string b = i % 4 == 0 ? maker.text(maker.below(61), letters) : maker.variant(a, letters, 12);
        // The letters are lowercase, so the texts hold no NUL and the length -1 is exact.
        sqlite3_bind_text(insert, 1, a.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, b.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sql.exec("COMMIT");
    sqlite3_finalize(insert);
    for (int k = 0; k <= 10; ++k) {
        const std::string ks = std::to_string(k);
        // The CASE gives ld when it is within k and NULL otherwise, and IS NOT compares NULLs as
        // values. A count of 0 means ld_within matched on every row, NULL results included.
        EXPECT_EQ(sql.value("SELECT count(*) FROM p WHERE ld_within(a, b, " + ks +
                            ") IS NOT (CASE WHEN ld(a, b) <= " + ks + " THEN ld(a, b) END)"),
                  "0")
            << "k " << k;
        // Guards against an empty agreement: for each k, some pairs must fall within the bound.
        EXPECT_NE(sql.value("SELECT count(*) FROM p WHERE ld_within(a, b, " + ks + ") IS NOT NULL"), "0")
            << "k " << k;
    }
}

// ---- normalize_name ---------------------------------------------------------------

struct NameCase {
    // The raw bytes given to normalizeName.
    const char* text;
    // The exact bytes expected back.
    const char* normal;
};

// Byte escapes give UTF-8 and Latin-1 inputs, so each case fixes the bytes in and out without
// depending on the source file's encoding.
constexpr NameCase kNameCases[] = {
    // case, spaces and punctuation
    {"Northwind Traders", "northwind traders"},
    {"  NorthWind   TRADERS  ", "northwind traders"},
    {"--Alder & Finch--Supply!!", "alder finch supply"},
    {"100% Pure Foods", "100 pure foods"},
    {"L'Atelier\tRouge", "l atelier rouge"},
    {"J.P. Morgan", "jp morgan"},
    {"...", ""},
    {"", ""},
    // legal forms at the end, dotted or not, one after another
    {"Northwind Traders Ltd", "northwind traders"},
    {"Northwind Traders LIMITED", "northwind traders"},
    {"Quillsoft Inc.", "quillsoft"},
    {"Ashgrove Consulting L.L.C.", "ashgrove consulting"},
    {"Acme Co., Ltd.", "acme"},
    {"Acme Corp. Inc", "acme"},
    {"Kestrel G.m.b.H.", "kestrel"},
    {"Kestrel AG", "kestrel"},
    {"Silva S.A.", "silva"},
    {"Silva SARL", "silva"},
    {"Van Dijk B.V.", "van dijk"},
    {"Beacon PLC", "beacon"},
    {"Smith & Co", "smith"},
    {"Inc.", "inc"},              // a name that is only a legal form stays
    {"Co Co", "co"},
    {"Ltd Northwind", "ltd northwind"},  // only at the end
    {"Hale & Morrow LLP", "hale morrow llp"},  // not on the list
    // accents and Latin letters, UTF-8
    {"M\xc3\xbcller GmbH", "muller"},
    {"Soci\xc3\xa9t\xc3\xa9 G\xc3\xa9n\xc3\xa9rale", "societe generale"},
    {"\xc3\x91" "and\xc3\xba S.A.", "nandu"},
    {"Stra\xc3\x9f" "e AG", "strasse"},
    {"\xc3\x86" "ble \xc3\x98stergaard", "aeble ostergaard"},
    {"\xc3\x9e\xc3\xb3r", "thor"},
    {"\xc5\x81\xc3\xb3" "d\xc5\xba Limited", "lodz"},
    {"\xc5\x92uvre \xc5\x93uvre", "oeuvre oeuvre"},
    {"\xc4\xb2ssel BV", "ijssel"},
    {"\xc4\xb0stanbul \xc4\xb1", "istanbul i"},
    {"Cafe\xcc\x81 Noir", "cafe noir"},          // combining accent dropped
    {"N\xc2\xba 5 \xc2\xaa", "no 5 a"},
    {"5\xc3\x97" "6 \xc2\xb5m", "5 6 \xc2\xb5m"},    // × separates, µ stays
    // separators beyond ASCII
    {"A\xc2\xa0" "B", "a b"},                     // no-break space
    {"A\xe2\x80\x94" "B\xe2\x80\x9c" "C\xe2\x80\x9d", "a b c"},  // dash, quotes
    {"A\xe3\x80\x80" "B", "a b"},                 // ideographic space
    // Latin-1 bytes that are not UTF-8
    {"M\xfcller \xc9tienne", "muller etienne"},
    {"Caf\xe9", "cafe"},
    // other scripts stay as they are
    {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0 LLC", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
    {"\xe6\x9d\xb1\xe4\xba\xac Trading", "\xe6\x9d\xb1\xe4\xba\xac trading"},
};

TEST(NormalizeName, TableOfCases) {
    // The input is printed on failure, so a broken case is named in the output.
    for (const auto& c : kNameCases) EXPECT_EQ(normalizeName(c.text), c.normal) << c.text;
}

// Placed in the LdWithin fixture, so the SQL function runs against both libraries.
TEST_P(LdWithin, NormalizeNameInSql) {
    // The hex check compares the result byte for byte, for an input whose bytes are not valid
    // UTF-8.
    expectAll({
        {"SELECT normalize_name('Acme Co., Ltd.')", "acme"},
        {"SELECT normalize_name(NULL)", "(null)"},
        {"SELECT normalize_name(123)", "123"},
        {"SELECT hex(normalize_name(CAST(x'4dfc6c6c6572' AS TEXT)))", "6D756C6C6572"},
        {"SELECT normalize_name()", "ERROR: wrong number of arguments to function normalize_name()"},
    });
}

// ---- the generated names -----------------------------------------------------------

TEST(VendorNames, DeterministicWithTheKnownShareOfNearDuplicates) {
    // Asks for 20000 names with seed 11 and a near-duplicate share of 0.1.
    const auto names = testing::vendorNames(20000, 11, 0.1);
    // The same seed gives the same last name, and the seed below shows a different seed does not.
    EXPECT_EQ(testing::vendorNames(20000, 11, 0.1).back().name, names.back().name);
    EXPECT_NE(testing::vendorNames(20000, 12, 0.1).back().name, names.back().name);
    std::size_t planted = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& g = names[i];
        ASSERT_FALSE(g.name.empty());
        // A negative plantedFrom marks a name that was not planted from another.
        if (g.plantedFrom < 0) continue;
        ++planted;
        // A planted name comes from an earlier index.
        ASSERT_LT(static_cast<std::size_t>(g.plantedFrom), i);
        // Its source is itself not planted, so planted names never form chains.
        EXPECT_LT(names[static_cast<std::size_t>(g.plantedFrom)].plantedFrom, 0);
        EXPECT_GE(g.edits, 1);
        EXPECT_LE(g.edits, 3);
        // The recorded edit count bounds the real distance; two edits may overlap or cancel, so
        // the distance can be less.
        EXPECT_LE(levenshteinDistance(g.name, names[static_cast<std::size_t>(g.plantedFrom)].name), g.edits);
    }
    // A share of 0.1 of 20000 is 2000 planted names, and the bounds allow 10% either way.
    EXPECT_GT(planted, 1800u);
    EXPECT_LT(planted, 2200u);
}

// ---- the sample ledger ---------------------------------------------------------------

TEST(DuplicateVendorsExample, FindsThePlantedNearDuplicatesOfTheSampleLedger) {
    const std::string dir = testing::makeTempDir();
    const std::string run = LEDGRIX_RUN;
    // Takes LEDGRIX_RUN's directory, up to and including the last '/', and appends the generator's
    // name. Without a '/', rfind gives npos, npos + 1 is 0, and the bare name is used.
    const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
    // Both paths are quoted for the shell, the generator's stderr is dropped, and only its exit
    // status is checked.
    ASSERT_EQ(std::system(("'" + generator + "' '" + dir + "/ledger.db' 2>/dev/null").c_str()), 0);
    const auto result =
        testing::runCli(testing::readFile(LEDGRIX_SOURCE_DIR "/examples/duplicate_vendors.sql"), dir + "/ledger.db");
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> pairs;
    std::string line;
    // Starts after the first newline, skipping the report's first line.
    for (std::size_t at = result.report.find('\n') + 1; at < result.report.size();) {
        const std::size_t end = result.report.find('\n', at);
        line = result.report.substr(at, end - at);
        // id1, name1, id2, name2
        std::size_t cut = 0;
        // Each pass moves past the next tab. After four passes, cut is one past the fourth tab,
        // and substr(0, cut - 1) keeps id1, name1, id2 and name2 without that tab.
        for (int field = 0; field < 4; ++field) cut = line.find('\t', cut) + 1;
        pairs.push_back(line.substr(0, cut - 1));
        // A last line without a newline ends the loop.
        at = end == std::string::npos ? result.report.size() : end + 1;
    }
    // Thirteen pairs, in ascending id1 and then id2. Name pairs that differ in several ways appear
    // too, such as "Clearwater Utilities" and "Clear Water Utilities".
    EXPECT_EQ(pairs, (std::vector<std::string>{
                         "1\tNorthwind Traders\t2\tNorthwind Trader",
                         "1\tNorthwind Traders\t3\tNorthWind Traders Ltd",
                         "2\tNorthwind Trader\t3\tNorthWind Traders Ltd",
                         "7\tMeridian Wholesale\t8\tMeridian Wholesale Inc.",
                         "14\tCopperfield Electronics\t15\tCopperfield Electronic",
                         "26\tEastgate Hotels\t27\tEastgate Hotel",
                         "35\tClearwater Utilities\t36\tClear Water Utilities",
                         "37\tBeacon Telecom\t38\tBeacon Telecom Ltd",
                         "39\tPaperclip Office Supply\t40\tPaperclip Office Supplies",
                         "43\tCloudnine Software\t44\tCloud Nine Software",
                         "47\tQuillsoft Inc\t48\tQuillsoft Inc.",
                         "52\tAshgrove Consulting\t53\tAshgrove Consulting LLC",
                         "54\tBluebird Media\t55\tBluebird Media Group",
                     }));
}

}  // namespace
}  // namespace ledgrix
