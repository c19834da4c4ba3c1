// DuckDB's C API for the adapters. Linked into a program, they call
// libduckdb directly (duckdb.h); built into ledgrix.duckdb_extension
// (LEDGRIX_DUCKDB_EXTENSION), every call goes through the table of
// functions the host hands to the extension's entry point, so the
// extension works in any DuckDB host of the same C API version without
// linking a library of its own.
#pragma once

#ifdef LEDGRIX_DUCKDB_EXTENSION
#define DUCKDB_EXTENSION_NAME ledgrix
#include "duckdb_extension.h"
DUCKDB_EXTENSION_EXTERN
#else
#include "duckdb.h"
#endif
