// sample_size on SQLite 3: the one function of the audit sampling family
// (core/sampling/sampling_routines.h) with an SQLite form of its own, so
// that the engine's stop (sqlite3_interrupt, the runner's progress handler)
// ends a long search inside the call (engine/sqlite_stop_check.h). The
// family's other functions are registered from the catalogue.
//
//  1. The routine only reads SQLite's values and calls the core routine,
//     which words every message ("sample_size: materiality must be ...").
//     A number is an INTEGER, a REAL, or a TEXT that SQLite reads as a
//     number (sqlite3_value_numeric_type); any other TEXT reaches the core
//     routine as TEXT, which refuses it as it refuses NULL. The model is a
//     TEXT as stored; a BLOB in any position reads as NULL, so that its
//     bytes are never taken for a number or a model's name.
//  2. A stop makes the statement fail with SQLite's "interrupted", without
//     a row computed with the answer.
#pragma once

#include "engine/sqlite_api.h"

namespace ledgrix {

// sample_size(materiality, confidence, expected, model [, population])
void sample_size(sqlite3_context* context, int argc, sqlite3_value** argv);

}  // namespace ledgrix
