/*
 * Adapts the similarity kernels to catalogue routines: each checks its argument row, reads values
 * through classicText, calls one kernel and turns the kernel's no-memory code into std::bad_alloc.
 * ld and sim fail on a NULL argument, while ld_within and normalize_name give NULL.
 */
#include "core/similarity/similarity_routines.h"

#include <cmath>
#include <new>
#include <string>

#include "core/common/value_reading.h"
#include "core/similarity/bounded_levenshtein.h"
#include "core/similarity/levenshtein.h"
#include "core/similarity/normalize_name.h"
#include "core/similarity/similarity_score.h"

namespace ledgrix::similarity {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::ValueKind;

std::optional<int> editBound(double k) {
    // The negated test also rejects NaN; a fractional value such as 2.5 fails the floor check.
    if (!(k >= 0) || k != std::floor(k)) return std::nullopt;
    // Clamping keeps the cast within int, so 3e9 gives 1 << 30.
    return k > kLargestEditBound ? kLargestEditBound : static_cast<int>(k);
}

Outcome ldRoutine(Arguments row) {
    if (row.size() < 2 || row[0].isNull() || row[1].isNull()) return Outcome::failure(kLdArguments);
    const int distance = levenshteinDistance(classicText(row[0]), classicText(row[1]));
    if (distance == kDistanceNoMemory) throw std::bad_alloc();
    return Outcome::ofInteger(distance);
}

Outcome simRoutine(Arguments row) {
    if (row.size() < 2 || row[0].isNull() || row[1].isNull()) return Outcome::failure(kSimArguments);
    const double score = lcsScore(classicText(row[0]), classicText(row[1]));
    if (score == kScoreNoMemory) throw std::bad_alloc();
    std::string text(kScoreTextLength, '0');
    formatScore(score, text.data());
    return Outcome::ofText(std::move(text));
}

Outcome ldWithinRoutine(Arguments row) {
    if (row.size() != 3) return Outcome::failure(kLdWithinBound);
    for (const catalogue::Value& value : row) {
        if (value.isNull()) return Outcome::null();
    }
    const catalogue::Value& bound = row[2];
    std::optional<int> k;
    // Only INTEGER and REAL set k; any other kind leaves it empty and fails below.
    if (bound.kind == ValueKind::Integer) k = editBound(static_cast<double>(bound.integer));
    if (bound.kind == ValueKind::Real) k = editBound(bound.real);
    if (!k) return Outcome::failure(kLdWithinBound);
    const int distance = levenshteinWithin(classicText(row[0]), classicText(row[1]), *k);
    if (distance == kDistanceNoMemory) throw std::bad_alloc();
    // A result above k means the texts are more than k apart, giving NULL.
    return distance <= *k ? Outcome::ofInteger(distance) : Outcome::null();
}

Outcome normalizeNameRoutine(Arguments row) {
    if (row.empty() || row[0].isNull()) return Outcome::null();
    // Text goes to normalizeName whole, not cut at its first NUL as classicText would.
    if (row[0].kind == ValueKind::Text) return Outcome::ofText(normalizeName(row[0].text));
    return Outcome::ofText(normalizeName(classicText(row[0])));
}

}  // namespace ledgrix::similarity
