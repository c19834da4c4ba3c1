#include "core/similarity/levenshtein.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/similarity/match_table.h"

// The column of the distance matrix over the pattern is kept as two bit
// vectors of vertical differences, VP (+1) and VN (-1); one byte of the
// other text advances the whole column in a handful of word operations
// (Hyyro 2003). The score follows the last row: it starts at m, the
// distance of the pattern to the empty text, and moves by the horizontal
// difference at the pattern's last position.

namespace ledgrix {
namespace {

using detail::Texts;

// Patterns of up to this many words keep their table on the stack.
constexpr std::size_t kStackWords = 4;

// The column advanced over the whole text, held in one Word: uint64_t for
// patterns of 1 to 64 bytes, a 128-bit number for 65 to 128 (compilers
// add, shift and mask it with a pair of instructions each). matchRow(c)
// gives the pattern-match bits of byte c.
template <typename Word, typename MatchRow>
int distanceColumn(const Texts& s, MatchRow matchRow) {
    const Word last = Word{1} << (s.m - 1);
    Word vp = ~Word{0};
    Word vn = 0;
    std::size_t score = s.m;
    const detail::Byte* const end = s.text + s.n;
    for (const detail::Byte* at = s.text; at != end; ++at) {
        const Word x = matchRow(*at) | vn;
        const Word d0 = (((x & vp) + vp) ^ vp) | x;
        Word hp = vn | ~(d0 | vp);
        Word hn = vp & d0;
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        hp = (hp << 1) | 1;  // row 0 of the matrix grows by 1 per byte
        hn <<= 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
    }
    return static_cast<int>(score);
}

// Pattern of 1 to 64 bytes.
int distanceOneWord(const Texts& s) {
    std::uint64_t table[256];
    detail::buildWordTable(table, s);
    return distanceColumn<std::uint64_t>(s, [&](detail::Byte c) { return table[c]; });
}

// Pattern of 65 to 128 bytes.
int distanceTwoWords(const Texts& s) {
    using Wide = unsigned __int128;
    std::uint64_t table[256 * 2];
    detail::buildBlockTable(table, 2, s);
    return distanceColumn<Wide>(s, [&](detail::Byte c) {
        return (static_cast<Wide>(table[2 * c + 1]) << 64) | table[2 * c];
    });
}

// Pattern of more than 64 bytes: the column in `words` blocks. Each block
// takes the horizontal difference leaving the block below as its carry-in
// at bit 0 (Myers 1999, block form); the addition itself does not carry
// across blocks. `state` holds VP and VN of every block, interleaved.
int distanceBlocks(const Texts& s, std::uint64_t* table, std::uint64_t* state, std::size_t words, StopPoll* poll) {
    detail::buildBlockTable(table, words, s);
    for (std::size_t w = 0; w < words; ++w) {
        state[2 * w] = ~std::uint64_t{0};
        state[2 * w + 1] = 0;
    }
    const std::uint64_t last = std::uint64_t{1} << ((s.m - 1) % 64);
    std::uint64_t* const lastBlock = state + 2 * (words - 1);
    std::size_t score = s.m;
    for (std::size_t j = 0; j < s.n; ++j) {
        if (pollDone(poll, words)) return kDistanceStopped;
        const std::uint64_t* row = table + s.text[j] * words;
        std::uint64_t hpCarry = 1;  // row 0 grows by 1 per byte
        std::uint64_t hnCarry = 0;
        std::uint64_t* block = state;
        for (std::size_t w = 0; w < words; ++w, block += 2) {
            const std::uint64_t vp = block[0];
            const std::uint64_t vn = block[1];
            const std::uint64_t x = row[w] | hnCarry;
            const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
            std::uint64_t hp = vn | ~(d0 | vp);
            std::uint64_t hn = vp & d0;
            if (block == lastBlock) {
                score += (hp & last) != 0;
                score -= (hn & last) != 0;
            }
            const std::uint64_t hpOut = hp >> 63;
            const std::uint64_t hnOut = hn >> 63;
            hp = (hp << 1) | hpCarry;
            hn = (hn << 1) | hnCarry;
            hpCarry = hpOut;
            hnCarry = hnOut;
            block[0] = hn | ~(d0 | hp);
            block[1] = hp & d0;
        }
    }
    return static_cast<int>(score);
}

}  // namespace

int levenshteinDistance(std::string_view a, std::string_view b, StopPoll* poll) {
    const Texts s = detail::trimmed(a.data(), a.size(), b.data(), b.size());
    if (s.m == 0) return static_cast<int>(s.n);
    if (s.m <= 64) return distanceOneWord(s);
    if (s.m <= 128) return distanceTwoWords(s);

    const std::size_t words = detail::wordsFor(s.m);
    if (words <= kStackWords) {
        std::uint64_t table[256 * kStackWords];
        std::uint64_t state[2 * kStackWords];
        return distanceBlocks(s, table, state, words, poll);
    }
    constexpr std::size_t kWordsPerBlock = 256 + 2;  // a table row and VP, VN
    if (words > SIZE_MAX / sizeof(std::uint64_t) / kWordsPerBlock) return kDistanceNoMemory;
    const std::unique_ptr<std::uint64_t[]> memory(new (std::nothrow) std::uint64_t[words * kWordsPerBlock]);
    if (!memory) return kDistanceNoMemory;
    return distanceBlocks(s, memory.get(), memory.get() + 256 * words, words, poll);
}

int levenshteinDistance(const char* a, const char* b) {
    return levenshteinDistance(std::string_view(a), std::string_view(b));
}

}  // namespace ledgrix
