// Upper bounds of a misstatement rate and the sample sizes that plan for them
// (sample_size, upper_bound).
//
//  1. Models. For k errors in a sample of n items at confidence c:
//       poisson         the c-quantile of gamma(shape 1 + k, rate n);
//       binomial        the c-quantile of beta(1 + k, n - k), 1 when k = n;
//       hypergeometric  (population of N items or currency units) the
//                       largest K/N, K = k..N, with P(X <= k) > 1 - c, X the
//                       errors in a sample of n drawn from N of which K are
//                       in error.
//     The distributions are Boost.Math's.
//  2. Expected errors of a plan with n items: expected * n for expected below
//     1 (a rate), else expected (a count). Poisson keeps them real; binomial
//     and hypergeometric round them up to a whole number. A product within
//     1e-12 (relative) of a whole number is that number: 0.07 * 100 is 7
//     errors, not the 8 that rounding the double 7.000000000000001 up gives.
//  3. The sample size is the smallest n, 1 <= n <= limit (the population if
//     one is given, else 10^7), whose bound with the expected errors of n
//     (point 2) is below the materiality. It is found exactly, with few
//     evaluations, from two properties of every model: for a fixed count k
//     the bound falls as n grows, and for a fixed n it grows with k; and the
//     expected errors never fall as n grows. So when n fails with its count
//     k, every n' from n up to n*(k), the first size whose bound with k
//     errors is below the materiality, fails as well (its own count is at
//     least k). The search jumps to n*(k) (found by galloping and bisection
//     over the monotone bound) and repeats with the count of n*(k) until a
//     size meets its own count; no size below the result meets it.
//  4. A bad argument throws SamplingError with a message that says what the
//     argument must be; the SQL routines prefix the function's name. An
//     expected count of errors at or beyond the largest sample is such an
//     error, and so is a plan beyond the range of the numerical library
//     (its own messages never reach the user).
//  5. The search is bounded, deterministically: each evaluation of a bound
//     counts kEvaluationWork units (about a microsecond), each term of a
//     hand-made hypergeometric sum (point 6) kSumTermWork, each item of the
//     population in one of Boost's hypergeometric evaluations kBoostItemWork
//     (their time grows with the population: some 25 us at 1,000 items,
//     7 ms at 100,000), and past kSearchWork
//     units (some 50,000 evaluations, a tenth to a third of a second) the
//     search gives up with a SamplingError that names expected and
//     materiality (it crawls when the expected error rate lies close to the
//     materiality).
//     kSearchTime of wall-clock time is a backstop only. With a StopPoll
//     (stop_check.h) it is polled between evaluations and inside long ones,
//     and throws SamplingStopped once it says stop.
//  6. Populations beyond 100,000 with K or n (point 1) of at most
//     1,000,000 have their hypergeometric probabilities summed term by term
//     (Boost's evaluation takes time linear in the population there, 14 s
//     for 2 billion items); smaller populations are Boost's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/sampling/sampling_common.h"
#include "core/common/stop_check.h"

namespace ledgrix {

enum class SamplingModel { Poisson, Binomial, Hypergeometric };

// 'poisson', 'binomial' or 'hypergeometric' in any letter case; empty
// otherwise.
std::optional<SamplingModel> samplingModelNamed(std::string_view name);

// The largest sample size sampleSize tries without a population (point 3).
inline constexpr std::int64_t kSampleSizeLimit = 10'000'000;

// The bound of point 1 for a whole number of errors, 0 <= errors <= n.
// population is needed for the hypergeometric model (0: none given); for the
// others it is only checked to hold n.
double upperBound(SamplingModel model, std::int64_t n, std::int64_t errors, double confidence,
                  std::int64_t population);

// The expected errors of a plan with n items (point 2).
double expectedErrors(SamplingModel model, double expected, std::int64_t n);

// Point 5.
inline constexpr std::uint64_t kEvaluationWork = 1000;
inline constexpr std::uint64_t kSumTermWork = 10;
inline constexpr std::uint64_t kBoostItemWork = 10;
inline constexpr std::uint64_t kSearchWork = 50'000'000;
inline constexpr std::chrono::seconds kSearchTime{1};
struct SamplingStopped {};

// The sample size of point 3; materiality and confidence in (0, 1),
// expected >= 0, population 0 (none) or at least 1.
std::int64_t sampleSize(double materiality, double confidence, double expected, SamplingModel model,
                        std::int64_t population, StopPoll* poll = nullptr);

}  // namespace ledgrix
