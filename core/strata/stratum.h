// Strata of amounts: stratum(x, bounds) and stratum_label(x, bounds).
//
//  1. bounds is a text of numbers separated by commas, '0,1000,10000';
//     blanks around a number are allowed. A number is written
//     [-]digits[.digits][e[+|-]digits] (or with the digits after the point
//     only, '.5'). The list must hold at least one number and be strictly
//     ascending; anything else is an error that quotes the bounds.
//  2. stratum is 0 when x < the first bound, k when bound k <= x < bound
//     k+1 (bounds counted from 1), and the number of bounds when x >= the
//     last: each amount falls in exactly one stratum, a bound belongs to
//     the stratum above it. INTEGER x is compared exactly, also beyond 2^53,
//     and so is a bound written as a whole number within the INTEGER range
//     ('9223372036854775807' is that INTEGER, not the double nearest it).
//  3. stratum_label names the stratum's interval with the bounds as
//     written (blanks trimmed): '< 0' below the first bound, '[0, 1000)'
//     for a stratum between two bounds (lower included, upper excluded),
//     '>= 100000' from the last bound up.
//  4. NULL bounds give NULL. x that is NULL, NaN or not a number gives NULL
//     (the bounds are checked all the same).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/value.h"

namespace ledgrix::strata {

struct Bound {
    double value;
    std::optional<std::int64_t> integer;  // a whole number written as one
    std::string_view text;                // as written, blanks trimmed
};

// The bounds of point 1, or the error message.
struct Bounds {
    std::vector<Bound> bounds;
    catalogue::Status error;
};
Bounds parseBounds(std::string_view text);

catalogue::Outcome stratumRoutine(catalogue::Arguments row);
catalogue::Outcome stratumLabelRoutine(catalogue::Arguments row);

}  // namespace ledgrix::strata
