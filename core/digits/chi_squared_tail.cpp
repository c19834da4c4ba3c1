#include "core/digits/chi_squared_tail.h"

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/fraction.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace ledgrix {
namespace {

// Errors become NaN or 0, never exceptions (point 3): the routines run
// inside SQLite's callbacks.
using TailPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>>;

// Below this tail, point 2's continued fraction gives the logarithm.
constexpr double kDirectLogLowest = 1e-280;

// The terms (a_k, b_k) of Legendre's continued fraction for Q(a, x):
// b_0 = x + 1 - a, then a_k = k (a - k), b_k = x + 1 - a + 2k.
class LegendreFraction {
public:
    using result_type = std::pair<long double, long double>;
    LegendreFraction(long double a, long double x) : a_(a), x_(x) {}
    result_type operator()() {
        const long double k = k_++;
        return {k * (a_ - k), x_ + 1 - a_ + 2 * k};
    }

private:
    long double a_, x_;
    std::int64_t k_ = 0;
};

}  // namespace

double chiSquaredUpperTail(double chi2, int df) {
    if (std::isnan(chi2) || df <= 0) return std::numeric_limits<double>::quiet_NaN();
    if (chi2 <= 0.0) return 1.0;
    if (std::isinf(chi2)) return 0.0;
    return boost::math::gamma_q(df / 2.0, chi2 / 2.0, TailPolicy());
}

double logChiSquaredUpperTail(double chi2, int df) {
    const double tail = chiSquaredUpperTail(chi2, df);
    if (std::isnan(tail)) return tail;
    // Near 1 the lower tail P = 1 - Q keeps the digits log(Q) needs.
    if (tail > 0.5) return std::log1p(-boost::math::gamma_p(df / 2.0, chi2 / 2.0, TailPolicy()));
    if (tail >= kDirectLogLowest) return std::log(tail);
    if (std::isinf(chi2)) return -std::numeric_limits<double>::infinity();
    const long double a = df / 2.0L;
    const long double x = chi2 / 2.0L;
    LegendreFraction fraction(a, x);
    const long double denominator = boost::math::tools::continued_fraction_b(
        fraction, std::numeric_limits<long double>::epsilon());
    const long double prefix = a * std::log(x) - x - boost::math::lgamma(a, TailPolicy());
    return static_cast<double>(prefix - std::log(denominator));
}

}  // namespace ledgrix
