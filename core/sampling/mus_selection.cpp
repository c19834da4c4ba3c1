#include "core/sampling/mus_selection.h"

#include <algorithm>
#include <cmath>

#include "core/sampling/sampling_common.h"

namespace ledgrix {

namespace {

// Units below one value are counted in 64 bits with room to spare.
constexpr double kMostUnits = 0x1.0p52;

// The number of j >= 0 with unit(j) <= c, for a unit(j) that never
// decreases with j (point 5), starting from an estimate of that number.
template <class Unit>
std::int64_t unitsAtOrBelow(double c, double estimate, const Unit& unit) {
    if (!(unit(0) <= c)) return 0;
    if (!(estimate < kMostUnits)) throw SamplingError("the interval is too small for the amounts (over 2^52 units)");
    std::int64_t count = std::max<std::int64_t>(1, static_cast<std::int64_t>(estimate) - 1);
    while (count > 1 && unit(count - 1) > c) --count;  // unit(0) .. unit(count - 1) lie at or below c
    while (unit(count) <= c) ++count;
    return count;
}

std::uint64_t splitmix64(std::uint64_t state) {
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::int64_t musHits(double cum, double value, double interval, double start) {
    if (!(value > 0.0)) return 0;  // point 1
    const auto unit = [&](std::int64_t j) { return start + static_cast<double>(j) * interval; };
    const auto atOrBelow = [&](double c) { return unitsAtOrBelow(c, (c - start) / interval + 1.0, unit); };
    return atOrBelow(cum) - atOrBelow(cum - value);
}

double cellFraction(std::uint64_t seed, std::int64_t cell) {
    const std::uint64_t state = seed + (static_cast<std::uint64_t>(cell) + 1) * 0x9E3779B97F4A7C15ull;
    return (static_cast<double>(splitmix64(state) >> 11) + 0.5) * 0x1.0p-53;
}

std::int64_t musCellHits(double cum, double value, double interval, std::uint64_t seed) {
    if (!(value > 0.0)) return 0;  // point 1
    const auto unit = [&](std::int64_t j) { return (static_cast<double>(j) + cellFraction(seed, j)) * interval; };
    const auto atOrBelow = [&](double c) { return unitsAtOrBelow(c, c / interval, unit); };
    return atOrBelow(cum) - atOrBelow(cum - value);
}

}  // namespace ledgrix
