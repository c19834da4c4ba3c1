// Shared pieces of the bit-parallel string kernels (levenshtein.cpp, lcs.cpp).
//
//  1. Common prefix and suffix. Both the edit distance and the longest common
//     subsequence of two texts are unchanged (distance) or grow by exactly the
//     shared length (subsequence) when a common prefix or suffix is removed,
//     so the kernels set them aside before any table is built.
//  2. The pattern-match table holds, for each byte value c, a bit mask of the
//     positions of the pattern (the shorter text) that hold c: bit i of word
//     i / 64. A table row is one word for patterns up to 64 bytes and
//     `words` words beyond.
//  3. For short texts the table is not zero-filled as a whole: only the rows
//     of byte values that occur in either text are ever read, so only those
//     are cleared before the pattern's bits are set, a few dozen stores
//     instead of a 2 KiB clear. Beyond kRowClearLimit bytes in the two texts
//     together the whole table is cleared, which wide stores do faster.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ledgrix::detail {

using Byte = unsigned char;

// Texts of at most this many bytes together clear their table row by row
// (point 3).
inline constexpr std::size_t kRowClearLimit = 64;

struct Texts {
    const Byte* pattern;  // the shorter text after trimming (point 1)
    std::size_t m;
    const Byte* text;     // the other one
    std::size_t n;
    std::size_t shared;   // bytes of common prefix and suffix set aside
};

inline std::uint64_t load64(const Byte* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Length of the common prefix of a[0..n) and b[0..n).
inline std::size_t commonPrefix(const Byte* a, const Byte* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            } else {
                return i + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
            }
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Length of the common suffix of a[0..n) and b[0..m), at most min(n, m).
inline std::size_t commonSuffix(const Byte* a, std::size_t n, const Byte* b, std::size_t m) {
    const std::size_t limit = n < m ? n : m;
    std::size_t k = 0;
    while (k < limit && a[n - 1 - k] == b[m - 1 - k]) ++k;
    return k;
}

// Sets aside the common prefix and suffix (point 1) and names the shorter
// remainder the pattern.
inline Texts trimmed(const char* a, std::size_t n, const char* b, std::size_t m) {
    const Byte* x = reinterpret_cast<const Byte*>(a);
    const Byte* y = reinterpret_cast<const Byte*>(b);
    const std::size_t prefix = commonPrefix(x, y, n < m ? n : m);
    x += prefix;
    y += prefix;
    n -= prefix;
    m -= prefix;
    const std::size_t suffix = commonSuffix(x, n, y, m);
    n -= suffix;
    m -= suffix;
    if (n <= m) return {x, n, y, m, prefix + suffix};
    return {y, m, x, n, prefix + suffix};
}

// The one-word table (points 2 and 3) for a pattern of 1 to 64 bytes.
// (The texts' fields are copied to locals: the table's stores could
// otherwise alias them and force a reload per byte.)
inline void buildWordTable(std::uint64_t (&table)[256], const Texts& s) {
    const Byte* const pattern = s.pattern;
    const Byte* const text = s.text;
    const std::size_t m = s.m, n = s.n;
    if (n + m > kRowClearLimit) {
        std::memset(table, 0, sizeof table);
    } else {
        for (std::size_t j = 0; j < n; ++j) table[text[j]] = 0;
        for (std::size_t i = 0; i < m; ++i) table[pattern[i]] = 0;
    }
    for (std::size_t i = 0; i < m; ++i) table[pattern[i]] |= std::uint64_t{1} << i;
}

// The blocked table (points 2 and 3): 256 rows of `words` words each. Its
// texts are long (more than 128 bytes together), so it is cleared whole.
inline void buildBlockTable(std::uint64_t* table, std::size_t words, const Texts& s) {
    const Byte* const pattern = s.pattern;
    const std::size_t m = s.m;
    std::memset(table, 0, 256 * words * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < m; ++i) table[pattern[i] * words + i / 64] |= std::uint64_t{1} << (i % 64);
}

// Words per table row for a pattern of m bytes.
inline std::size_t wordsFor(std::size_t m) { return (m + 63) / 64; }

}  // namespace ledgrix::detail
