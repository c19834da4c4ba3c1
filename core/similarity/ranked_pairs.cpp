#include "core/similarity/ranked_pairs.h"

#include <algorithm>
#include <new>

#include "core/similarity/levenshtein.h"

namespace ledgrix {
namespace {

// Thrown from a sort's comparison when the caller asked to stop.
struct Stopped {};

}  // namespace

JoinOutcome rankedPairsWithinDistance(std::span<const std::string_view> texts,
                                      std::span<const std::uint32_t> idRank, int k, const JoinControl& control,
                                      StopPoll& poll, const RankedPairSink& take) {
    std::vector<NearPair> near;
    const JoinOutcome joined = pairsWithinDistance(texts, k, control, near);
    if (joined != JoinOutcome::Complete) return joined;
    try {
        // The join gives pairs by position; positions follow the ids, so
        // ordering by the ids' ranks, stably, keeps rows of equal ids in
        // their positions' order.
        std::stable_sort(near.begin(), near.end(), [&](const NearPair& x, const NearPair& y) {
            if (poll.done(1)) throw Stopped{};
            return idRank[x.first] != idRank[y.first] ? idRank[x.first] < idRank[y.first]
                                                      : idRank[x.second] < idRank[y.second];
        });
    } catch (const Stopped&) {
        return JoinOutcome::Stopped;
    } catch (const std::bad_alloc&) {
        return JoinOutcome::NoMemory;
    }
    for (const NearPair& pair : near) {
        if (idRank[pair.first] == idRank[pair.second]) continue;
        if (poll.done(1)) return JoinOutcome::Stopped;
        const int distance = levenshteinDistance(texts[pair.first], texts[pair.second], &poll);
        if (distance == kDistanceNoMemory) return JoinOutcome::NoMemory;
        if (distance == kDistanceStopped) return JoinOutcome::Stopped;
        if (const JoinOutcome taken = take({pair.first, pair.second, distance}); taken != JoinOutcome::Complete) {
            return taken;
        }
    }
    return JoinOutcome::Complete;
}

}  // namespace ledgrix
