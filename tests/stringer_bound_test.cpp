// The Stringer bound and its corrections: the published figures, the
// zero-error bound, one taint by hand, order and capping, the
// understatements that count, and too many misstatements.
#include "core/sampling/stringer_bound.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "core/sampling/audit_bounds.h"

namespace ledgrix {
namespace {

using C = StringerCorrection;

double bound(std::vector<double> taints, std::int64_t n, double c, C correction = C::None) {
    return stringerBound(taints, n, c, correction);
}

TEST(StringerBound, PublishedFiguresOfTheCorrections) {
    // n = 60, three overstatements of 0.6 and three understatements of 0.5,
    // 95 %: the figures to the digits they are published with.
    const std::vector<double> taints = {0.6, 0.6, 0.6, -0.5, -0.5, -0.5};
    EXPECT_NEAR(bound(taints, 60, 0.95, C::Meikle), 0.0338254, 0.5e-7);
    EXPECT_NEAR(bound(taints, 60, 0.95, C::Lta), 0.06899349, 0.5e-8);
    EXPECT_NEAR(bound(taints, 60, 0.95, C::Pvz), 0.07590801, 0.5e-8);
    // lta subtracts the understatements' sum over n from the plain bound.
    EXPECT_NEAR(bound(taints, 60, 0.95, C::None) - 1.5 / 60, bound(taints, 60, 0.95, C::Lta), 1e-15);
}

TEST(StringerBound, NoErrorsGiveTheZeroErrorBound) {
    for (std::int64_t n : {1, 20, 60, 500}) {
        for (double c : {0.8, 0.95, 0.99}) {
            for (C correction : {C::None, C::Meikle, C::Lta, C::Pvz}) {
                EXPECT_NEAR(bound({}, n, c, correction), upperBound(SamplingModel::Binomial, n, 0, c, 0), 1e-15);
                EXPECT_NEAR(bound({0.0, 0.0}, n + 1, c, correction),
                            upperBound(SamplingModel::Binomial, n + 1, 0, c, 0), 1e-15);
            }
        }
    }
}

TEST(StringerBound, OneAndTwoTaintsByTheFormula) {
    const auto q = [](double a, double b) { return boost::math::ibeta_inv(a, b, 0.9); };
    const double q1 = 1 - std::pow(0.1, 1.0 / 40);
    EXPECT_NEAR(bound({0.25}, 40, 0.9), q1 + 0.25 * (q(2, 39) - q1), 1e-15);
    EXPECT_NEAR(bound({0.25, 0.75}, 40, 0.9), q1 + 0.75 * (q(2, 39) - q1) + 0.25 * (q(3, 38) - q(2, 39)), 1e-15);
    // Taints above 1 count as 1; the order of the rows does not matter.
    EXPECT_EQ(bound({3.0, 0.2, 0.5}, 40, 0.9), bound({0.5, 1.0, 0.2}, 40, 0.9));
    // A misstatement in every item: the last increment reaches qbeta(c, n + 1, 0) = 1.
    EXPECT_NEAR(bound({1, 1, 1}, 3, 0.9), 1.0, 1e-15);
}

TEST(StringerBound, EveryUnderstatementCountsInMeikle) {
    const auto q = [](double a) { return boost::math::ibeta_inv(a, 59.0, 0.95); };
    const double plain = bound({0.6}, 60, 0.95);
    EXPECT_NEAR(bound({0.6, -0.4}, 60, 0.95, C::Meikle), plain - 0.4 * q(2), 1e-15);
    // The larger understatement first: |u(1)| * q(2) + |u(2)| * (q(3) - q(2)).
    EXPECT_NEAR(bound({-0.2, 0.6, -0.4}, 60, 0.95, C::Meikle), plain - 0.4 * q(2) - 0.2 * (q(3) - q(2)), 1e-15);
    // Understatements change neither the plain bound nor the pvz one.
    EXPECT_EQ(bound({0.6, -0.4}, 60, 0.95), plain);
    EXPECT_EQ(bound({0.6, -0.4}, 60, 0.95, C::Pvz), bound({0.6}, 60, 0.95, C::Pvz));
}

TEST(StringerBound, MoreMisstatementsThanItemsIsAnError) {
    try {
        bound({0.1, -0.1, 0.2}, 2, 0.95);
        FAIL() << "no error";
    } catch (const SamplingError& error) {
        EXPECT_STREQ(error.what(), "more misstatements (3) than sample items (2)");
    }
    EXPECT_NO_THROW(bound({0.1, 0.0, 0.0, 0.2}, 2, 0.95));  // zero taints are no misstatements
}

TEST(StringerBound, CorrectionNames) {
    EXPECT_EQ(stringerCorrectionNamed("none"), C::None);
    EXPECT_EQ(stringerCorrectionNamed("Meikle"), C::Meikle);
    EXPECT_EQ(stringerCorrectionNamed("LTA"), C::Lta);
    EXPECT_EQ(stringerCorrectionNamed("pvz"), C::Pvz);
    EXPECT_EQ(stringerCorrectionNamed("stringer"), std::nullopt);
}

}  // namespace
}  // namespace ledgrix
