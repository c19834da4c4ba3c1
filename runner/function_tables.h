// The function library's two registration tables and registerFunctions.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/native_func.h"
#include "engine/sqlite_func.h"
#include "engine/table_func.h"

namespace ledgrix {

// Every scalar function of the library, in registration order, ended by an
// entry whose name is null.
extern const ScalarFunctionEntry scalarFunctionTable[];

// Every aggregate of the library, in registration order, ended by an entry
// whose name is null. stddev is registered after these (registerFunctions).
extern const AggregateFunctionEntry aggregateFunctionTable[];
extern const AggregateFunctionEntry stddevFunction;

// Every function of the newer families, which take SQLite 3's typed values
// (native_func.h), ended by an entry whose name is null.
extern const NativeFunctionEntry nativeFunctionTable[];

// Every table-valued function of the library (table_func.h), ended by an
// entry whose name is null.
extern const TableFunctionEntry tableFunctionTable[];

// Whether one of the tables above gives the SQL name an SQLite form of its
// own (a faster road to the same results, or a form that needs the engine:
// a stop check inside a long call, a virtual table).
bool hasSqliteForm(std::string_view name);

// The entries of the catalogue (catalogue/catalogue.h) without an SQLite
// form of their own, in catalogue order: registerFunctions registers them
// through the generic adapter (engine/catalogue_functions.h).
std::vector<const catalogue::FunctionEntry*> catalogueAdaptedEntries();

// Registers the classic tables, then stddev, then the native table, then the
// catalogue's entries that the generic adapter registers
// (catalogueAdaptedEntries), then the table-valued functions, on an
// open database. A registration the engine refuses is reported as "Can't register %s\n" on `errors` and
// skipped; the rest go on. Always returns 0.
int registerFunctions(sqlite3* database, std::FILE* errors = stderr);

}  // namespace ledgrix
