/*
 * Converts PostgreSQL arguments into catalogue values and catalogue outcomes back into Datums for
 * the adapters. readArguments dispatches on each binding's declared argument types. Numeric values
 * go through their decimal text, and dates and timestamps are moved from PostgreSQL's epoch to
 * seconds since 1970. deliver never raises; it returns any failure as a palloc'd message, which
 * the caller passes to raiseFailure once its C++ objects are gone.
 */
#include "postgres/datum_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "postgres/too_few_rows.h"

namespace ledgrix::postgres_adapter {
namespace {

using catalogue::Value;
using catalogue::ValueKind;

constexpr std::int64_t kSecondsPerDay = 86400;
// The Julian-day gap between the two epochs, in seconds; adding it to a count of seconds from
// PostgreSQL's epoch gives Unix seconds.
constexpr std::int64_t kEpochShiftSeconds =
    static_cast<std::int64_t>(POSTGRES_EPOCH_JDATE - UNIX_EPOCH_JDATE) * kSecondsPerDay;

// The std::string lives in an inner block so it is destroyed before raiseFailure, which does not
// return and would skip its destructor.
[[noreturn]] void argumentError(const FunctionBinding& binding, const char* what) {
    char* copy = nullptr;
    {
        const std::string message = binding.entry->message(what);
        copy = pstrdup(message.c_str());
    }
    raiseFailure(copy);
}

double numericValue(const FunctionBinding& binding, Datum datum) {
    Numeric number = DatumGetNumeric(datum);
    if (numeric_is_nan(number)) return std::nan("");
    // NaN and the infinities skip the text path; PostgreSQL's own cast to float8 gives the
    // infinity.
    if (numeric_is_inf(number)) {
        return DatumGetFloat8(DirectFunctionCall1(numeric_float8, NumericGetDatum(number)));
    }
    char* text = DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(number)));
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // ERANGE with an infinite or zero result means overflow, or a non-zero value read as zero;
    // ERANGE with a finite non-zero result is accepted as read.
    if (errno == ERANGE && (std::isinf(value) || value == 0.0)) {
        argumentError(binding, psprintf("the numeric %s is beyond the range of float8", text));
    }
    pfree(text);
    return value;
}

Value timeValue(const FunctionBinding& binding, Oid type, Datum datum) {
    if (type == DATEOID) {
        const DateADT date = DatumGetDateADT(datum);
        if (DATE_NOT_FINITE(date)) argumentError(binding, "an infinite date is no point in time");
        // A date counts days from PostgreSQL's epoch, so date 1 becomes 86400 plus the shift.
        return Value::ofInteger(static_cast<std::int64_t>(date) * kSecondsPerDay + kEpochShiftSeconds);
    }
    const Timestamp stamp = DatumGetTimestamp(datum);
    if (TIMESTAMP_NOT_FINITE(stamp)) argumentError(binding, "an infinite timestamp is no point in time");
    std::int64_t seconds = stamp / USECS_PER_SEC;
    // Division truncates towards zero, so this floors: -1500000 µs gives -1 with remainder
    // -500000, then -2 seconds.
    if (stamp % USECS_PER_SEC < 0) --seconds;
    return Value::ofInteger(seconds + kEpochShiftSeconds);
}

}  // namespace

void raiseFailure(const char* message) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
    pg_unreachable();
}

void readArguments(const FunctionBinding& binding, FunctionCallInfo fcinfo, int first, Value* values) {
    for (int k = first; k < binding.argumentCount; ++k) {
        // Argument k goes to slot k - first, so values needs argumentCount - first slots.
        Value& value = values[k - first];
        if (PG_ARGISNULL(k)) {
            value = Value::null();
            continue;
        }
        const Datum datum = PG_GETARG_DATUM(k);
        switch (binding.argumentTypes[k]) {
            case INT8OID: value = Value::ofInteger(DatumGetInt64(datum)); break;
            case FLOAT8OID: value = Value::ofReal(DatumGetFloat8(datum)); break;
            case NUMERICOID: value = Value::ofReal(numericValue(binding, datum)); break;
            case DATEOID:
            case TIMESTAMPOID: value = timeValue(binding, binding.argumentTypes[k], datum); break;
            // Every other type is read as text; the view points into the detoasted bytes without
            // copying.
            default: {
                text* t = reinterpret_cast<text*>(PG_DETOAST_DATUM_PACKED(datum));
                value = Value::ofText({VARDATA_ANY(t), static_cast<std::size_t>(VARSIZE_ANY_EXHDR(t))});
            }
        }
    }
}

Delivered deliver(const catalogue::FunctionEntry& entry, const catalogue::Outcome& outcome, bool aggregateResult) {
    Delivered delivered;
    auto fail = [&](const std::string& what) { delivered.failure = pstrdup(entry.message(what).c_str()); };
    if (outcome.error) {
        fail(*outcome.error);
        return delivered;
    }
    // A NULL outcome keeps the default isNull of true.
    if (outcome.kind == ValueKind::Null) return delivered;
    switch (entry.result) {
        case catalogue::ResultType::Integer:
            if (outcome.kind != ValueKind::Integer) break;
            delivered.datum = Int64GetDatum(outcome.integer);
            delivered.isNull = false;
            return delivered;
        case catalogue::ResultType::Real: {
            if (outcome.kind == ValueKind::Text) break;
            const double v = outcome.kind == ValueKind::Integer ? static_cast<double>(outcome.integer) : outcome.real;
            // A NaN REAL is delivered as NULL.
            if (std::isnan(v)) return delivered;
            delivered.datum = Float8GetDatum(v);
            delivered.isNull = false;
            return delivered;
        }
        case catalogue::ResultType::Text:
            if (outcome.kind != ValueKind::Text) break;
            delivered.datum = PointerGetDatum(cstring_to_text_with_len(outcome.text.data(), static_cast<int>(outcome.text.size())));
            delivered.isNull = false;
            return delivered;
    }
    // Reached when the outcome's kind does not fit the result type.
    if (outcome.kind == ValueKind::Text) {
        // Only aggregate results turn a too-few-rows message into NULL; scalar calls fail with the
        // text.
        if (aggregateResult && saysTooFewRows(outcome.text)) return delivered;
        fail(outcome.text);
        return delivered;
    }
    fail("a result of the wrong type");
    return delivered;
}

}  // namespace ledgrix::postgres_adapter
