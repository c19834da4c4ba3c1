// ledgrix.so: the whole function library as a loadable SQLite 3 extension.
// The entry point only registers; it writes nothing to standard output.
#include "engine/sqlite_api.h"
#include "runner/function_tables.h"

SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_ledgrix_init(
    sqlite3* database, char** /*errorMessage*/, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    // A function the engine refuses to replace (a built-in of the same name
    // while a statement runs, as under SELECT load_extension(...)) is
    // skipped; the rest of the library still loads.
    ledgrix::registerFunctions(database, stderr);
    return SQLITE_OK;
}
