// Upper bounds and sample sizes: the published reference figures, the fast
// search against a plain search from n = 1, the properties a plan must have,
// and the argument checks.
#include "core/sampling/audit_bounds.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace ledgrix {
namespace {

constexpr auto kPoisson = SamplingModel::Poisson;
constexpr auto kBinomial = SamplingModel::Binomial;
constexpr auto kHypergeometric = SamplingModel::Hypergeometric;

// Gives the lowercase model name that failing expectations print beside their arguments.
const char* nameOf(SamplingModel model) {
    switch (model) {
        case SamplingModel::Poisson: return "poisson";
        case SamplingModel::Binomial: return "binomial";
        case SamplingModel::Hypergeometric: return "hypergeometric";
    }
    // Reached only by a value outside the three enumerators, since each named case returns.
    return "?";
}

// ---- the plain reference -------------------------------------------------------

// The bound for k errors in n, straight from the definitions (k real for
// the Poisson model); the hypergeometric K scanned upwards from k.
double referenceBound(SamplingModel model, std::int64_t n, double k, double c, std::int64_t population) {
    switch (model) {
        // The Poisson bound is the mean whose chance of at most k errors is 1 - c, which is the c
        // quantile of a gamma of shape 1 + k, made a rate by dividing by n; for k 0 and c 0.95
        // that mean is -ln(0.05), about 2.9957, and n 60 gives 0.04993.
        case SamplingModel::Poisson: return boost::math::gamma_p_inv(1.0 + k, c) / static_cast<double>(n);
        case SamplingModel::Binomial:
            // The binomial bound is the c quantile of a beta of 1 + k and n - k; when k reaches n
            // the second parameter would be zero or negative, so the bound is 1.
            return k >= static_cast<double>(n) ? 1.0 : boost::math::ibeta_inv(1.0 + k, static_cast<double>(n) - k, c);
        case SamplingModel::Hypergeometric: break;
    }
    const auto errors = static_cast<std::int64_t>(k);
    // A population holding exactly the errors found is always possible, so that count is the bound
    // when no larger K passes.
    std::int64_t largest = errors;
    // K stops where the population's clean items can still supply the sample's n - errors clean
    // ones; with population 100, n 100 and 3 errors the loop never runs and the bound is 0.03.
    for (std::int64_t K = errors + 1; K <= population - (n - errors); ++K) {
        const boost::math::hypergeometric_distribution<double> d(static_cast<unsigned>(K), static_cast<unsigned>(n),
                                                                 static_cast<unsigned>(population));
        // With K errors in the population, a sample of n holds at least n + K - population of
        // them, so any smaller count has probability 0.
        const std::int64_t least = std::max<std::int64_t>(0, n + K - population);
        const double cdf = errors < least ? 0.0 : boost::math::cdf(d, static_cast<unsigned>(errors));
        // The chance of at most `errors` falls as K rises, so the first K whose chance is no
        // longer above 1 - c ends the scan; the negated test ends it on NaN as well.
        if (!(cdf > 1.0 - c)) break;
        largest = K;
    }
    return static_cast<double>(largest) / static_cast<double>(population);
}

// Expected errors of a plan of n, from the definition.
double referenceErrors(SamplingModel model, double expected, std::int64_t n) {
    // An expected value below 1 is a rate scaled by n, and one of at least 1 is already a count:
    // 0.025 at n 234 gives 5.85, while 2.2 stays 2.2.
    const double errors = expected < 1.0 ? expected * static_cast<double>(n) : expected;
    // The Poisson model keeps fractional errors, so 0.025 at n 231 stays 5.775.
    if (model == SamplingModel::Poisson) return errors;
    // Other models round up to whole errors; the 1e-9 keeps 0.07 * 100, which is 7.000000000000001
    // in double, at 7 rather than 8.
    return std::ceil(errors - 1e-9);
}

// The smallest n by trying n = 1, 2, 3, ... up to the population or
// `limit`; -1 when none meets the bound.
std::int64_t referenceSize(double m, double c, double expected, SamplingModel model, std::int64_t population,
                           std::int64_t limit = 2000) {
    // A population replaces the default limit for every model, so no plan exceeds the items
    // available.
    if (population != 0) limit = population;
    for (std::int64_t n = 1; n <= limit; ++n) {
        const double k = referenceErrors(model, expected, n);
        // A plan cannot expect more errors than it has items: a count of 2.5 skips sizes 1 and 2
        // in either model.
        if (k > static_cast<double>(n)) continue;
        // The bound must lie strictly below materiality; the first n to get there is the smallest
        // plan.
        if (referenceBound(model, n, k, c, population) < m) return n;
    }
    return -1;
}

// ---- reference figures -----------------------------------------------------------

TEST(SampleSize, PublishedFigures) {
    // Each case gives a plan's arguments and its size; population 0 means none is given, which the
    // hypergeometric model refuses.
    const struct {
        double materiality, confidence, expected;
        SamplingModel model;
        std::int64_t population, size;
    } cases[] = {
        {0.01, 0.95, 0, kPoisson, 0, 300},
        {0.05, 0.95, 0.025, kPoisson, 0, 231},
        {0.05, 0.95, 0.025, kBinomial, 0, 234},
        {0.05, 0.95, 2, kBinomial, 0, 124},
        {0.05, 0.95, 2, kPoisson, 0, 126},
        {0.05, 0.95, 2, kHypergeometric, 1000, 119},
        {0.01, 0.95, 0, kHypergeometric, 1000, 258},
        {0.05, 0.95, 0, kHypergeometric, 1000, 57},
        // AICPA audit guide, table A-1 (5 % risk of overreliance), tolerable rate 5 %
        {0.05, 0.95, 0, kBinomial, 0, 59},
        {0.05, 0.95, 0.01, kBinomial, 0, 93},
        {0.05, 0.95, 0.02, kBinomial, 0, 181},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sampleSize(c.materiality, c.confidence, c.expected, c.model, c.population), c.size)
            << c.materiality << " " << c.confidence << " " << c.expected << " " << nameOf(c.model) << " "
            << c.population;
    }
}

TEST(UpperBound, PublishedFigureAndClosedForms) {
    // The zero-error Poisson bound at n 60 is -ln(0.05) / 60.
    EXPECT_NEAR(upperBound(kPoisson, 60, 0, 0.95, 0), 0.04992887, 5e-9);
    // No errors: Poisson -ln(1 - c) / n, binomial 1 - (1 - c)^(1/n).
    for (std::int64_t n : {1, 7, 60, 1000}) {
        // At confidence 0.9, -ln(0.1) is about 2.3026, so n 7 gives about 0.3289.
        EXPECT_NEAR(upperBound(kPoisson, n, 0, 0.9, 0), -std::log(0.1) / static_cast<double>(n), 1e-14);
        EXPECT_NEAR(upperBound(kBinomial, n, 0, 0.9, 0), 1.0 - std::pow(0.1, 1.0 / static_cast<double>(n)), 1e-14);
    }
    // Every item in error: the binomial bound is 1; a whole population
    // examined: the hypergeometric bound is the errors found.
    EXPECT_EQ(upperBound(kBinomial, 5, 5, 0.95, 0), 1.0);
    EXPECT_EQ(upperBound(kHypergeometric, 100, 3, 0.95, 100), 0.03);
}

// The library's bound must equal the plain scan's exactly, over two populations and confidences on
// both sides of one half.
TEST(UpperBound, HypergeometricAgainstThePlainScan) {
    for (std::int64_t population : {50, 1000}) {
        for (std::int64_t n : {1, 10, 49}) {
            for (std::int64_t k : {0, 1, 5}) {
                if (k > n) continue;
                for (double c : {0.5, 0.95}) {
                    EXPECT_EQ(upperBound(kHypergeometric, n, k, c, population),
                              referenceBound(kHypergeometric, n, static_cast<double>(k), c, population))
                        << population << " " << n << " " << k << " " << c;
                }
            }
        }
    }
}

// ---- the fast search against the plain one --------------------------------------------

TEST(SampleSize, SameAsTryingEverySizeFromOne) {
    // Models without a population are checked over a grid of materialities, confidences, and
    // expected rates and counts against the search from n 1, capped at 2000.
    for (SamplingModel model : {kPoisson, kBinomial}) {
        for (double m : {0.02, 0.05, 0.1, 0.3}) {
            for (double c : {0.6, 0.9, 0.95, 0.99}) {
                for (double e : {0.0, 0.004, 0.01, 0.0125, 0.03, 1.0, 2.5, 4.0}) {
                    const std::int64_t expected = referenceSize(m, c, e, model, 0);
                    if (expected < 0) {  // none up to 2000: the search must agree
                        // Starting above the search limit lets a thrown SamplingError pass the
                        // check, as does any returned size above 2000.
                        std::int64_t n = kSampleSizeLimit + 1;
                        try {
                            n = sampleSize(m, c, e, model, 0);
                        } catch (const SamplingError&) {
                        }
                        EXPECT_GT(n, 2000) << nameOf(model) << " m " << m << " c " << c << " e " << e;
                    } else {
                        EXPECT_EQ(sampleSize(m, c, e, model, 0), expected)
                            << nameOf(model) << " m " << m << " c " << c << " e " << e;
                    }
                }
            }
        }
    }
    // With a population the plain search runs up to it, so a missing plan must make the library
    // throw.
    for (std::int64_t population : {60, 400}) {
        for (double m : {0.05, 0.1}) {
            for (double c : {0.9, 0.95}) {
                for (double e : {0.0, 0.01, 0.02, 1.0, 2.0}) {
                    const std::int64_t expected = referenceSize(m, c, e, kHypergeometric, population);
                    if (expected < 0) {
                        EXPECT_THROW(sampleSize(m, c, e, kHypergeometric, population), SamplingError);
                    } else {
                        EXPECT_EQ(sampleSize(m, c, e, kHypergeometric, population), expected)
                            << "N " << population << " m " << m << " c " << c << " e " << e;
                    }
                }
            }
        }
    }
}

TEST(SampleSize, LargePlansMeetTheirBoundAndTheSizeBeforeDoesNot) {
    // Far beyond the reach of the plain search: the result meets the bound
    // with its own expected errors, and one item fewer does not.
    const struct {
        double m, e;
        SamplingModel model;
        std::int64_t population;
    } cases[] = {
        {0.02, 0.0199, kPoisson, 0},
        {0.02, 0.019, kBinomial, 0},
        {0.001, 0.0005, kBinomial, 0},
        {0.02, 0.015, kHypergeometric, 1'000'000},
    };
    for (const auto& c : cases) {
        const std::int64_t n = sampleSize(c.m, 0.95, c.e, c.model, c.population);
        const auto bound = [&](std::int64_t size) {
            // Each size is judged with its own expected errors, since an expected rate scales with
            // n.
            return referenceBound(c.model, size, referenceErrors(c.model, c.e, size), 0.95, c.population);
        };
        EXPECT_LT(bound(n), c.m) << nameOf(c.model) << " " << n;
        // With the check before it, this pins n as the smallest size whose bound is below
        // materiality.
        EXPECT_GE(bound(n - 1), c.m) << nameOf(c.model) << " " << n;
    }
}

TEST(SampleSize, APopulationCapsTheSearchAtItsSize) {
    // The plan's own size is still found when it is the whole population;
    // one item fewer, and no plan exists.
    const struct {
        double m, c, e;
        SamplingModel model;
    } cases[] = {
        {0.05, 0.95, 0.02, kBinomial}, {0.05, 0.95, 0.025, kPoisson}, {0.01, 0.95, 0, kPoisson},
        {0.05, 0.95, 2, kBinomial},    {0.1, 0.9, 0.03, kBinomial},
    };
    for (const auto& c : cases) {
        const std::int64_t n = sampleSize(c.m, c.c, c.e, c.model, 0);
        EXPECT_EQ(sampleSize(c.m, c.c, c.e, c.model, n), n) << nameOf(c.model) << " " << n;
        EXPECT_EQ(sampleSize(c.m, c.c, c.e, c.model, n + 1), n) << nameOf(c.model) << " " << n;
        // A population one item short of the plan leaves no size that meets the bound, for the
        // Poisson and binomial models too.
        EXPECT_THROW(sampleSize(c.m, c.c, c.e, c.model, n - 1), SamplingError) << nameOf(c.model) << " " << n;
    }
}

// ---- properties of a plan -------------------------------------------------------------

TEST(SampleSize, GrowsWithConfidenceAndFallsWithMateriality) {
    const double confidences[] = {0.5, 0.8, 0.9, 0.95, 0.975, 0.99, 0.999};
    const double materialities[] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2};
    for (SamplingModel model : {kPoisson, kBinomial, kHypergeometric}) {
        // 20000 items for the hypergeometric model, none for the others.
        const std::int64_t population = model == kHypergeometric ? 20000 : 0;
        for (double e : {0.0, 0.002, 1.0}) {
            for (double m : materialities) {
                // Starting at 0 lets the first confidence pass; each later size must be at least
                // the one before.
                std::int64_t previous = 0;
                for (double c : confidences) {
                    const std::int64_t n = sampleSize(m, c, e, model, population);
                    EXPECT_GE(n, previous) << nameOf(model) << " m " << m << " c " << c << " e " << e;
                    previous = n;
                }
            }
            for (double c : confidences) {
                // Starting at the search limit lets the first materiality pass; materialities
                // rise, so sizes must not.
                std::int64_t previous = kSampleSizeLimit;
                for (double m : materialities) {
                    const std::int64_t n = sampleSize(m, c, e, model, population);
                    EXPECT_LE(n, previous) << nameOf(model) << " m " << m << " c " << c << " e " << e;
                    previous = n;
                }
            }
        }
    }
}

TEST(SampleSize, HypergeometricApproachesBinomialForLargePopulations) {
    for (double e : {0.0, 0.01, 2.0}) {
        const std::int64_t binomial = sampleSize(0.05, 0.95, e, kBinomial, 0);
        // The first gap is measured against the binomial size itself, which any gap meets since
        // the hypergeometric size is positive.
        std::int64_t previousGap = binomial;
        for (std::int64_t population : {500, 5000, 50000, 10'000'000}) {
            const std::int64_t hypergeometric = sampleSize(0.05, 0.95, e, kHypergeometric, population);
            EXPECT_LE(hypergeometric, binomial) << e << " " << population;  // a finite population needs no more
            // Each larger population must bring the hypergeometric size at least as close to the
            // binomial one.
            EXPECT_LE(binomial - hypergeometric, previousGap) << e << " " << population;
            previousGap = binomial - hypergeometric;
        }
        // At ten million items the two sizes differ by at most one.
        EXPECT_LE(previousGap, 1) << e;
    }
    for (std::int64_t k : {0, 2, 5}) {
        // At n 100 the two bounds agree within 1e-4 for 0, 2 and 5 errors.
        EXPECT_NEAR(upperBound(kHypergeometric, 100, k, 0.95, 10'000'000), upperBound(kBinomial, 100, k, 0.95, 0),
                    1e-4)
            << k;
    }
}

TEST(SampleSize, ExpectedErrorsOfAPlan) {
    EXPECT_EQ(expectedErrors(kBinomial, 0.07, 100), 7.0);  // 0.07 * 100 is 7.000000000000001 in double
    // 0.025 * 234 is 5.85, rounded up to 6.
    EXPECT_EQ(expectedErrors(kBinomial, 0.025, 234), 6.0);
    EXPECT_EQ(expectedErrors(kHypergeometric, 0.01, 93), 1.0);
    // 2.2 is already a count and rounds up to 3.
    EXPECT_EQ(expectedErrors(kBinomial, 2.2, 50), 3.0);
    EXPECT_DOUBLE_EQ(expectedErrors(kPoisson, 0.025, 231), 5.775);
    // A count stays fractional under the Poisson model.
    EXPECT_EQ(expectedErrors(kPoisson, 2.5, 100), 2.5);
    EXPECT_EQ(expectedErrors(kBinomial, 0.0, 100), 0.0);
}

// ---- argument checks --------------------------------------------------------------------

std::string failure(auto&& call) {
    // Returns the SamplingError's message or "no error", so each case compares as a string; any
    // other exception type passes through.
    try {
        call();
    } catch (const SamplingError& error) {
        return error.what();
    }
    return "no error";
}

TEST(SampleSize, BadArgumentsAndImpossiblePlans) {
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {failure([] { sampleSize(0, 0.95, 0, kPoisson, 0); }), "materiality must be a rate in (0, 1)"},
        {failure([] { sampleSize(1, 0.95, 0, kPoisson, 0); }), "materiality must be a rate in (0, 1)"},
        {failure([] { sampleSize(0.05, 1, 0, kPoisson, 0); }), "confidence must be in (0, 1)"},
        {failure([] { sampleSize(0.05, 0.95, -0.1, kPoisson, 0); }),
         "expected must be a rate in [0, 1) or a number of errors of at least 1"},
        {failure([] { sampleSize(0.05, 0.95, 0, kHypergeometric, 0); }),
         "the hypergeometric model needs the population"},
        {failure([] { sampleSize(0.05, 0.95, 0.06, kBinomial, 0); }),
         "no sample of up to 10000000 items has its bound below materiality 0.05 at confidence 0.95 with expected "
         "0.06"},
        {failure([] { sampleSize(0.01, 0.95, 0, kPoisson, 200); }),
         "no sample of up to 200 items has its bound below materiality 0.01 at confidence 0.95 with expected 0"},
        {failure([] { upperBound(kPoisson, 0, 0, 0.95, 0); }), "n must be a whole number of at least 1"},
        {failure([] { upperBound(kBinomial, 10, 11, 0.95, 0); }), "errors must be a whole number from 0 to n"},
        {failure([] { upperBound(kBinomial, 10, -1, 0.95, 0); }), "errors must be a whole number from 0 to n"},
        {failure([] { upperBound(kHypergeometric, 10, 1, 0.95, 0); }),
         "the hypergeometric model needs the population"},
        {failure([] { upperBound(kHypergeometric, 10, 1, 0.95, 9); }), "population must be at least n"},
        {failure([] { upperBound(kPoisson, 10, 1, 0, 0); }), "confidence must be in (0, 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(SampleSize, ModelNames) {
    // Names match without regard to case; a prefix such as "hyper" or an empty name gives no
    // model.
    EXPECT_EQ(samplingModelNamed("poisson"), kPoisson);
    EXPECT_EQ(samplingModelNamed("Binomial"), kBinomial);
    EXPECT_EQ(samplingModelNamed("HYPERGEOMETRIC"), kHypergeometric);
    EXPECT_EQ(samplingModelNamed("hyper"), std::nullopt);
    EXPECT_EQ(samplingModelNamed(""), std::nullopt);
}

}  // namespace
}  // namespace ledgrix
