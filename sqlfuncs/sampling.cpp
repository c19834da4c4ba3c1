#include "sqlfuncs/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_func.h"
#include "engine/sqlite_stop_check.h"
#include "core/sampling/audit_bounds.h"
#include "core/descriptive/exact_sum.h"
#include "core/sampling/mus_selection.h"
#include "core/sampling/sampling_common.h"
#include "core/sampling/stringer_bound.h"

namespace ledgrix {

namespace {

// ---- arguments (point 1) ----------------------------------------------------

double number(sqlite3_value* value, const char* name) {
    const std::optional<double> x = numericArgument(value);
    if (!x) throw SamplingError(std::string(name) + " must be a number");
    return *x;
}

std::int64_t whole(sqlite3_value* value, const char* name) {
    int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT) type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_INTEGER) return sqlite3_value_int64(value);
    if (type == SQLITE_FLOAT) {
        const double x = sqlite3_value_double(value);
        if (x == std::floor(x) && std::fabs(x) < 0x1.0p63) return static_cast<std::int64_t>(x);
    }
    throw SamplingError(std::string(name) + " must be a whole number");
}

std::string_view text(sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return {};
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

SamplingModel model(sqlite3_value* value) {
    const auto named = samplingModelNamed(text(value));
    if (!named) throw SamplingError("model must be 'poisson', 'binomial' or 'hypergeometric'");
    return *named;
}

StringerCorrection correction(sqlite3_value* value) {
    const auto named = stringerCorrectionNamed(text(value));
    if (!named) throw SamplingError("correction must be 'none', 'meikle', 'lta' or 'pvz'");
    return *named;
}

double confidence(sqlite3_value* value) {
    const double c = number(value, "confidence");
    if (!(c > 0.0 && c < 1.0)) throw SamplingError("confidence must be in (0, 1)");
    return c;
}

std::int64_t sampleItems(sqlite3_value* value) {
    const std::int64_t n = whole(value, "n");
    if (n < 1) throw SamplingError("n must be a whole number of at least 1");
    return n;
}

std::int64_t population(int argc, sqlite3_value** argv) {
    if (argc < 5) return 0;
    const std::int64_t size = whole(argv[4], "population");
    if (size < 1) throw SamplingError("population must be a whole number of at least 1");
    return size;
}

double finite(sqlite3_value* value, const char* name) {
    const double x = number(value, name);
    if (!std::isfinite(x)) throw SamplingError(std::string(name) + " must be a finite number");
    return x;
}

// Runs body; a SamplingError (or a numerical library's error) becomes the
// statement's error, prefixed with the function's name.
template <class Body>
void reporting(sqlite3_context* context, const char* function, Body&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception& error) {
        const std::string message = std::string(function) + ": " + error.what();
        sqlite3_result_error(context, message.c_str(), -1);
    }
}

// ---- records of the aggregates ------------------------------------------------

// The sample a group describes (point 3); zero-filled until its first row.
struct SampleParameters {
    std::int64_t n;
    double confidence;
    StringerCorrection correction;
    bool started;
};

// Takes the row's n, confidence and correction: the first row's are kept,
// a later row must repeat them.
void takeParameters(SampleParameters& sample, std::int64_t n, double confidence, StringerCorrection correction) {
    if (!sample.started) {
        sample = {n, confidence, correction, true};
        return;
    }
    if (n != sample.n) throw SamplingError("n must be the same on every row of a group");
    if (confidence != sample.confidence) throw SamplingError("confidence must be the same on every row of a group");
    if (correction != sample.correction) throw SamplingError("correction must be the same on every row of a group");
}

// The row's taint as it counts; empty for a row that is not counted.
std::optional<double> taint(sqlite3_value* value) {
    const std::optional<double> t = numericArgument(value);
    if (!t) return std::nullopt;
    return cappedTaint(*t);
}

// Both records count the rows of their group or window frame: a frame that
// every row has left again reports NULL, as a group without rows does.
struct StringerRecord {
    SampleParameters sample;
    std::int64_t rows;
    std::vector<double>* taints;  // the frame's nonzero taints, owned (point 4)
};

struct MostLikelyErrorRecord {
    SampleParameters sample;
    std::int64_t rows;
    std::int64_t belowRange;  // taints of -inf (a value beyond the double range)
    ExactSum sum;             // of the frame's finite taints, exact as rows leave
};

void takeStringerRow(int argc, sqlite3_value** argv, StringerRecord& record) {
    takeParameters(record.sample, sampleItems(argv[1]), confidence(argv[2]),
                   argc > 3 ? correction(argv[3]) : StringerCorrection::None);
    if (record.taints == nullptr) record.taints = new std::vector<double>();
}

void reportStringer(sqlite3_context* context, const StringerRecord* record) {
    if (record == nullptr || record->rows == 0) return sqlite3_result_null(context);
    reporting(context, "stringer_bound", [&] {
        const std::vector<double> none;
        const std::vector<double>& taints = record->taints != nullptr ? *record->taints : none;
        sqlite3_result_double(context, stringerBound(taints, record->sample.n, record->sample.confidence,
                                                     record->sample.correction));
    });
}

void addTaint(MostLikelyErrorRecord& record, double t, int sign) {
    if (std::isinf(t)) {
        record.belowRange += sign;  // capping leaves only -inf
    } else if (sign > 0) {
        record.sum.add(t);
    } else {
        record.sum.subtract(t);
    }
}

void reportMostLikelyError(sqlite3_context* context, const MostLikelyErrorRecord* record) {
    if (record == nullptr || record->rows == 0) return sqlite3_result_null(context);
    const double sum = record->belowRange > 0 ? -HUGE_VAL : record->sum.pair().hi;
    sqlite3_result_double(context, sum / static_cast<double>(record->sample.n));
}

}  // namespace

// ---- scalars ------------------------------------------------------------------

void sample_size(sqlite3_context* context, int argc, sqlite3_value** argv) {
    reporting(context, "sample_size", [&] {
        const double materiality = number(argv[0], "materiality");
        const double c = number(argv[1], "confidence");
        const double expected = number(argv[2], "expected");
        const SamplingModel m = model(argv[3]);
        SqliteStopCheck check(context);
        StopPoll poll(&check);
        try {
            sqlite3_result_int64(context, sampleSize(materiality, c, expected, m, population(argc, argv), &poll));
        } catch (const SamplingStopped&) {
            resultStopped(context);
        }
    });
}

void upper_bound(sqlite3_context* context, int argc, sqlite3_value** argv) {
    reporting(context, "upper_bound", [&] {
        const std::int64_t n = sampleItems(argv[0]);
        const std::int64_t errors = whole(argv[1], "errors");
        const double c = confidence(argv[2]);
        const SamplingModel m = model(argv[3]);
        sqlite3_result_double(context, upperBound(m, n, errors, c, population(argc, argv)));
    });
}

void mus_hits(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        return sqlite3_result_null(context);
    }
    reporting(context, "mus_hits", [&] {
        const double cum = finite(argv[0], "cum");
        const double value = finite(argv[1], "value");
        const double interval = finite(argv[2], "interval");
        if (!(interval > 0.0)) throw SamplingError("interval must be above 0");
        const double start = number(argv[3], "start");
        if (!(start > 0.0 && start <= interval)) throw SamplingError("start must be in (0, interval]");
        sqlite3_result_int64(context, musHits(cum, value, interval, start));
    });
}

void mus_cell_hits(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        return sqlite3_result_null(context);
    }
    reporting(context, "mus_cell_hits", [&] {
        const double cum = finite(argv[0], "cum");
        const double value = finite(argv[1], "value");
        const double interval = finite(argv[2], "interval");
        if (!(interval > 0.0)) throw SamplingError("interval must be above 0");
        const auto seed = static_cast<std::uint64_t>(whole(argv[3], "seed"));
        sqlite3_result_int64(context, musCellHits(cum, value, interval, seed));
    });
}

// ---- stringer_bound -----------------------------------------------------------

void stringerBoundStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* record = static_cast<StringerRecord*>(sqlite3_aggregate_context(context, sizeof(StringerRecord)));
    if (record == nullptr) return sqlite3_result_error_nomem(context);
    reporting(context, "stringer_bound", [&] {
        takeStringerRow(argc, argv, *record);
        ++record->rows;
        const std::optional<double> t = taint(argv[0]);
        if (t && *t != 0.0) record->taints->push_back(*t);
    });
}

void stringerBoundInverse(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    auto* record = static_cast<StringerRecord*>(sqlite3_aggregate_context(context, sizeof(StringerRecord)));
    if (record == nullptr || record->taints == nullptr) return;
    --record->rows;
    const std::optional<double> t = taint(argv[0]);
    if (!t || *t == 0.0) return;
    std::vector<double>& taints = *record->taints;
    const auto found = std::find(taints.begin(), taints.end(), *t);
    if (found == taints.end()) return;
    *found = taints.back();
    taints.pop_back();
}

void stringerBoundValue(sqlite3_context* context) {
    reportStringer(context, static_cast<const StringerRecord*>(sqlite3_aggregate_context(context, 0)));
}

void stringerBoundFinal(sqlite3_context* context) {
    auto* record = static_cast<StringerRecord*>(sqlite3_aggregate_context(context, 0));
    reportStringer(context, record);
    if (record != nullptr) {
        delete record->taints;
        record->taints = nullptr;
    }
}

// ---- most_likely_error --------------------------------------------------------

void mostLikelyErrorStep(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    auto* record =
        static_cast<MostLikelyErrorRecord*>(sqlite3_aggregate_context(context, sizeof(MostLikelyErrorRecord)));
    if (record == nullptr) return sqlite3_result_error_nomem(context);
    reporting(context, "most_likely_error", [&] {
        takeParameters(record->sample, sampleItems(argv[1]), 0.0, StringerCorrection::None);
        ++record->rows;
        if (const std::optional<double> t = taint(argv[0])) addTaint(*record, *t, +1);
    });
}

void mostLikelyErrorInverse(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    auto* record = static_cast<MostLikelyErrorRecord*>(sqlite3_aggregate_context(context, 0));
    if (record == nullptr) return;
    --record->rows;
    if (const std::optional<double> t = taint(argv[0])) addTaint(*record, *t, -1);
}

void mostLikelyErrorValue(sqlite3_context* context) {
    reportMostLikelyError(context, static_cast<const MostLikelyErrorRecord*>(sqlite3_aggregate_context(context, 0)));
}

void mostLikelyErrorFinal(sqlite3_context* context) { mostLikelyErrorValue(context); }

}  // namespace ledgrix
