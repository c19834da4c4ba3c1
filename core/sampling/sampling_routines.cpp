/*
 * Turns rows of catalogue values into calls of the sampling arithmetic, and its results into
 * outcomes. The scalar routines read their arguments in order and check each one with the helpers
 * in the anonymous namespace. Their bodies run inside reporting, which turns any thrown error
 * other than bad_alloc into a failure that names the function. The two records gather a group row
 * by row: add and merge run under checking, which turns an error into a Status message, while
 * remove expects the row to have been added before. Each record keeps the group's sample
 * parameters, fixed by the first row that gives them, and the report functions read a record once
 * its group is complete.
 */
#include "core/sampling/sampling_routines.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/sampling/audit_bounds.h"
#include "core/sampling/mus_selection.h"
#include "core/sampling/sampling_common.h"
#include "core/common/row_count.h"

namespace ledgrix::sampling {
namespace {

using catalogue::Value;
using catalogue::ValueKind;

// ---- arguments (point 1) ----------------------------------------------------

double number(const Value& value, const char* name) {
    // An INTEGER is widened to double, so one above 2^53 in size may round; NULL, TEXT and any
    // other kind are refused with the argument's name.
    switch (value.kind) {
        case ValueKind::Integer: return static_cast<double>(value.integer);
        case ValueKind::Real: return value.real;
        default: throw SamplingError(std::string(name) + " must be a number");
    }
}

std::int64_t whole(const Value& value, const char* name) {
    if (value.kind == ValueKind::Integer) return value.integer;
    if (value.kind == ValueKind::Real) {
        const double x = value.real;
        // NaN fails the equality with its floor and an infinity fails the size test, so both fall
        // through to the error; 2^63 itself is refused because it does not fit in int64_t.
        if (x == std::floor(x) && std::fabs(x) < 0x1.0p63) return static_cast<std::int64_t>(x);
    }
    throw SamplingError(std::string(name) + " must be a whole number");
}

// Non-TEXT values come back as an empty view rather than an error; the caller's name lookup alone
// decides what is accepted.
std::string_view text(const Value& value) { return value.kind == ValueKind::Text ? value.text : std::string_view(); }

SamplingModel model(const Value& value) {
    const auto named = samplingModelNamed(text(value));
    if (!named) throw SamplingError("model must be 'poisson', 'binomial' or 'hypergeometric'");
    return *named;
}

StringerCorrection correction(const Value& value) {
    const auto named = stringerCorrectionNamed(text(value));
    if (!named) throw SamplingError("correction must be 'none', 'meikle', 'lta' or 'pvz'");
    return *named;
}

double confidence(const Value& value) {
    const double c = number(value, "confidence");
    // The test is negated so that NaN, which fails every comparison, is refused too; 0 and 1
    // themselves are refused.
    if (!(c > 0.0 && c < 1.0)) throw SamplingError("confidence must be in (0, 1)");
    return c;
}

std::int64_t sampleItems(const Value& value) {
    const std::int64_t n = whole(value, "n");
    if (n < 1) throw SamplingError("n must be a whole number of at least 1");
    return n;
}

std::int64_t population(Arguments row) {
    // The population is optional: a row of four arguments gives 0, which sampleSize and upperBound
    // receive in its place.
    if (row.size() < 5) return 0;
    const std::int64_t size = whole(row[4], "population");
    if (size < 1) throw SamplingError("population must be a whole number of at least 1");
    return size;
}

double finite(const Value& value, const char* name) {
    const double x = number(value, name);
    if (!std::isfinite(x)) throw SamplingError(std::string(name) + " must be a finite number");
    return x;
}

// The message of an error the body threw, with the function's name before
// it (point 1); running out of memory is left to the engine's adapter.
std::string messageOf(const char* function, const std::exception& error) {
    return std::string(function) + ": " + error.what();
}

template <class Body>
Outcome reporting(const char* function, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        return Outcome::failure(messageOf(function, error));
    }
}

template <class Body>
Status checking(const char* function, Body&& body) {
    try {
        // A throw leaves the record as the body left it up to that point, so the record bodies
        // make their checks before any change.
        body();
        return catalogue::kAccepted;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        return messageOf(function, error);
    }
}

// ---- the sample of a group (point 3) ---------------------------------------------

// The row's sample, its parameters read from the last to the first.
SampleParameters rowSample(Arguments row, bool withConfidence) {
    SampleParameters sample;
    // The optional correction is read first (absent gives None), then confidence;
    // most_likely_error passes withConfidence false, which keeps confidence at 0 on every row, so
    // takeSample always finds it equal.
    sample.correction = row.size() > 3 ? correction(row[3]) : StringerCorrection::None;
    sample.confidence = withConfidence ? confidence(row[2]) : 0.0;
    sample.n = sampleItems(row[1]);
    // started tells real parameters from a default-constructed record's, which takeSample ignores.
    sample.started = true;
    return sample;
}

// Takes another row's (or record's) sample: the first one is kept, a later
// one must repeat it.
void takeSample(SampleParameters& sample, const SampleParameters& other) {
    // A record that never took a row, such as the empty side of a merge, brings nothing to
    // compare.
    if (!other.started) return;
    if (!sample.started) {
        sample = other;
        return;
    }
    if (other.n != sample.n) throw SamplingError("n must be the same on every row of a group");
    // Confidence values must compare equal as doubles, not merely be close.
    if (other.confidence != sample.confidence) {
        throw SamplingError("confidence must be the same on every row of a group");
    }
    if (other.correction != sample.correction) {
        throw SamplingError("correction must be the same on every row of a group");
    }
}

// The row's taint as it counts; empty for a row that is not counted.
std::optional<double> taint(const Value& value) {
    double t = 0.0;
    switch (value.kind) {
        case ValueKind::Integer: t = static_cast<double>(value.integer); break;
        case ValueKind::Real: t = value.real; break;
        default: return std::nullopt;
    }
    // NaN and any non-number mean the row does not count; -inf passes through, since capping only
    // lowers values above 1, while +inf becomes 1.
    if (std::isnan(t)) return std::nullopt;
    return cappedTaint(t);
}

}  // namespace

// ---- scalars ------------------------------------------------------------------

Outcome sampleSizeOutcome(Arguments row, StopPoll* poll) {
    return reporting("sample_size", [&] {
        const double materiality = number(row[0], "materiality");
        const double c = number(row[1], "confidence");
        const double expected = number(row[2], "expected");
        const SamplingModel m = model(row[3]);
        // Arguments are read first to last, so with several bad ones the first is named; only the
        // fifth, population, is optional.
        return Outcome::ofInteger(sampleSize(materiality, c, expected, m, population(row), poll));
    });
}

Outcome sampleSizeRoutine(Arguments row) { return sampleSizeOutcome(row, nullptr); }

Outcome upperBoundRoutine(Arguments row) {
    return reporting("upper_bound", [&] {
        const std::int64_t n = sampleItems(row[0]);
        const std::int64_t errors = whole(row[1], "errors");
        const double c = confidence(row[2]);
        const SamplingModel m = model(row[3]);
        return Outcome::ofReal(upperBound(m, n, errors, c, population(row)));
    });
}

Outcome musHitsRoutine(Arguments row) {
    // This check comes before reporting, so a NULL amount never reaches the checks on interval or
    // start.
    if (row[0].isNull() || row[1].isNull()) return Outcome::null();
    return reporting("mus_hits", [&] {
        const double cum = finite(row[0], "cum");
        const double value = finite(row[1], "value");
        const double interval = finite(row[2], "interval");
        if (!(interval > 0.0)) throw SamplingError("interval must be above 0");
        const double start = number(row[3], "start");
        // The negated test refuses NaN as well; start equal to interval is allowed, start 0 is
        // not.
        if (!(start > 0.0 && start <= interval)) throw SamplingError("start must be in (0, interval]");
        return Outcome::ofInteger(musHits(cum, value, interval, start));
    });
}

Outcome musCellHitsRoutine(Arguments row) {
    if (row[0].isNull() || row[1].isNull()) return Outcome::null();
    return reporting("mus_cell_hits", [&] {
        const double cum = finite(row[0], "cum");
        const double value = finite(row[1], "value");
        const double interval = finite(row[2], "interval");
        if (!(interval > 0.0)) throw SamplingError("interval must be above 0");
        // A negative seed converts modulo 2^64 into a large unsigned seed rather than failing.
        const auto seed = static_cast<std::uint64_t>(whole(row[3], "seed"));
        return Outcome::ofInteger(musCellHits(cum, value, interval, seed));
    });
}

// ---- stringer_bound -----------------------------------------------------------

Status StringerRecord::add(Arguments row) {
    return checking("stringer_bound", [&] {
        // The sample check comes before counting, so a row that fails leaves rows_ and taints_ as
        // they were.
        takeSample(sample_, rowSample(row, true));
        ++rows_;
        const std::optional<double> t = taint(row[0]);
        // Zero taints are counted only in rows_; stringerBound would ignore them anyway.
        if (t && *t != 0.0) taints_.push_back(*t);
    });
}

Status StringerRecord::remove(Arguments row) {
    // The row is taken to have been added before: no sample check runs and the row count drops
    // unconditionally.
    --rows_;
    const std::optional<double> t = taint(row[0]);
    if (!t || *t == 0.0) return catalogue::kAccepted;
    // Equal taints are interchangeable, so any match can go; it is overwritten by the last entry
    // and the vector shrinks by one, leaving the order unkept, which is fine because stringerBound
    // sorts.
    const auto found = std::find(taints_.begin(), taints_.end(), *t);
    if (found != taints_.end()) {
        *found = taints_.back();
        taints_.pop_back();
    }
    return catalogue::kAccepted;
}

Status StringerRecord::merge(const StringerRecord& other) {
    return checking("stringer_bound", [&] {
        takeSample(sample_, other.sample_);
        addRowCount(rows_, other.rows_);
        // Plain concatenation is enough because order does not matter to the bound.
        taints_.insert(taints_.end(), other.taints_.begin(), other.taints_.end());
    });
}

Outcome stringerBoundReport(const StringerRecord& record) {
    // A group whose taints are all zero or skipped still has rows and gives the zero-error bound;
    // only a group without rows is NULL.
    if (record.rows() == 0) return Outcome::null();
    return reporting("stringer_bound", [&] {
        const SampleParameters& sample = record.sample();
        // stringerBound throws when there are more nonzero taints than n, and reporting turns that
        // into a failure.
        return Outcome::ofReal(stringerBound(record.taints(), sample.n, sample.confidence, sample.correction));
    });
}

// ---- most_likely_error --------------------------------------------------------

Status MostLikelyErrorRecord::add(Arguments row) {
    return checking("most_likely_error", [&] {
        takeSample(sample_, rowSample(row, false));
        ++rows_;
        // Skipped rows count only in rows_, as for stringer_bound.
        if (const std::optional<double> t = taint(row[0])) {
            if (std::isinf(*t)) {
                // An -inf taint is counted instead of summed, so remove can undo it by
                // decrementing, and taintSum can still report -inf.
                ++belowRange_;
            } else {
                sum_.add(*t);
            }
        }
    });
}

Status MostLikelyErrorRecord::remove(Arguments row) {
    --rows_;
    if (const std::optional<double> t = taint(row[0])) {
        if (std::isinf(*t)) {
            --belowRange_;
        } else {
            sum_.subtract(*t);
        }
    }
    return catalogue::kAccepted;
}

Status MostLikelyErrorRecord::merge(const MostLikelyErrorRecord& other) {
    return checking("most_likely_error", [&] {
        takeSample(sample_, other.sample_);
        addRowCount(rows_, other.rows_);
        addRowCount(belowRange_, other.belowRange_);
        sum_.add(other.sum_);
    });
}

// Any -inf left in the group makes the whole sum -inf; otherwise the value comes from sum_.
double MostLikelyErrorRecord::taintSum() const { return belowRange_ > 0 ? -HUGE_VAL : sum_.pair().hi; }

Outcome mostLikelyErrorReport(const MostLikelyErrorRecord& record) {
    if (record.rows() == 0) return Outcome::null();
    // This is not wrapped in reporting because nothing here throws, and n is at least 1 once a row
    // has counted. Example: taints 0.5 and -0.2 with n = 10 give 0.03.
    return Outcome::ofReal(record.taintSum() / static_cast<double>(record.sample().n));
}

}  // namespace ledgrix::sampling
