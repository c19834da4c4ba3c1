// The one include of the SQLite 3 API.
//
// The function library is compiled twice: linked against libsqlite3 for the
// runner, the command-line tool and the desktop program, and as part of the
// loadable extension, where every API call must go through the routine table
// that the host hands to the extension's entry point (the host may carry its
// own copy of SQLite). LEDGRIX_EXTENSION selects the second form.
#pragma once

#ifdef LEDGRIX_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
