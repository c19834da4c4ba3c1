// Every pair of texts within an edit distance, without comparing every pair:
// the filter-and-verify join behind similar_pairs (Pass-Join: Li, Deng,
// Wang, Feng, PVLDB 5(3), 2011).
//
//  1. The result is exactly the pairs {i, j}, i < j, of positions in the
//     input whose levenshteinDistance (levenshtein.h) is at most k, each
//     once, sorted by (i, j): the pairs a comparison of every pair would
//     keep.
//  2. Length filter: texts whose lengths differ by more than k are never
//     compared.
//  3. Partition filter: a text of length l > k is cut into k + 1 segments,
//     the first ones floor(l / (k + 1)) bytes long and the last l mod (k + 1)
//     ones a byte longer. k edits leave at least one segment untouched, so
//     a text within k of it holds that segment near its place: for segment
//     i (from 0) at offset p and a text longer by d, only substrings
//     starting in [max(p - i, p + d - (k - i)), min(p + i, p + d + (k - i))]
//     are looked up (the multi-match-aware selection of the paper). Texts of
//     length l <= k have an empty segment and are compared with every text
//     of a near enough length.
//  4. Verification: each candidate pair is checked once with
//     levenshteinWithin (bounded_levenshtein.h).
//  5. Texts are taken in order of length (then position); each text looks
//     for partners among the texts before it, through indexes of the k + 1
//     lengths at most k shorter, built when first needed and dropped when
//     passed. Working memory: the texts' order, those indexes, and the pairs.
//  6. With control.threads > 1, the texts of one length are shared out in
//     chunks among that many threads; the result does not change.
//  7. control.stop, when set, is polled (stop_check.h) on the calling thread
//     through every phase: the sorts, the building of each index, the
//     comparisons (each comparison's cost counted as work, and a long one
//     polling from inside the kernel) and the sorting of the pairs found.
//     Helper threads read the calling thread's verdict. Once it says stop,
//     the join ends as soon as every thread has noticed and reports Stopped
//     (pairs then holds an unspecified part of the result).
//  8. control.maxPairs, when not 0, caps the pairs found: the join ends as
//     soon as it has found more and reports TooManyPairs (pairs as for
//     Stopped). The pairs are held in memory until the join ends, 8 bytes
//     each plus as much again while they are sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/stop_check.h"

namespace ledgrix {

struct NearPair {
    std::uint32_t first;   // position of the one text in the input
    std::uint32_t second;  // of the other; first < second
    friend bool operator==(const NearPair&, const NearPair&) = default;
};

enum class JoinOutcome { Complete, Stopped, NoMemory, TooManyPairs };

struct JoinControl {
    unsigned threads = 1;
    StopCheck* stop = nullptr;   // point 7; may be null
    std::size_t maxPairs = 0;    // point 8; 0: no cap
};

// Point 1 (k >= 0; at most 2^32 - 1 texts), appending to pairs.
JoinOutcome pairsWithinDistance(std::span<const std::string_view> texts, int k, const JoinControl& control,
                                std::vector<NearPair>& pairs);

}  // namespace ledgrix
