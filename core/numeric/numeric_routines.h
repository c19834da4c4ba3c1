// Numeric and random functions: sqrt, distance, rand and ranuni, as
// catalogue routines.
//
//  1. sqrt(x) and distance(x1, y1, x2, y2) read their arguments by the atof
//     rule (value_reading.h: INTEGER and REAL as they are, TEXT that is no
//     number as 0, ' 2.25' as 2.25, '1e4xyz' as 10000); sqrt of a negative
//     number is not a number, which every engine delivers as NULL. distance
//     is the planar Euclidean distance of the two points.
//  2. rand(m) reads m by the atoi rule ('12.7' and 12.7 are 12, '1e9' is 1,
//     4294967302 keeps its low 32 bits: 6); m == 0 (or NULL) gives the
//     generator's draw itself (random_generator.h), any other m the draw's
//     remainder by m (0 .. |m|-1, never negative).
//  3. ranuni(s) ignores its argument and returns randomUniform().
//  4. A NULL argument of sqrt or distance is an error: "sqrt requires 1
//     non-null numeric parameter", "distance requires 4 non-null numeric
//     parameters".
#pragma once

#include "catalogue/value.h"

namespace ledgrix::numeric {

catalogue::Outcome sqrtRoutine(catalogue::Arguments row);
catalogue::Outcome distanceRoutine(catalogue::Arguments row);
catalogue::Outcome randRoutine(catalogue::Arguments row);
catalogue::Outcome ranuniRoutine(catalogue::Arguments row);

}  // namespace ledgrix::numeric
