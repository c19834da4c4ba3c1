/*
 * Wraps the value readers and the shared random generator as catalogue routines, each taking one
 * argument row and returning one outcome.
 */
#include "core/numeric/numeric_routines.h"

#include <cmath>

#include "core/common/value_reading.h"
#include "core/numeric/random_generator.h"

namespace ledgrix::numeric {

using catalogue::Arguments;
using catalogue::Outcome;

Outcome sqrtRoutine(Arguments row) {
    if (row.empty() || row[0].isNull()) return Outcome::failure("sqrt requires 1 non-null numeric parameter");
    return Outcome::ofReal(std::sqrt(classicReal(row[0])));
}

Outcome distanceRoutine(Arguments row) {
    if (row.size() < 4) return Outcome::failure("distance requires 4 parameters");
    for (std::size_t k = 0; k < 4; ++k) {
        if (row[k].isNull()) return Outcome::failure("distance requires 4 non-null numeric parameters");
    }
    // The first two arguments are one point and the last two the other, so distance(0, 0, 3, 4) is
    // 5.
    const double dx = classicReal(row[0]) - classicReal(row[2]);
    const double dy = classicReal(row[1]) - classicReal(row[3]);
    return Outcome::ofReal(std::sqrt(dx * dx + dy * dy));
}

Outcome randRoutine(Arguments row) {
    // A missing or NULL m reads as 0, so the draw is returned whole.
    const int m = !row.empty() && !row[0].isNull() ? classicInt(row[0]) : 0;
    const int draw = nextRandom();
    // The draw is never negative, so the truncating remainder is not either.
    return Outcome::ofInteger(m == 0 ? draw : draw % m);
}

Outcome ranuniRoutine(Arguments) { return Outcome::ofReal(randomUniform()); }

}  // namespace ledgrix::numeric
