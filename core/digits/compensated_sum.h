// A sum of doubles carried in two parts, for aggregate records that must
// also remove values (window frames) and merge with other records.
//
//  1. add(v) keeps sum + error equal to the exact total of the values added
//     so far, up to the roundings of the error part itself: Knuth's TwoSum
//     puts the exact rounding error of every addition into error.
//  2. Removing a value is adding its negation. The leading part takes every
//     value exactly away again; the error part is a plain double sum of what
//     lies below the leading part's last bit. So after any sequence of adds
//     and removes, value() is off the exact total of the values still in by
//     a few units of 2^-53 times the largest the error part became: about
//     2^-106 times the largest running total, for values within 2^53 of one
//     another. Only a value 2^53 times larger than others in at the same
//     time (1e300 beside amounts) leaves plain double accuracy behind it.
//  3. merge(other) gives the record of the union of both value sets.
//  4. A running total beyond the double range (1e308 + 1e308) overflows
//     nothing: from then on the record keeps multiples of 2^1023 apart
//     (excess) and what the error part's own additions round away (lower),
//     so value() is inf while the total is beyond the range and the total of
//     the values still in once they have left; small values that stayed
//     through keep their digits. Records that never overflow take the
//     arithmetic of points 1 to 3 alone, digit for digit.
//  5. The count of 2^1023 multiples saturates at the int32 limits: a total
//     that far beyond the range (only a state read from bytes can claim
//     one) is +-inf either way, and its arithmetic stays defined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ledgrix {

struct CompensatedSum {
    double sum = 0.0;
    double error = 0.0;
    double lower = 0.0;         // point 4: below error, once extended
    std::int32_t excess = 0;    // point 4: multiples of 2^1023 outside sum
    bool extended = false;      // a total overflowed since the record began

    void add(double v) {
        const double total = sum + v;
        if (!extended && std::isfinite(total)) [[likely]] {
            const double virtualV = total - sum;
            error += (sum - (total - virtualV)) + (v - virtualV);
            sum = total;
            return;
        }
        addExtended(v);
    }
    void remove(double v) { add(-v); }
    void merge(const CompensatedSum& other) {
        add(other.sum);
        if (!extended && !other.extended) {
            error += other.error;
            return;
        }
        extended = true;
        addToError(other.error);
        lower += other.lower;
        addExcess(other.excess);
    }
    double value() const {
        if (!extended) return sum + error;
        const double small = error + lower;
        if (excess == 0) return sum + small;
        // Halved, the excess and the sum meet inside the double range.
        return 2.0 * ((0.5 * sum + excess * 0x1p1022) + 0.5 * small);
    }

private:
    static constexpr double kExcessUnit = 0x1p1023;

    // The add of point 4: a leading part of 2^1022 or more gives up 2^1023
    // (exactly, by Sterbenz's lemma) before an addition would overflow.
    void addExtended(double v) {
        extended = true;
        if (!std::isfinite(v) || !std::isfinite(sum)) {  // inf or NaN in: as point 1
            sum += v;
            error += v - v;
            return;
        }
        double total = sum + v;
        if (std::isinf(total)) {
            takeExcess(sum);
            takeExcess(v);
            total = sum + v;
        }
        const double virtualV = total - sum;
        const double rounding = (sum - (total - virtualV)) + (v - virtualV);
        sum = total;
        addToError(rounding);
    }
    void takeExcess(double& x) {
        if (std::fabs(x) < 0x1p1022) return;
        if (x > 0) {
            x -= kExcessUnit;
            addExcess(1);
        } else {
            x += kExcessUnit;
            addExcess(-1);
        }
    }
    void addExcess(std::int32_t more) {  // point 5
        if (__builtin_add_overflow(excess, more, &excess)) {
            excess = more > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
        }
    }
    void addToError(double r) {
        const double total = error + r;
        const double virtualR = total - error;
        lower += (error - (total - virtualR)) + (r - virtualR);
        error = total;
    }
};

}  // namespace ledgrix
