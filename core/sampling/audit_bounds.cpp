#include "core/sampling/audit_bounds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

namespace ledgrix {

namespace {

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

void checkConfidence(double confidence) {
    if (!(confidence > 0.0 && confidence < 1.0)) throw SamplingError("confidence must be in (0, 1)");
}

// Shapes beyond this take Boost's gamma series seconds before they fail.
constexpr double kLargestShape = 1e8;

// The c-quantile of gamma(shape, rate 1); beyond kLargestShape a
// std::domain_error, which sampleSize reports in the plan's terms.
double gammaQuantile(double confidence, double shape) {
    if (!(shape <= kLargestShape)) throw std::domain_error("gamma shape beyond the series' reach");
    return boost::math::gamma_p_inv(shape, confidence);
}

// The c-quantile of beta(a, b); 1 when b is 0 (all mass at 1).
double betaQuantile(double confidence, double a, double b) {
    return b <= 0.0 ? 1.0 : boost::math::ibeta_inv(a, b, confidence);
}

// Populations up to this size are left to Boost's hypergeometric
// distribution (point 1 of the header); beyond, sums of few terms are
// taken by hand (hypergeometricCdfBySum).
constexpr std::int64_t kBoostPopulation = 100'000;
// The most terms the hand-made sum takes (the smaller of K and n).
constexpr std::int64_t kLargestSum = 1'000'000;

// P(X <= k) as the sum of the probabilities of 0..k errors, for a
// population beyond kBoostPopulation where no errors are possible
// (n + K <= N) and min(K, n) is at most kLargestSum; a NaN otherwise. Boost
// takes time linear in the population there (14 s at 2 billion items for
// K = 1, with a relative error of 1e-10); the sum takes time linear in the
// smaller of K and n, and each term comes from the one before by the exact
// ratio of neighbouring probabilities, in long doubles with the binary
// exponent kept apart against underflow.
double hypergeometricCdfBySum(std::int64_t k, std::int64_t errorsInPopulation, std::int64_t population,
                              std::int64_t n, StopPoll* poll, std::uint64_t* work) {
    // The distribution is symmetric in K and n. Long doubles keep the sum
    // exact to the double's last bit, where a tie of the search is decided.
    const long double few = static_cast<long double>(std::min(errorsInPopulation, n));
    const long double many = static_cast<long double>(std::max(errorsInPopulation, n));
    const long double items = static_cast<long double>(population);
    if (few > static_cast<long double>(kLargestSum) || few + many > items) return std::nan("");
    // P(X = 0) = product over i < few of (N - many - i) / (N - i), kept as
    // mantissa * 2^exponent (it may lie below any floating-point range).
    long double mantissa = 1.0L;
    long exponent = 0;
    const auto normalise = [&] {
        int shift = 0;
        mantissa = std::frexp(mantissa, &shift);
        exponent += shift;
    };
    if (work != nullptr) *work += kSumTermWork * static_cast<std::uint64_t>(few);
    for (long double i = 0; i < few; ++i) {
        mantissa *= (items - many - i) / (items - i);
        if (static_cast<std::int64_t>(i) % 64 == 63) normalise();
        if (pollDone(poll, 1)) throw SamplingStopped{};
    }
    normalise();
    // Each next probability by the ratio of neighbours; the sum is kept in
    // the same scale, 2^exponent. Past the mode the terms fall, and once
    // they are below 1e-30 of the sum the rest (fewer than a million
    // falling terms) cannot reach the double's last bit.
    long double scaledSum = 0.0L;
    for (std::int64_t x = 0; x <= k; ++x) {
        if (work != nullptr) *work += kSumTermWork;
        scaledSum += mantissa;
        const long double e = static_cast<long double>(x);
        const long double ratio = (few - e) * (many - e) / ((e + 1.0L) * (items - few - many + e + 1.0L));
        if (ratio < 1.0L && mantissa < scaledSum * 1e-30L) break;
        mantissa *= ratio;
        if (x % 64 == 63) {
            int shift = 0;
            mantissa = std::frexp(mantissa, &shift);
            exponent += shift;
            scaledSum = std::ldexp(scaledSum, -shift);
        }
        if (pollDone(poll, 1)) throw SamplingStopped{};
    }
    const long double sum = exponent < -20000 ? 0.0L : std::ldexp(scaledSum, static_cast<int>(exponent));
    return static_cast<double>(std::min(sum, 1.0L));
}

// P(X <= k) for X the errors in a sample of n drawn from N items of which K
// are in error; 0 and 1 outside the values X can take.
double hypergeometricCdf(std::int64_t k, std::int64_t errorsInPopulation, std::int64_t population,
                         std::int64_t n, StopPoll* poll = nullptr, std::uint64_t* work = nullptr) {
    const std::int64_t least = std::max<std::int64_t>(0, n + errorsInPopulation - population);
    const std::int64_t most = std::min(errorsInPopulation, n);
    if (k < least) return 0.0;
    if (k >= most) return 1.0;
    if (population > kBoostPopulation) {
        const double sum = hypergeometricCdfBySum(k, errorsInPopulation, population, n, poll, work);
        if (!std::isnan(sum)) return sum;
    }
    if (work != nullptr) *work += kBoostItemWork * static_cast<std::uint64_t>(population);
    const boost::math::hypergeometric_distribution<double> errors(
        static_cast<unsigned>(errorsInPopulation), static_cast<unsigned>(n), static_cast<unsigned>(population));
    return boost::math::cdf(errors, static_cast<unsigned>(k));
}

// The largest population limit the hypergeometric distribution takes.
constexpr std::int64_t kLargestPopulation = 2'000'000'000;

void checkPopulation(std::int64_t population) {
    if (population < 0) throw SamplingError("population must be a whole number of at least 1");
}

}  // namespace

std::optional<SamplingModel> samplingModelNamed(std::string_view name) {
    if (equalsIgnoringCase(name, "poisson")) return SamplingModel::Poisson;
    if (equalsIgnoringCase(name, "binomial")) return SamplingModel::Binomial;
    if (equalsIgnoringCase(name, "hypergeometric")) return SamplingModel::Hypergeometric;
    return std::nullopt;
}

double upperBound(SamplingModel model, std::int64_t n, std::int64_t errors, double confidence,
                  std::int64_t population) {
    checkConfidence(confidence);
    checkPopulation(population);
    if (n < 1) throw SamplingError("n must be a whole number of at least 1");
    if (errors < 0 || errors > n) throw SamplingError("errors must be a whole number from 0 to n");
    if (population != 0 && population < n) throw SamplingError("population must be at least n");
    switch (model) {
        case SamplingModel::Poisson:
            return gammaQuantile(confidence, 1.0 + static_cast<double>(errors)) / static_cast<double>(n);
        case SamplingModel::Binomial:
            return betaQuantile(confidence, 1.0 + static_cast<double>(errors), static_cast<double>(n - errors));
        case SamplingModel::Hypergeometric: break;
    }
    if (population == 0) throw SamplingError("the hypergeometric model needs the population");
    if (population > kLargestPopulation) throw SamplingError("population must be at most 2000000000");
    // The cdf falls as K grows; K = errors always qualifies (its cdf is 1),
    // K beyond N - (n - errors) never does (its cdf is 0).
    const double tail = 1.0 - confidence;
    std::int64_t good = errors;
    std::int64_t bad = population - (n - errors) + 1;
    while (bad - good > 1) {
        const std::int64_t mid = good + (bad - good) / 2;
        (hypergeometricCdf(errors, mid, population, n) > tail ? good : bad) = mid;
    }
    return static_cast<double>(good) / static_cast<double>(population);
}

double expectedErrors(SamplingModel model, double expected, std::int64_t n) {
    const double errors = expected < 1.0 ? expected * static_cast<double>(n) : expected;
    if (model == SamplingModel::Poisson) return errors;
    const double whole = std::nearbyint(errors);
    if (std::fabs(errors - whole) <= 1e-12 * std::max(1.0, errors)) return whole;
    return std::ceil(errors);
}

namespace {

const char* modelName(SamplingModel model) {
    switch (model) {
        case SamplingModel::Poisson: return "poisson";
        case SamplingModel::Binomial: return "binomial";
        case SamplingModel::Hypergeometric: return "hypergeometric";
    }
    return "";
}

// The first size from `from` to the limit that meets a fixed k (meets:
// false, then true as the size grows), if any: galloping from a guess to a
// failing and a meeting size, then bisection between them. Steps never
// pass the limit (no overflow near the 64-bit range).
template <typename Meets>
std::optional<std::int64_t> firstMeeting(std::int64_t from, std::int64_t limit, std::int64_t guess, Meets meets) {
    if (meets(from)) return from;
    if (from >= limit) return std::nullopt;
    std::int64_t bad = from, good = 0;
    const std::int64_t start = std::clamp(guess, from + 1, limit);
    if (meets(start)) {
        good = start;
        for (std::int64_t step = 1; step < good - bad; step = step > limit / 2 ? limit : step * 2) {
            if (!meets(good - step)) {
                bad = good - step;
                break;
            }
            good -= step;
        }
    } else {
        bad = start;
        for (std::int64_t step = 1;; step = step > limit / 2 ? limit : step * 2) {
            if (bad >= limit) return std::nullopt;
            const std::int64_t probe = step >= limit - bad ? limit : bad + step;
            if (meets(probe)) {
                good = probe;
                break;
            }
            bad = probe;
        }
    }
    while (good - bad > 1) {
        const std::int64_t mid = bad + (good - bad) / 2;
        (meets(mid) ? good : bad) = mid;
    }
    return good;
}

}  // namespace

std::int64_t sampleSize(double materiality, double confidence, double expected, SamplingModel model,
                        std::int64_t population, StopPoll* poll) {
    if (!(materiality > 0.0 && materiality < 1.0)) throw SamplingError("materiality must be a rate in (0, 1)");
    checkConfidence(confidence);
    if (!(expected >= 0.0 && std::isfinite(expected))) {
        throw SamplingError("expected must be a rate in [0, 1) or a number of errors of at least 1");
    }
    checkPopulation(population);
    if (model == SamplingModel::Hypergeometric) {
        if (population == 0) throw SamplingError("the hypergeometric model needs the population");
        if (population > kLargestPopulation) throw SamplingError("population must be at most 2000000000");
    }
    const std::int64_t limit = population != 0 ? population : kSampleSizeLimit;
    const auto plan = [&] {
        return "materiality " + numberText(materiality) + " at confidence " + numberText(confidence) +
               " with expected " + numberText(expected);
    };
    // A sample holds more items than errors: an expected count of errors
    // (point 2) at or beyond the limit leaves no sample to find.
    if (expected >= 1.0 && expected >= static_cast<double>(limit)) {
        throw SamplingError("expected must be fewer errors than the largest sample (" + std::to_string(limit) +
                            " items)");
    }

    // The smallest K whose share K/N reaches the materiality: the
    // hypergeometric bound is below the materiality exactly when that K no
    // longer qualifies (its cdf is at most 1 - confidence).
    std::int64_t materialErrors = 0;
    if (model == SamplingModel::Hypergeometric) {
        const double n = static_cast<double>(population);
        materialErrors = static_cast<std::int64_t>(std::ceil(materiality * n));
        while (materialErrors > 0 && static_cast<double>(materialErrors - 1) / n >= materiality) --materialErrors;
        while (static_cast<double>(materialErrors) / n < materiality) ++materialErrors;
    }

    // Whether a sample of n with k errors has its bound below the
    // materiality; for a fixed k this turns true once and stays true.
    double cachedShape = -1.0, cachedQuantile = 0.0;
    std::uint64_t work = 0;
    const auto started = std::chrono::steady_clock::now();
    // A gamma quantile costs more as its shape grows (some 20 us at 10^6,
    // 200 us at 10^8): counted as work in proportion (point 5).
    const auto countedQuantile = [&](double shape) {
        work += static_cast<std::uint64_t>(static_cast<double>(kEvaluationWork) * (1.0 + shape / 1e5));
        return gammaQuantile(confidence, shape);
    };
    const auto meets = [&](std::int64_t n, double k) {
        // Bounded (point 5): the work done, and the clock as a backstop.
        work += kEvaluationWork;
        if (work > kSearchWork || std::chrono::steady_clock::now() - started > kSearchTime) {
            throw SamplingError("the search for the sample size gave up: expected " + numberText(expected) +
                                " lies too close to materiality " + numberText(materiality) + " for the " +
                                modelName(model) + " model to settle among plans of up to " +
                                std::to_string(limit) + " items");
        }
        if (pollDone(poll, 4096)) throw SamplingStopped{};
        switch (model) {
            case SamplingModel::Poisson:
                if (k + 1.0 != cachedShape) {
                    cachedShape = k + 1.0;
                    cachedQuantile = countedQuantile(cachedShape);
                }
                return cachedQuantile / static_cast<double>(n) < materiality;
            case SamplingModel::Binomial:
                // qbeta(c, 1 + k, n - k) < m, read from the cdf (cheaper than the quantile)
                if (static_cast<double>(n) <= k) return false;
                return boost::math::ibeta(1.0 + k, static_cast<double>(n) - k, materiality) > confidence;
            case SamplingModel::Hypergeometric:
                if (static_cast<double>(n) <= k) return false;
                return hypergeometricCdf(static_cast<std::int64_t>(k), materialErrors, population, n, poll, &work) <=
                       1.0 - confidence;
        }
        return false;
    };

    // Where the first size that meets a fixed k should lie: the Poisson
    // bound's exact answer, which the binomial and hypergeometric bounds
    // (never above it) reach at or a little before. Only a starting point.
    const auto guess = [&](double k) -> std::int64_t {
        const double poissonSize = std::floor(countedQuantile(k + 1.0) / materiality) + 1.0;
        // Compared as doubles below 2^63: the limit itself may be 2^63 - 1.
        return poissonSize < static_cast<double>(limit) && poissonSize < 0x1.0p62
                   ? static_cast<std::int64_t>(poissonSize)
                   : limit;
    };

    // Boost's own failures (an argument beyond what its series reach) are
    // told in the terms of the plan (point 4).
    try {
        std::int64_t n = 1;
        for (;;) {
            const double k = expectedErrors(model, expected, n);
            const auto next = firstMeeting(n, limit, guess(k), [&](std::int64_t size) { return meets(size, k); });
            if (!next) {
                throw SamplingError("no sample of up to " + std::to_string(limit) +
                                    " items has its bound below " + plan());
            }
            if (*next == n) return n;
            n = *next;
        }
    } catch (const SamplingError&) {
        throw;
    } catch (const SamplingStopped&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw SamplingError(std::string("the ") + modelName(model) + " model cannot be evaluated for " + plan() +
                            ": expected or materiality is beyond the range its numerics answer");
    }
}

}  // namespace ledgrix
