// Plain dynamic-programming versions of the edit distance and the longest
// common subsequence: the oracles the fast kernels are checked against, and
// the baselines the kernel benchmark measures them by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace ledgrix::testing {

// The whole (n+1)·(m+1) matrix, cell (i, j) at i + j·(n+1), filled with the
// outer loop over the first text and the minimum taken in the order
// deletion, insertion, substitution.
inline int levenshteinFullMatrix(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    if (n == 0) return static_cast<int>(m);
    if (m == 0) return static_cast<int>(n);
    std::vector<int> cell((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> int& { return cell[i + j * (n + 1)]; };
    for (std::size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        const char c = a[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = c == b[j - 1] ? 0 : 1;
            int best = at(i - 1, j) + 1;
            if (at(i, j - 1) + 1 < best) best = at(i, j - 1) + 1;
            if (at(i - 1, j - 1) + cost < best) best = at(i - 1, j - 1) + cost;
            at(i, j) = best;
        }
    }
    return at(n, m);
}

// Two rows over the second text.
inline int levenshteinTwoRows(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    if (n == 0) return static_cast<int>(m);
    if (m == 0) return static_cast<int>(n);
    std::vector<int> previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        const char c = a[i - 1];
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = c == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
        }
        previous.swap(current);
    }
    return previous[m];
}

// The whole (n+1)·(m+1) table of LCS lengths of prefixes.
inline long lcsFullMatrix(std::string_view a, std::string_view b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<long>> table(n + 1, std::vector<long>(m + 1, 0));
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                               : std::max(table[i - 1][j], table[i][j - 1]);
        }
    }
    return table[n][m];
}

// Two zero-filled rows of len1 + 1 counters over the first text, the outer
// loop over the second text.
inline long lcsTwoRows(std::string_view a, std::string_view b) {
    const std::size_t len1 = a.size(), len2 = b.size();
    if (len1 == 0 || len2 == 0) return 0;
    std::vector<unsigned> previous(len1 + 1, 0), current(len1 + 1, 0);
    for (std::size_t j = 0; j < len2; ++j) {
        for (std::size_t i = 1; i <= len1; ++i) {
            current[i] = a[i - 1] == b[j] ? previous[i - 1] + 1 : std::max(previous[i], current[i - 1]);
        }
        previous.swap(current);
    }
    return previous[len1];
}

}  // namespace ledgrix::testing
