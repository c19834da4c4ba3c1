// The entry point of ledgrix.duckdb_extension (C API extension ABI): DuckDB
// calls ledgrix_init_c_api on LOAD; it registers the catalogue through the
// connection DuckDB's entry macro opens for it.
#include "duckdb/register_functions.h"

DUCKDB_EXTENSION_ENTRYPOINT(duckdb_connection connection, duckdb_extension_info info,
                            struct duckdb_extension_access* access) {
    const auto error = ledgrix::duckdb_adapter::registerLedgrixFunctions(connection);
    if (error) {
        access->set_error(info, error->c_str());
        return false;
    }
    return true;
}
