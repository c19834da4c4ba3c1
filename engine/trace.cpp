#include "engine/trace.h"

#include <atomic>

namespace ledgrix {
namespace {
// Atomic: functions may trace from worker threads, and a failed write turns
// the trace off while they run.
std::atomic<std::FILE*> sink{nullptr};
}

void setTraceSink(std::FILE* newSink) { sink.store(newSink); }

std::FILE* traceSink() { return sink.load(std::memory_order_relaxed); }

void traceText(std::string_view text) {
    std::FILE* out = sink.load(std::memory_order_relaxed);
    if (out == nullptr || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) {
        // The reader went away (a closed pipe) or the device is full: the
        // trace ends here, the run goes on.
        sink.store(nullptr);
    }
}

}  // namespace ledgrix
