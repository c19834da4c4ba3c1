/*
 * Computes the Stringer upper bound of a monetary-unit sample, with an optional correction, from a
 * list of taints. stringerBound caps the taints and splits them into overstatements and
 * understatements, then sorts both lists. It builds the bound from beta quantiles and subtracts
 * the chosen correction, which the helpers compute from the sorted lists.
 */
#include "core/sampling/stringer_bound.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>

#include "core/sampling/sampling_common.h"

namespace ledgrix {

namespace {

// The c-quantile of beta(a, b); 1 when b is 0 (all mass at 1).
double betaQuantile(double confidence, double a, double b) {
    // ibeta_inv inverts the regularized incomplete beta, giving the quantile; b reaches 0 when the
    // k-th overstatement is the n-th, and the quantile is then taken as 1.
    return b <= 0.0 ? 1.0 : boost::math::ibeta_inv(a, b, confidence);
}

double meikleCorrection(const std::vector<double>& under, double n, double confidence) {
    double correction = 0.0, previous = 0.0;
    for (std::size_t i = 1; i <= under.size(); ++i) {
        // previous starts at 0, so the first understatement is weighted by the whole of qbeta(c,
        // 2, n - 1) and each later one by the step from the quantile before.
        const double quantile = betaQuantile(confidence, static_cast<double>(i) + 1.0, n - 1.0);
        correction += std::fabs(under[i - 1]) * (quantile - previous);
        previous = quantile;
    }
    return correction;
}

double pvzCorrection(const std::vector<double>& over, double n, double confidence) {
    if (over.empty()) return 0.0;
    double weighted = 0.0, mean = 0.0;
    for (std::size_t i = 1; i <= over.size(); ++i) {
        const double k = static_cast<double>(i);
        weighted += over[i - 1] * (n - 2.0 * k + 1.0) / (2.0 * std::sqrt(k * (n - k + 1.0)));
        mean += over[i - 1];
    }
    mean /= static_cast<double>(over.size());
    double squares = 0.0;
    // When all the taints are equal, squares is 0 and only the weighted term remains.
    for (double t : over) squares += (t - mean) * (t - mean);
    const double z = boost::math::quantile(boost::math::normal_distribution<double>(), confidence);
    return (weighted / n - std::sqrt(squares / n)) / std::sqrt(n) * z;
}

}  // namespace

std::optional<StringerCorrection> stringerCorrectionNamed(std::string_view name) {
    if (equalsIgnoringCase(name, "none")) return StringerCorrection::None;
    if (equalsIgnoringCase(name, "meikle")) return StringerCorrection::Meikle;
    if (equalsIgnoringCase(name, "lta")) return StringerCorrection::Lta;
    if (equalsIgnoringCase(name, "pvz")) return StringerCorrection::Pvz;
    return std::nullopt;
}

double stringerBound(std::span<const double> taints, std::int64_t n, double confidence,
                     StringerCorrection correction) {
    std::vector<double> over, under;
    for (double taint : taints) {
        // Capping again keeps the result right for callers that pass raw taints; values already
        // capped are unchanged.
        const double t = cappedTaint(taint);
        if (t > 0.0) over.push_back(t);
        if (t < 0.0) under.push_back(t);
    }
    // Only nonzero taints count as misstatements; zeros make up the rest of the n items.
    if (static_cast<std::int64_t>(over.size() + under.size()) > n) {
        throw SamplingError("more misstatements (" + std::to_string(over.size() + under.size()) +
                            ") than sample items (" + std::to_string(n) + ")");
    }
    std::sort(over.begin(), over.end(), std::greater<>());
    // Ascending order puts the understatements largest in size first, as the correction formulas
    // need.
    std::sort(under.begin(), under.end());

    const double size = static_cast<double>(n);
    // This is qbeta(c, 1, n) in closed form; for n = 1 and c = 0.95 it is 0.95.
    double bound = 1.0 - std::pow(1.0 - confidence, 1.0 / size);
    double previous = bound;  // qbeta(c, 1, n)
    for (std::size_t i = 1; i <= over.size(); ++i) {
        const double k = static_cast<double>(i);
        // For k = n, size - k is 0 and betaQuantile gives 1.
        const double quantile = betaQuantile(confidence, k + 1.0, size - k);
        bound += over[i - 1] * (quantile - previous);
        previous = quantile;
    }
    switch (correction) {
        case StringerCorrection::None: break;
        case StringerCorrection::Meikle: bound -= meikleCorrection(under, size, confidence); break;
        case StringerCorrection::Lta: {
            double sum = 0.0;
            for (double u : under) sum += std::fabs(u);
            bound -= sum / size;
            break;
        }
        case StringerCorrection::Pvz: bound -= pvzCorrection(over, size, confidence); break;
    }
    return bound;
}

}  // namespace ledgrix
