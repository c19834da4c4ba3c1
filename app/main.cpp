// ledgrix: the desktop window. Takes no arguments besides --version and
// --help (and Qt's own, such as -platform).
#include <cstdio>
#include <cstring>

#include "app/ledgrix.h"
#include "engine/trace.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ledgrix %s\n", LEDGRIX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: ledgrix\n"
                "Opens the Ledgrix window: choose an SQL statements file, a report file and a\n"
                "database, then press Process. Runs write test.log and test.err in the current\n"
                "directory; the run's trace goes to standard output.\n");
            return 0;
        }
    }
    // The runner's trace lines go to standard output, where they are seen
    // when the program was started from a terminal.
    ledgrix::setTraceSink(stdout);
    ledgrix::LedgrixApp app(argc, argv);
    return app.initInstance();
}
