#include "sqlfuncs/sampling.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string>

#include "catalogue/value.h"
#include "core/sampling/audit_bounds.h"
#include "core/sampling/sampling_routines.h"
#include "engine/sqlite_stop_check.h"

namespace ledgrix {

namespace {

using catalogue::Value;

constexpr std::size_t kModelPosition = 3;

// One argument as the core routine reads it (point 1).
Value argumentOf(sqlite3_value* value, bool number) {
    int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT && number) type = sqlite3_value_numeric_type(value);
    switch (type) {
        case SQLITE_INTEGER: return Value::ofInteger(sqlite3_value_int64(value));
        case SQLITE_FLOAT: return Value::ofReal(sqlite3_value_double(value));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            if (text == nullptr) return Value::null();
            return Value::ofText({text, static_cast<std::size_t>(sqlite3_value_bytes(value))});
        }
        default: return Value::null();  // NULL, BLOB
    }
}

}  // namespace

void sample_size(sqlite3_context* context, int argc, sqlite3_value** argv) {
    try {
        std::array<Value, 5> values;  // registered for 4 and 5 arguments
        const std::size_t count = std::min(static_cast<std::size_t>(argc), values.size());
        for (std::size_t k = 0; k < count; ++k) {
            values[k] = argumentOf(argv[k], k != kModelPosition);
        }
        SqliteStopCheck check(context);
        StopPoll poll(&check);
        const catalogue::Outcome outcome = sampling::sampleSizeOutcome({values.data(), count}, &poll);
        if (outcome.error) {
            sqlite3_result_error(context, outcome.error->c_str(), static_cast<int>(outcome.error->size()));
        } else {
            sqlite3_result_int64(context, outcome.integer);
        }
    } catch (const SamplingStopped&) {
        resultStopped(context);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace ledgrix
