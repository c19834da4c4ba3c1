#include "core/similarity/bounded_levenshtein.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/similarity/levenshtein.h"
#include "core/similarity/match_table.h"

// The band (point 4 of the header). Its state is the usual pair of vertical-difference vectors, VP and
// VN, but over the band's w rows of the current column rather than over the
// whole pattern: bit b of column j is row j - c + b (rows counted from 1,
// c = floor((k + d) / 2)). Moving to the next column shifts the frame down
// one row, so the state shifts right by one bit; the row entering at the
// bottom gets a vertical difference of +1 (a deletion from the row above)
// and the top row sees a horizontal difference of +1 from outside the band
// (an insertion after the cell above it), both costs of real paths
// (point 4 of the header). Rows 0 and above the pattern carry VP = VN = 0
// and no matches; the Myers step then hands row 1 the +1 of row 0 of the
// matrix in every column, as the full kernel does.

namespace ledgrix {
namespace {

using detail::Byte;
using detail::Texts;

constexpr int kBandLimit = 63;             // largest k of the one-word band
constexpr std::size_t kStackWords = 4;     // patterns up to 256 bytes keep their table on the stack

// The pattern-match bits of byte c for rows from + 1 .. from + 64 (from may
// be negative: rows 0 and above match nothing).
inline std::uint64_t windowBits(const std::uint64_t* row, std::size_t words, std::ptrdiff_t from) {
    if (from < 0) return row[0] << static_cast<unsigned>(-from);
    const std::size_t word = static_cast<std::size_t>(from) / 64;
    const unsigned offset = static_cast<unsigned>(from) % 64;
    std::uint64_t bits = row[word] >> offset;
    if (offset != 0 && word + 1 < words) bits |= row[word + 1] << (64 - offset);
    return bits;
}

// Table rows of `words` words for every byte of both texts, cleared row by
// row (the band reads no other rows), then the pattern's bits.
void buildSparseTable(std::uint64_t* table, std::size_t words, const Texts& s) {
    const Byte* const pattern = s.pattern;
    const Byte* const text = s.text;
    const std::size_t m = s.m, n = s.n;
    if (words == 1) {
        for (std::size_t j = 0; j < n; ++j) table[text[j]] = 0;
        for (std::size_t i = 0; i < m; ++i) table[pattern[i]] = 0;
        for (std::size_t i = 0; i < m; ++i) table[pattern[i]] |= std::uint64_t{1} << i;
        return;
    }
    for (std::size_t j = 0; j < n; ++j) std::memset(table + text[j] * words, 0, words * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < m; ++i) std::memset(table + pattern[i] * words, 0, words * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < m; ++i) table[pattern[i] * words + i / 64] |= std::uint64_t{1} << (i % 64);
}

// The shape of the band for texts s and bound k (point 4 of the header).
struct Band {
    std::size_t d;            // n - m
    std::size_t c;            // floor((k + d) / 2): bit b of column j is row j - c + b
    std::size_t w;            // rows in the band, at most k + 1 <= 64
    std::uint64_t mask;       // w ones
    unsigned diagonalBit;     // the bit of the last cell's diagonal

    Band(const Texts& s, int k)
        : d(s.n - s.m),
          c((static_cast<std::size_t>(k) + d) / 2),
          w(c + (static_cast<std::size_t>(k) - d) / 2 + 1),
          mask(w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1),
          diagonalBit(static_cast<unsigned>(c - d)) {}
};

// The band's columns; eqAt(j) gives the band's match bits in column j.
template <typename EqAt>
int bandDistance(const Texts& s, int k, const Band& band, EqAt eqAt) {
    const std::uint64_t mask = band.mask;
    const std::uint64_t bottom = std::uint64_t{1} << (band.w - 1);
    const unsigned diagonalBit = band.diagonalBit;
    const std::size_t limit = static_cast<std::size_t>(k);
    // Column 0: rows 1.. have D[i][0] = i, a difference of +1 each.
    std::uint64_t vp = band.c + 1 >= 64 ? 0 : mask & ~((std::uint64_t{1} << (band.c + 1)) - 1);
    std::uint64_t vn = 0;
    std::size_t score = band.d;  // D[0][d], the diagonal's first cell
    for (std::size_t j = 1; j <= s.n; ++j) {
        const std::uint64_t eq = eqAt(j) & mask;
        vp = (vp >> 1) | bottom;
        vn >>= 1;
        const std::uint64_t x = eq | vn;
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x;
        const std::uint64_t hp = (vn | ~(d0 | vp)) << 1 | 1;
        const std::uint64_t hn = (vp & d0) << 1;
        if (j > band.d) {
            score += (~d0 >> diagonalBit) & 1;
            if (score > limit) return k + 1;
        }
        vp = (hn | ~(d0 | hp)) & mask;
        vn = hp & d0 & mask;
    }
    return static_cast<int>(score);
}

// Pattern, band offset and text all within one word: the table holds each
// pattern row already shifted up by c + 1 bits, so column j's match bits
// are one shift away.
int bandInOneWord(const Texts& s, int k, const Band& band) {
    std::uint64_t table[256];
    const Byte* const pattern = s.pattern;
    const Byte* const text = s.text;
    const std::size_t m = s.m, n = s.n;
    for (std::size_t j = 0; j < n; ++j) table[text[j]] = 0;
    for (std::size_t i = 0; i < m; ++i) table[pattern[i]] = 0;
    for (std::size_t i = 0; i < m; ++i) table[pattern[i]] |= std::uint64_t{1} << (i + band.c + 1);
    return bandDistance(s, k, band, [&](std::size_t j) { return table[text[j - 1]] >> j; });
}

// A band of at most 8 rows (k <= 7) and a pattern of up to kSwarPattern
// bytes: no table at all. Column j's match bits come from the 8 pattern
// bytes of its rows, compared with the text's byte in one word (a zero-byte
// test, then a multiplication that gathers one bit per byte). The pattern
// sits between 8 bytes of padding on either side, a byte value the text
// does not hold (found among a few tries), so rows outside the pattern
// never match; when each try occurs in the text, those rows are masked off
// instead. A text that is not near ends after a few columns, having cost
// little more than the copy of the pattern.
constexpr std::size_t kSwarPattern = 256;

inline std::uint64_t matchBits(const Byte* rows, Byte c) {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kGather = 0x0102040810204080ULL;  // bit 8b -> bit 56 + b
    const std::uint64_t x = detail::load64(rows) ^ (c * kOnes);
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    return ((zero >> 7) * kGather) >> 56;
}

int bandInBytes(const Texts& s, int k, const Band& band) {
    int padding = -1;
    for (const int candidate : {0x00, 0xff, 0x01, 0xfe}) {
        if (std::memchr(s.text, candidate, s.n) == nullptr) {
            padding = candidate;
            break;
        }
    }
    Byte padded[8 + kSwarPattern + 8];
    std::memset(padded, padding < 0 ? 0 : padding, 8);
    std::memcpy(padded + 8, s.pattern, s.m);
    std::memset(padded + 8 + s.m, padding < 0 ? 0 : padding, 8);
    const Byte* const text = s.text;
    const Byte* const rows = padded + 8 - band.c - 1;  // rows + j: the first row of column j
    if (padding >= 0) {
        return bandDistance(s, k, band, [&](std::size_t j) { return matchBits(rows + j, text[j - 1]); });
    }
    const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(band.c);
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(s.m);
    return bandDistance(s, k, band, [&](std::size_t j) {
        const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(j) - c - 1;  // pattern index of bit 0
        const std::ptrdiff_t below = first < 0 ? -first : 0;                  // bits before the pattern
        const std::ptrdiff_t inside = m - first < 8 ? m - first : 8;          // bits up to its end
        return matchBits(rows + j, text[j - 1]) & ((std::uint64_t{1} << inside) - 1) &
               ~((std::uint64_t{1} << below) - 1);
    });
}

// Diagonal transition (point 3 of the header). Rows i count bytes of the
// shorter text (the pattern, m bytes), columns j bytes of the other (n),
// d = n - m. far[q] is the furthest row reached on diagonal q = j - i with
// the edits counted so far (every cell before it on the diagonal costs no
// more, as costs never decrease along a diagonal); diagonals never reached
// hold kUnreached. Round 0 reaches the end of the common prefix. Round e
// raises each diagonal it keeps to the best of a substitution on it, a
// deletion from the diagonal above and an insertion from the one below,
// held to the matrix's last row and column, then slides along equal bytes.
// A diagonal q is kept in round e while |q| <= e (no fewer edits reach it)
// and e + |q - d| <= k (the least any path through it to the last cell
// costs); the neighbours of a kept diagonal were all kept one round
// before, and a diagonal left out keeps a row it truly reached with fewer
// edits, so every kept diagonal is exact.
constexpr int kDiagonalLimit = 7;
constexpr std::ptrdiff_t kUnreached = -(std::ptrdiff_t{1} << 40);

// A text read eight bytes at a time: `readable` >= 8 bytes from `bytes` may
// be loaded, of which the first `size` are the text. A load near the end is
// taken from the last readable word and shifted down, without a branch.
struct WordReader {
    const Byte* bytes;
    std::ptrdiff_t size;
    std::ptrdiff_t readable;

    // Bytes at .. at + 7 in the low bytes (those past `readable` as zeros);
    // at < readable.
    std::uint64_t at(std::ptrdiff_t at) const {
        if (at + 8 <= readable) return detail::load64(bytes + at);
        const std::ptrdiff_t from = readable - 8;
        return detail::load64(bytes + from) >> (8 * (at - from));
    }
};

// Equal bytes from row i of a and column j of b along their diagonal, at
// most `limit` (> 0): whole words compared, the first difference found by
// counting trailing zeros. Readable bytes past the limit may be compared
// too; the result is held to the limit.
inline std::ptrdiff_t slide(const WordReader& a, std::ptrdiff_t i, const WordReader& b, std::ptrdiff_t j,
                            std::ptrdiff_t limit) {
    for (std::ptrdiff_t done = 0;; done += 8) {
        const std::uint64_t diff = a.at(i + done) ^ b.at(j + done);
        if (diff != 0 || done + 8 >= limit) {
            const std::ptrdiff_t equal = done + std::countr_zero(diff) / 8;  // done + 8 when diff = 0
            return equal < limit ? equal : limit;
        }
    }
}

int diagonalTransition(const WordReader& pattern, const WordReader& text, std::ptrdiff_t prefix, int k) {
    const std::ptrdiff_t m = pattern.size;
    const std::ptrdiff_t n = text.size;
    const std::ptrdiff_t d = n - m;  // the last cell's diagonal, 0 <= d <= k
    std::ptrdiff_t slots[2 * kDiagonalLimit + 3];
    for (std::ptrdiff_t& row : slots) row = kUnreached;
    std::ptrdiff_t* const far = slots + kDiagonalLimit + 1;
    far[0] = prefix;
    for (int e = 1; e <= k; ++e) {
        const std::ptrdiff_t spare = k - e;
        const std::ptrdiff_t low = std::max<std::ptrdiff_t>({-e, d - spare, -m});
        const std::ptrdiff_t high = std::min<std::ptrdiff_t>({e, d + spare, n});
        std::ptrdiff_t below = far[low - 1];  // diagonal q - 1 before this round
        for (std::ptrdiff_t q = low; q <= high; ++q) {
            const std::ptrdiff_t here = far[q];
            std::ptrdiff_t row = std::max({below, here + 1, far[q + 1] + 1});
            below = here;
            row = std::min({row, m, n - q});
            const std::ptrdiff_t limit = std::min(m - row, n - q - row);
            if (limit > 0) row += slide(pattern, row, text, row + q, limit);
            far[q] = row;
        }
        if (far[d] == m) return e;
    }
    return k + 1;
}

// The texts as word readers, those of fewer than 8 bytes copied into a
// zeroed word pair of their own; prefix is their common prefix's length.
int diagonalTransition(std::string_view shorter, std::string_view longer, std::size_t prefix, int k) {
    const auto reader = [](std::string_view t, Byte (&copy)[16]) {
        if (t.size() >= 8) return WordReader{reinterpret_cast<const Byte*>(t.data()),
                                             static_cast<std::ptrdiff_t>(t.size()),
                                             static_cast<std::ptrdiff_t>(t.size())};
        std::memcpy(copy, t.data(), t.size());
        return WordReader{copy, static_cast<std::ptrdiff_t>(t.size()), 16};
    };
    Byte shortCopy[16] = {}, longCopy[16] = {};
    return diagonalTransition(reader(shorter, shortCopy), reader(longer, longCopy),
                              static_cast<std::ptrdiff_t>(prefix), k);
}

}  // namespace

int levenshteinWithin(std::string_view a, std::string_view b, int k, StopPoll* poll) {
    if (k < 0) k = 0;
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > static_cast<std::size_t>(k)) return k + 1;
    if (k > kBandLimit) {
        const int distance = levenshteinDistance(a, b, poll);
        if (distance < 0) return distance;  // out of memory, or stopped
        return distance <= k ? distance : k + 1;
    }
    const std::size_t shorter = a.size() < b.size() ? a.size() : b.size();
    const std::size_t prefix = detail::commonPrefix(reinterpret_cast<const Byte*>(a.data()),
                                                    reinterpret_cast<const Byte*>(b.data()), shorter);
    if (prefix == shorter) return static_cast<int>(gap);  // one text begins the other
    if (k <= kDiagonalLimit && static_cast<std::size_t>((k + 1) * (k + 1)) <= 2 * shorter) {
        return a.size() <= b.size() ? diagonalTransition(a, b, prefix, k)
                                    : diagonalTransition(b, a, prefix, k);
    }
    const Texts s = detail::trimmed(a.data(), a.size(), b.data(), b.size());
    if (s.m == 0) return static_cast<int>(s.n);  // s.n = gap <= k

    const Band band(s, k);
    if (band.w <= 8 && s.m <= kSwarPattern) return bandInBytes(s, k, band);
    if (s.m + band.c + 1 <= 64) return bandInOneWord(s, k, band);  // then also n <= m + c < 64

    const std::size_t words = detail::wordsFor(s.m);
    const auto windowed = [&](const std::uint64_t* table) {
        const std::ptrdiff_t c = static_cast<std::ptrdiff_t>(band.c);
        return bandDistance(s, k, band, [&](std::size_t j) {
            return windowBits(table + s.text[j - 1] * words, words, static_cast<std::ptrdiff_t>(j) - c - 1);
        });
    };
    if (words <= kStackWords) {
        std::uint64_t table[256 * kStackWords];
        buildSparseTable(table, words, s);
        return windowed(table);
    }
    if (words > SIZE_MAX / sizeof(std::uint64_t) / 256) return kDistanceNoMemory;
    const std::unique_ptr<std::uint64_t[]> table(new (std::nothrow) std::uint64_t[256 * words]);
    if (!table) return kDistanceNoMemory;
    buildSparseTable(table.get(), words, s);
    return windowed(table.get());
}

}  // namespace ledgrix
