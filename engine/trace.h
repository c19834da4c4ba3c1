// The trace sink: where the runner's trace lines and the per-call diagnostic
// lines of some functions go. The desktop program points it at standard
// output; the command-line runner only with --trace; the loadable extension
// never, since its host owns standard output. Off (null) by default.
//
// Part of the run state: set once before a run, read by the functions.
#pragma once

#include <cstdio>
#include <string_view>

namespace ledgrix {

void setTraceSink(std::FILE* sink);
std::FILE* traceSink();
inline bool tracing() { return traceSink() != nullptr; }

// Writes text as it stands (never used as a format) when tracing is on.
// A write that fails (a closed pipe, a full disk) turns the trace off for
// the rest of the process: the trace is a by-product and never fails a run.
// A host that traces to a pipe ignores SIGPIPE so that a write can fail
// instead of ending the process (ledgrix-run does).
void traceText(std::string_view text);

}  // namespace ledgrix
