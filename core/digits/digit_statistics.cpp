/*
 * Computes the figures of a digit test from a span of group tallies, each holding a count and a
 * compensated sum of magnitudes, where index k is the group whose digits are
 * firstGroupDigits(test) + k. The unnamed helpers take N already counted, so each public routine
 * counts once and returns NaN on an empty record before any division by N. summarizeDigits runs
 * every helper over the same N, while digitMad, digitChiSquared and digitKs each run one alone.
 * digitGroupRows gives the per-group view.
 */
#include "core/digits/digit_statistics.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/digits/chi_squared_tail.h"
#include "core/common/row_count.h"

namespace ledgrix {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// N is the sum of every group's count, so a value enters N only through its group's tally.
std::int64_t countOf(std::span<const DigitTally> record) {
    std::int64_t n = 0;
    for (const DigitTally& tally : record) addRowCount(n, tally.count);
    return n;
}

// S of point 6, summed with compensation.
double totalMagnitude(std::span<const DigitTally> record) {
    CompensatedSum total;
    for (const DigitTally& tally : record) total.merge(tally.magnitudes);
    return total.value();
}

// Index k stands for digits first + k; e.g. with first = 10, index 5 is group 15 and is compared
// with benfordShare(test, 15).
double madOf(DigitTest test, std::span<const DigitTally> record, double n) {
    const int first = firstGroupDigits(test);
    double deviations = 0.0;
    for (std::size_t k = 0; k < record.size(); ++k) {
        deviations += std::fabs(record[k].count / n - benfordShare(test, first + static_cast<int>(k)));
    }
    return deviations / static_cast<double>(record.size());
}

// The expected count N p_d is recomputed per group, so the loop needs only N and the test.
double chiSquaredOf(DigitTest test, std::span<const DigitTally> record, double n) {
    const int first = firstGroupDigits(test);
    double chi2 = 0.0;
    for (std::size_t k = 0; k < record.size(); ++k) {
        const double expected = n * benfordShare(test, first + static_cast<int>(k));
        const double difference = record[k].count - expected;
        chi2 += difference * difference / expected;
    }
    return chi2;
}

// The signed differences accumulate before the absolute value is taken, so deviations of opposite
// sign cancel; e.g. +0.02 then -0.02 give running sums 0.02 and 0, and KS is 0.02.
double ksOf(DigitTest test, std::span<const DigitTally> record, double n) {
    const int first = firstGroupDigits(test);
    double cumulative = 0.0;
    double largest = 0.0;
    for (std::size_t k = 0; k < record.size(); ++k) {
        cumulative += record[k].count / n - benfordShare(test, first + static_cast<int>(k));
        largest = std::fmax(largest, std::fabs(cumulative));
    }
    return largest;
}

double summationMadOf(std::span<const DigitTally> record) {
    const double total = totalMagnitude(record);
    // A zero or NaN total fails the first test, since NaN compares false, and an infinite one
    // fails the second; either way no share is formed.
    if (!(total > 0.0) || std::isinf(total)) return kNaN;
    const double groups = static_cast<double>(record.size());
    double deviations = 0.0;
    for (const DigitTally& tally : record) {
        deviations += std::fabs(tally.magnitudes.value() / total - 1.0 / groups);
    }
    return deviations / groups;
}

}  // namespace

double digitMad(DigitTest test, std::span<const DigitTally> record) {
    const std::int64_t n = countOf(record);
    return n == 0 ? kNaN : madOf(test, record, static_cast<double>(n));
}

double digitChiSquared(DigitTest test, std::span<const DigitTally> record) {
    const std::int64_t n = countOf(record);
    return n == 0 ? kNaN : chiSquaredOf(test, record, static_cast<double>(n));
}

double digitKs(DigitTest test, std::span<const DigitTally> record) {
    const std::int64_t n = countOf(record);
    return n == 0 ? kNaN : ksOf(test, record, static_cast<double>(n));
}

DigitSummary summarizeDigits(DigitTest test, std::span<const DigitTally> record) {
    DigitSummary summary{};
    summary.n = countOf(record);
    summary.df = degreesOfFreedom(test);
    // With no rows, n and df are still reported, df coming from the test alone, and conformity
    // stays null.
    if (summary.n == 0) {
        summary.mad = summary.excessMad = summary.chi2 = summary.p = summary.logP = kNaN;
        summary.ks = summary.ksCritical = summary.summationMad = kNaN;
        return summary;
    }
    const double n = static_cast<double>(summary.n);
    const int first = firstGroupDigits(test);
    summary.mad = madOf(test, record, n);
    double expectedMad = 0.0;
    for (std::size_t k = 0; k < record.size(); ++k) {
        const double p = benfordShare(test, first + static_cast<int>(k));
        // Each group's expected absolute deviation of its share under the law; the sum is divided
        // by K below to match the MAD's averaging.
        expectedMad += std::sqrt(2.0 * p * (1.0 - p) / (std::numbers::pi * n));
    }
    summary.excessMad = summary.mad - expectedMad / static_cast<double>(record.size());
    summary.chi2 = chiSquaredOf(test, record, n);
    summary.p = chiSquaredUpperTail(summary.chi2, summary.df);
    summary.logP = logChiSquaredUpperTail(summary.chi2, summary.df);
    summary.ks = ksOf(test, record, n);
    // E.g. N = 10000 gives a critical value of 0.0136.
    summary.ksCritical = 1.36 / std::sqrt(n);
    summary.summationMad = summationMadOf(record);
    // A test without limits leaves conformity null.
    if (const auto limits = conformityLimits(test)) summary.conformity = conformityClass(*limits, summary.mad);
    return summary;
}

std::vector<DigitGroupRow> digitGroupRows(DigitTest test, std::span<const DigitTally> record) {
    const std::int64_t count = countOf(record);
    const double n = static_cast<double>(count);
    const double total = totalMagnitude(record);
    // A zero, NaN or infinite total leaves every sumShare NaN, while counts and sums are still
    // reported.
    const bool haveTotal = total > 0.0 && !std::isinf(total);
    const int first = firstGroupDigits(test);
    std::vector<DigitGroupRow> rows;
    rows.reserve(record.size());
    for (std::size_t k = 0; k < record.size(); ++k) {
        DigitGroupRow row{};
        row.digits = first + static_cast<int>(k);
        row.count = record[k].count;
        row.expected = benfordShare(test, row.digits);
        row.sum = record[k].magnitudes.value();
        row.sumShare = haveTotal ? row.sum / total : kNaN;
        // An empty record still yields one row per group, with NaN share and z.
        if (count == 0) {
            row.share = row.z = kNaN;
        } else {
            row.share = row.count / n;
            const double difference = std::fabs(row.share - row.expected);
            // E.g. N = 100, share 0.35, expected 0.301: the difference 0.049 exceeds the
            // correction 0.005, so z = 0.044 / sqrt(0.301 * 0.699 / 100) = 0.044 / 0.04587, about
            // 0.96.
            const double correction = 1.0 / (2.0 * n);
            row.z = (difference - (correction < difference ? correction : 0.0)) /
                    std::sqrt(row.expected * (1.0 - row.expected) / n);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ledgrix
