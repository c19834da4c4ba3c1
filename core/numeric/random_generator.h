// The random generator behind rand and ranuni.
//
//  1. One 15-bit linear congruential generator:
//     state <- state * 214013 + 2531011 (mod 2^32), draw = bits 16..30 of
//     the new state. The state is 1 when the process starts, so the first
//     draws of a fresh process are 41, 18467, 6334, 26500, 19169, 15724
//     (the loadable extensions are linked never to be unloaded, so a host
//     that closes one and loads it again draws on).
//  2. It is the library's only state that outlives a call, and lives in one
//     place (random_generator.cpp), shared by every connection and engine
//     of the process that reach this copy of the library. Each call changes
//     it in one atomic step, so connections on several threads (and an
//     engine's own worker threads) may draw at once without a data race:
//     they share the one sequence.
//  3. randomUniform() is the draw behind ranuni: the generator reseeded with
//     the clock's local seconds (0..59) plus a seed offset, its first draw
//     divided by 32768 (so in [0, 1), a multiple of 1/32768). The offset
//     starts at 1 and, after every call, takes one step of the same
//     congruential rule (offset <- offset * 214013 + 2531011). So calls
//     within one second reseed differently, and their values follow the
//     generator's own sequence, shifted by the clock: they spread over
//     [0, 1) like plain draws. (Stepping the offset by the draw instead,
//     offset + r, falls into short cycles of about a thousand values.)
#pragma once

#include <cstdint>

namespace ledgrix::numeric {

inline constexpr std::uint32_t kGeneratorMultiplier = 214013;
inline constexpr std::uint32_t kGeneratorIncrement = 2531011;

// One step of the generator on `state`; returns the draw, 0..32767.
inline int generatorStep(std::uint32_t& state) {
    state = state * kGeneratorMultiplier + kGeneratorIncrement;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

// The shared generator: replace its state, take the next draw.
void seedGenerator(std::uint32_t seed);
int nextRandom();

// The seed offset after a ranuni draw (point 3), wrapping at 32 bits.
inline std::int32_t advancedSeedOffset(std::int32_t offset) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) * kGeneratorMultiplier +
                                     kGeneratorIncrement);
}

// The clock-seeded draw behind ranuni (point 3).
double randomUniform();

// randomUniform with the clock's seconds given: reseeds the shared generator
// with seconds + offset, draws once, advances the offset.
double randomUniformAt(int seconds);

}  // namespace ledgrix::numeric
