// Writes the extension's SQL script, and its control file, from the
// catalogue: make_sql_script VERSION SCRIPT_PATH CONTROL_PATH.
#include <fstream>
#include <iostream>

#include "postgres/sql_script.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_sql_script VERSION SCRIPT_PATH CONTROL_PATH\n";
        // 64 is the conventional usage-error exit status.
        return 64;
    }
    const std::string version = argv[1];
    std::ofstream script(argv[2], std::ios::binary | std::ios::trunc);
    script << ledgrix::postgres_adapter::extensionScript(version);
    std::ofstream control(argv[3], std::ios::binary | std::ios::trunc);
    // default_version repeats the script's version. module_pathname is what the script's
    // MODULE_PATHNAME refers to.
    control << "# ledgrix: audit functions for tables of data\n"
               "comment = 'Ledgrix audit functions: digit analysis, descriptive and regression aggregates, "
               "sampling, sequences, similarity'\n"
               "default_version = '" << version << "'\n"
               "module_pathname = '$libdir/ledgrix'\n"
               "relocatable = true\n";
    // Closing flushes both files, so a failed open or write shows in the stream state tested next.
    // Either failure returns 1, even though the other file may have been written.
    script.close();
    control.close();
    if (!script || !control) {
        std::cerr << "make_sql_script: cannot write " << argv[2] << " or " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
