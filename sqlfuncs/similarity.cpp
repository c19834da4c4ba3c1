/*
 * Gives SQL its ld and sim functions. Each checks for two non-null arguments, wraps the
 * statement's stop check in a StopPoll, and runs an engine-free kernel. Before any value is set,
 * the kernel's out-of-memory and stopped results become the engine's nomem and interrupted errors.
 * lcsSimilarity computes sim's score and writes the trace line.
 */
#include "sqlfuncs/similarity.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/trace.h"
#include "core/similarity/lcs.h"
#include "core/similarity/levenshtein.h"
#include "core/similarity/similarity_routines.h"

namespace ledgrix {

void ld(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) {
        sqlite_set_result_error(context, similarity::kLdArguments, -1);
        return;
    }
    EngineStopCheck check(context);
    StopPoll poll(&check);
    const int distance = levenshteinDistance(std::string_view(argv[0].text()), std::string_view(argv[1].text()), &poll);
    // The kernel's failures come back as special distances, so they must be caught before the int
    // result is set.
    if (distance == kDistanceNoMemory) {
        sqlite_set_result_nomem(context);
        return;
    }
    if (distance == kDistanceStopped) {
        sqlite_set_result_stopped(context);
        return;
    }
    sqlite_set_result_int(context, distance);
}

double lcsSimilarity(const char* a, const char* b, StopPoll* poll) {
    const std::size_t len1 = std::strlen(a);
    const std::size_t len2 = std::strlen(b);
    // An empty side scores 0 without running the LCS kernel or writing a trace line.
    if (len1 == 0 || len2 == 0) return 0.0;
    const long lcs = lcsLength(std::string_view(a, len1), std::string_view(b, len2), poll);
    if (lcs == kLcsNoMemory) return kScoreNoMemory;
    if (lcs == kLcsStopped) return kScoreStopped;
    if (tracing()) {
        char line[96];
        const int length = std::snprintf(line, sizeof line, "lenLCS is %ld len1 is %zu len2 is %zu\n",
                                         lcs, len1, len2);
        traceText(std::string_view(line, static_cast<std::size_t>(length)));
    }
    // For example, 'a' and 'ab' give lcs 1 and half (1+2)/2 = 1, so the score is 1.
    return scoreOfLcs(lcs, len1, len2);
}

void sim(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 2 || argv[0] == nullptr || argv[1] == nullptr) {
        sqlite_set_result_error(context, similarity::kSimArguments, -1);
        return;
    }
    EngineStopCheck check(context);
    StopPoll poll(&check);
    const double score = lcsSimilarity(argv[0].text(), argv[1].text(), &poll);
    // Exact comparison works because lcsSimilarity returns these constants unchanged.
    if (score == kScoreNoMemory) {
        sqlite_set_result_nomem(context);
        return;
    }
    if (score == kScoreStopped) {
        sqlite_set_result_stopped(context);
        return;
    }
    char text[kScoreTextLength];
    formatScore(score, text);
    sqlite_set_result_string(context, text, kScoreTextLength);
}

}  // namespace ledgrix
