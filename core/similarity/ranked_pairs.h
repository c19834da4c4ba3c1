// The near pairs of one block of rows in the order the fuzzy-duplicate join
// gives them: the part of similar_pairs that every engine shares.
//
//  1. The input is the block's texts in order of their rows' ids, rows of
//     equal ids next to each other, and for each row the rank of its id:
//     the position of the first row of the block with that id.
//  2. The result is every pair of rows of different ids whose texts are at
//     most k edits apart (pass_join.h), with that distance
//     (levenshteinDistance, levenshtein.h), ordered by (rank of the first,
//     rank of the second), rows of equal ids by their positions. first is
//     the earlier position.
//  3. Each pair goes to the caller's sink as soon as its distance is known,
//     so that the caller keeps only what it needs of it; a sink that
//     answers anything but Complete ends the call with that answer.
//  4. control caps the pairs and shares the join among threads
//     (pass_join.h, points 6 and 8); control.stop and poll, both on the
//     caller's StopCheck or both without one, are asked through the join,
//     the sorting of the pairs and the distances. Any outcome but Complete
//     leaves the sink with an unspecified part of the result.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/stop_check.h"
#include "core/similarity/pass_join.h"

namespace ledgrix {

struct RankedPair {
    std::uint32_t first;
    std::uint32_t second;
    int distance;
};

// Point 3.
using RankedPairSink = std::function<JoinOutcome(const RankedPair&)>;

// Point 2 (texts.size() == idRank.size()), each pair given to take.
JoinOutcome rankedPairsWithinDistance(std::span<const std::string_view> texts,
                                      std::span<const std::uint32_t> idRank, int k, const JoinControl& control,
                                      StopPoll& poll, const RankedPairSink& take);

}  // namespace ledgrix
