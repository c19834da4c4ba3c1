#include "core/similarity/lcs.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "core/similarity/match_table.h"

// A bit vector V over the pattern marks with a 0 bit each position where the
// LCS row steps up by one; it starts all ones (the empty text has nothing in
// common). One byte of the other text with match mask M advances the row as
// V' = (V + (V & M)) | (V & ~M); the LCS length is the count of 0 bits over
// the pattern's m positions.

namespace ledgrix {
namespace {

using detail::Texts;

// Patterns of up to this many words keep their table on the stack.
constexpr std::size_t kStackWords = 4;

// One word of the row advanced by one byte: v + (v & match) + carry-in,
// or-ed with v & ~match; the carry goes out to the next word. On x86-64 the
// carry takes the add-with-carry instruction (compilers otherwise spend a
// few instructions per word on it).
inline void advanceWord(std::uint64_t& v, std::uint64_t match, unsigned char& carry) {
    const std::uint64_t old = v;
    const std::uint64_t u = old & match;
    std::uint64_t sum = old;
#if defined(__x86_64__) && defined(__GNUC__)
    asm("addb $0xff, %[carry]\n\t"
        "adcq %[u], %[sum]\n\t"
        "setc %[carry]"
        : [sum] "+r"(sum), [carry] "+q"(carry)
        : [u] "r"(u)
        : "cc");
#else
    sum += u;
    const unsigned char first = sum < u;
    sum += carry;
    carry = static_cast<unsigned char>(first | (sum < carry));
#endif
    v = sum | (old - u);
}

// Pattern of 1 to 64 bytes.
long lcsOneWord(const Texts& s) {
    std::uint64_t table[256];
    detail::buildWordTable(table, s);
    std::uint64_t v = ~std::uint64_t{0};
    for (std::size_t j = 0; j < s.n; ++j) {
        const std::uint64_t u = v & table[s.text[j]];
        v = (v + u) | (v - u);
    }
    const std::uint64_t mask = s.m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << s.m) - 1;
    return std::popcount(~v & mask);
}

// Zero bits among the pattern's m positions of the blocked row v.
long countSteps(const std::uint64_t* v, std::size_t words, std::size_t m) {
    long length = 0;
    for (std::size_t w = 0; w + 1 < words; ++w) length += std::popcount(~v[w]);
    const std::size_t top = m - 64 * (words - 1);
    const std::uint64_t mask = top == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << top) - 1;
    return length + std::popcount(~v[words - 1] & mask);
}

// Pattern of 65 to 64 * Words bytes, Words fixed: the row stays in registers.
template <std::size_t Words>
[[gnu::noinline]] long lcsFixedBlocks(const Texts& s, std::uint64_t* table) {
    detail::buildBlockTable(table, Words, s);
    if constexpr (Words == 2) {
        // Two words are one 128-bit number, which compilers add, subtract
        // and mask with a pair of instructions each.
        using Row = unsigned __int128;
        Row v = ~Row{0};
        const detail::Byte* const end = s.text + s.n;
        for (const detail::Byte* at = s.text; at != end; ++at) {
            const std::uint64_t* words = table + *at * 2;
            const Row match = (static_cast<Row>(words[1]) << 64) | words[0];
            const Row u = v & match;
            v = (v + u) | (v - u);
        }
        const std::uint64_t halves[2] = {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64)};
        return countSteps(halves, 2, s.m);
    }
    std::uint64_t v[Words];
    for (std::size_t w = 0; w < Words; ++w) v[w] = ~std::uint64_t{0};
    const detail::Byte* const end = s.text + s.n;
    for (const detail::Byte* at = s.text; at != end; ++at) {
        const std::uint64_t* row = table + *at * Words;
        unsigned char carry = 0;
        for (std::size_t w = 0; w < Words; ++w) advanceWord(v[w], row[w], carry);
    }
    return countSteps(v, Words, s.m);
}

// Pattern of more than 64 bytes, any number of words: the addition carries
// from word to word. Two bytes of the text go through the row in one pass
// (each with its own carry), which halves the row's loads and stores.
[[gnu::noinline]] long lcsBlocks(const Texts& s, std::uint64_t* table, std::uint64_t* v, std::size_t words,
                                 StopPoll* poll) {
    detail::buildBlockTable(table, words, s);
    for (std::size_t w = 0; w < words; ++w) v[w] = ~std::uint64_t{0};
    const detail::Byte* at = s.text;
    const detail::Byte* const end = s.text + s.n;
    for (; end - at >= 2; at += 2) {
        if (pollDone(poll, 2 * words)) return kLcsStopped;
        const std::uint64_t* first = table + at[0] * words;
        const std::uint64_t* second = table + at[1] * words;
        unsigned char firstCarry = 0;
        unsigned char secondCarry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t word = v[w];
            advanceWord(word, first[w], firstCarry);
            advanceWord(word, second[w], secondCarry);
            v[w] = word;
        }
    }
    if (at != end) {
        const std::uint64_t* row = table + *at * words;
        unsigned char carry = 0;
        for (std::size_t w = 0; w < words; ++w) advanceWord(v[w], row[w], carry);
    }
    return countSteps(v, words, s.m);
}

}  // namespace

long lcsLength(std::string_view a, std::string_view b, StopPoll* poll) {
    const Texts s = detail::trimmed(a.data(), a.size(), b.data(), b.size());
    const long shared = static_cast<long>(s.shared);
    if (s.m == 0) return shared;
    if (s.m <= 64) return shared + lcsOneWord(s);

    const std::size_t words = detail::wordsFor(s.m);
    if (words <= kStackWords) {
        std::uint64_t table[256 * kStackWords];
        switch (words) {
            case 2: return shared + lcsFixedBlocks<2>(s, table);
            case 3: return shared + lcsFixedBlocks<3>(s, table);
            default: return shared + lcsFixedBlocks<4>(s, table);
        }
    }
    constexpr std::size_t kWordsPerBlock = 256 + 1;  // a table row and V
    if (words > SIZE_MAX / sizeof(std::uint64_t) / kWordsPerBlock) return kLcsNoMemory;
    const std::unique_ptr<std::uint64_t[]> memory(new (std::nothrow) std::uint64_t[words * kWordsPerBlock]);
    if (!memory) return kLcsNoMemory;
    const long lcs = lcsBlocks(s, memory.get(), memory.get() + 256 * words, words, poll);
    return lcs == kLcsStopped ? kLcsStopped : shared + lcs;
}

}  // namespace ledgrix
