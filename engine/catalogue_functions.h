// Functions of the engine-free catalogue (catalogue/catalogue.h) on SQLite 3:
// one adapter for every scalar and aggregate entry, so that a family listed
// in the catalogue needs no SQLite code of its own.
//
//  1. Registration: one SQLite function per distinct argument count among
//     an entry's overloads, flagged by its effects (catalogue.h point 5;
//     sqlite_func.h point 8): a Pure routine SQLITE_DETERMINISTIC |
//     SQLITE_INNOCUOUS, one that ReadsClock SQLITE_INNOCUOUS, one with
//     SharedState neither. An aggregate is a window function too: step adds
//     a row, inverse removes one, value and final report the record.
//  2. Arguments, per position, by the letters the overloads of that count
//     give it (catalogue.h point 2):
//       N or I or R only  INTEGER and REAL as they are; a TEXT SQLite reads
//                         as a number (its numeric affinity) is that number;
//                         any other TEXT, and a BLOB, reach the routine as
//                         TEXT;
//       T only            every value as its text (INTEGER in decimal, a
//                         BLOB's bytes), as SQLite's own text functions see
//                         it;
//       T and a number    INTEGER and REAL as numbers, TEXT as text.
//     SQL NULL is NULL; the routine decides what NULL gives.
//  3. Results: an INTEGER, REAL (NaN is NULL) or TEXT outcome is the
//     function's value; an INTEGER outcome of a Real function is widened.
//     An error outcome fails the statement with the entry's wording of the
//     message (catalogue.h point 6; "name(): message" unless Classic), the
//     wording the DuckDB adapter gives, also when it comes from an
//     aggregate's final or value routine. A TEXT outcome of a number
//     function is the value in the Classic wording, else such an error. Running
//     out of memory is SQLite's own "out of memory".
//  4. Records live in SQLite's aggregate context: 8 bytes that mark the
//     record as made, then the record (recordAlign <= 8, checked at
//     registration). The final routine reports and ends the record; a group
//     that saw no row gets a record made and ended for its report.
//  5. Portable states (catalogue/state_bytes.h): for an aggregate f with a
//     portable record, f_state (f's arguments, read as f reads them) and
//     f_merge(state) give the group's record as a BLOB of its portable
//     bytes, the same bytes DuckDB and PostgreSQL give, and f_final(state)
//     what f gives over the rows behind it; NULL states merge as nothing. A
//     BLOB that is no whole state of f fails with a message naming f.
#pragma once

#include <string_view>

#include "catalogue/catalogue.h"
#include "engine/sqlite_api.h"

namespace ledgrix {

// Registers one entry (point 1); SQLITE_OK, or the engine's code of the
// first registration that failed (SQLITE_MISUSE for an entry this adapter
// cannot take: a table function, too many arguments, a record aligned
// beyond 8 bytes).
int createCatalogueFunction(sqlite3* database, const catalogue::FunctionEntry& entry);

// Registers f_state, f_merge and f_final of an aggregate with a portable
// state (point 5); SQLITE_MISUSE for any other entry.
int createStateFunctions(sqlite3* database, const catalogue::FunctionEntry& entry);

}  // namespace ledgrix
