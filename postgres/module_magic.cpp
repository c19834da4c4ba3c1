// The module's mark for PostgreSQL's loader.
#include "postgres/pg_headers.h"

extern "C" {
PG_MODULE_MAGIC;
}
