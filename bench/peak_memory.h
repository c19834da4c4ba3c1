// The process's resident memory as the benchmarks report it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace ledgrix::bench {

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS"); -1 if missing.
inline double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    }
    return -1;
}

// Starts the resident high-water mark afresh (Linux 4.0 and later).
inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace ledgrix::bench
