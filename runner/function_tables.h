// The function library's two registration tables and registerFunctions.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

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

// The families of the catalogue (catalogue/catalogue.h) that
// registerFunctions registers through the generic adapter
// (engine/catalogue_functions.h); the catalogue's other families keep
// routines of their own in the tables above.
std::span<const std::string_view> catalogueAdapterFamilies();

// Registers the classic tables, then stddev, then the native table, then the
// catalogue's families that the generic adapter registers
// (engine/catalogue_functions.h), then the table-valued functions, on an
// open database. A registration the engine refuses is reported as "Can't register %s\n" on `errors` and
// skipped; the rest go on. Always returns 0.
int registerFunctions(sqlite3* database, std::FILE* errors = stderr);

}  // namespace ledgrix
