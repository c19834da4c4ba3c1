#include "sqlfuncs/lcs.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <new>

#include "sqlfuncs/match_table.h"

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

// Adds a + b + carry-in, leaving the carry-out in carry.
inline std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    const std::uint64_t partial = a + b;
    const std::uint64_t sum = partial + carry;
    carry = static_cast<std::uint64_t>(partial < a) | static_cast<std::uint64_t>(sum < partial);
    return sum;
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

// Pattern of more than 64 bytes: the addition carries from word to word.
long lcsBlocks(const Texts& s, std::uint64_t* table, std::uint64_t* v, std::size_t words) {
    detail::buildBlockTable(table, words, s);
    for (std::size_t w = 0; w < words; ++w) v[w] = ~std::uint64_t{0};
    for (std::size_t j = 0; j < s.n; ++j) {
        const std::uint64_t* row = table + s.text[j] * words;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t u = v[w] & row[w];
            v[w] = addWithCarry(v[w], u, carry) | (v[w] - u);
        }
    }
    long length = 0;
    for (std::size_t w = 0; w + 1 < words; ++w) length += std::popcount(~v[w]);
    const std::size_t top = s.m - 64 * (words - 1);
    const std::uint64_t mask = top == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << top) - 1;
    return length + std::popcount(~v[words - 1] & mask);
}

}  // namespace

long lcsLength(std::string_view a, std::string_view b) {
    const Texts s = detail::trimmed(a.data(), a.size(), b.data(), b.size());
    const long shared = static_cast<long>(s.shared);
    if (s.m == 0) return shared;
    if (s.m <= 64) return shared + lcsOneWord(s);

    const std::size_t words = detail::wordsFor(s.m);
    if (words <= kStackWords) {
        std::uint64_t table[256 * kStackWords];
        std::uint64_t v[kStackWords];
        return shared + lcsBlocks(s, table, v, words);
    }
    constexpr std::size_t kWordsPerBlock = 256 + 1;  // a table row and V
    if (words > SIZE_MAX / sizeof(std::uint64_t) / kWordsPerBlock) return kLcsNoMemory;
    const std::unique_ptr<std::uint64_t[]> memory(new (std::nothrow) std::uint64_t[words * kWordsPerBlock]);
    if (!memory) return kLcsNoMemory;
    return shared + lcsBlocks(s, memory.get(), memory.get() + 256 * words, words);
}

}  // namespace ledgrix
