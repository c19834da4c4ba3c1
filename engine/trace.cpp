#include "engine/trace.h"

namespace ledgrix {
namespace {
std::FILE* sink = nullptr;
}

void setTraceSink(std::FILE* newSink) { sink = newSink; }

std::FILE* traceSink() { return sink; }

void traceText(std::string_view text) {
    if (sink != nullptr) std::fwrite(text.data(), 1, text.size(), sink);
}

}  // namespace ledgrix
