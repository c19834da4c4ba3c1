#include "core/numeric/random_generator.h"

#include <atomic>
#include <ctime>

namespace ledgrix::numeric {
namespace {

// The generator and ranuni's seed offset: the one piece of state the
// library keeps between calls. Both start at 1 in every new process and are
// never reset or saved. They live in one atomic word (generator in the low
// half, offset in the high half) that every call updates by
// compare-and-swap, so threads draw without a data race; on one thread the
// sequence is the plain one.
struct RandomState {
    std::uint32_t generator;
    std::int32_t seedOffset;
};

std::uint64_t pack(RandomState state) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(state.seedOffset)) << 32 | state.generator;
}

RandomState unpack(std::uint64_t word) {
    return {static_cast<std::uint32_t>(word), static_cast<std::int32_t>(word >> 32)};
}

std::atomic<std::uint64_t> randomState{pack({1, 1})};

// Applies change (RandomState& -> int draw) to the shared state as one
// atomic step and returns its draw.
template <typename Change>
int updateRandomState(Change change) {
    std::uint64_t seen = randomState.load(std::memory_order_relaxed);
    for (;;) {
        RandomState state = unpack(seen);
        const int draw = change(state);
        if (randomState.compare_exchange_weak(seen, pack(state), std::memory_order_relaxed)) return draw;
    }
}

int localClockSeconds() {
    const std::time_t t = std::time(nullptr);
    std::tm fields{};
    if (localtime_r(&t, &fields) == nullptr) return 0;
    return fields.tm_sec;
}

}  // namespace

void seedGenerator(std::uint32_t seed) {
    updateRandomState([seed](RandomState& state) {
        state.generator = seed;
        return 0;
    });
}

int nextRandom() {
    return updateRandomState([](RandomState& state) { return generatorStep(state.generator); });
}

double randomUniformAt(int seconds) {
    const int draw = updateRandomState([seconds](RandomState& state) {
        state.generator = static_cast<std::uint32_t>(seconds) + static_cast<std::uint32_t>(state.seedOffset);
        const int first = generatorStep(state.generator);
        state.seedOffset = advancedSeedOffset(state.seedOffset);
        return first;
    });
    return draw / 32768.0;
}

double randomUniform() { return randomUniformAt(localClockSeconds()); }

}  // namespace ledgrix::numeric
