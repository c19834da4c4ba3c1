// Descriptive aggregates on SQLite: sigma, variance, dispersion (one shared
// step, statsStep), rsmax and rsmin (their own steps, which keep the values
// a window frame may drop) and stddev. Each is also a window function: the
// inverse routines remove a row, the finals serve as the value routines
// (they neither free nor reset the record).
//
// The records, their arithmetic and the results live in
// core/descriptive/descriptive_records.h (its points 1 to 8); these routines
// only read SQLite's arguments into it and hand its outcomes back. They stay
// SQLite routines of their own, beside the catalogue's records of the same
// functions (core/descriptive/descriptive_routines.h), so that a scan adds a
// row with the step inlined.
#pragma once

#include <cstdint>

#include "core/descriptive/descriptive_records.h"
#include "engine/sqlite_func.h"

namespace ledgrix {

// ---- SQL functions ---------------------------------------------------------

void statsStep(sqlite_func* context, int argc, const ArgText* argv);
void statsInverse(sqlite_func* context, int argc, const ArgText* argv);
void sigmaFinal(sqlite_func* context);
void varianceFinal(sqlite_func* context);
void dispersionFinal(sqlite_func* context);

void rsmaxStep(sqlite_func* context, int argc, const ArgText* argv);
void rsmaxInverse(sqlite_func* context, int argc, const ArgText* argv);
void rsminStep(sqlite_func* context, int argc, const ArgText* argv);
void rsminInverse(sqlite_func* context, int argc, const ArgText* argv);
void rsmaxValue(sqlite_func* context);
void rsminValue(sqlite_func* context);
void rsmaxFinal(sqlite_func* context);  // rsmaxValue, then frees the values
void rsminFinal(sqlite_func* context);

void stddevStep(sqlite_func* context, int argc, const ArgText* argv);
void stddevInverse(sqlite_func* context, int argc, const ArgText* argv);
void stddevFinal(sqlite_func* context);

// ---- argument reading ------------------------------------------------------

// By the atof rule; `number` is what the argument reads as when it is no
// INTEGER (the atof rule's or the engine's number).
template <typename ReadNumber>
inline RowValue rowValue(const ArgText& argument, ReadNumber number) {
    if (argument.isInteger()) return integerRowValue(argument.integerValue());
    return plainRowValue(number(argument));
}
inline RowValue rowValue(const ArgText& argument) {
    return rowValue(argument, [](const ArgText& a) { return a.number(); });
}

}  // namespace ledgrix
