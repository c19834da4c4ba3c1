// Scalar functions on PostgreSQL: one C function, ledgrix_scalar, behind
// every scalar of the script; it finds its catalogue entry by the SQL name,
// reads the row's arguments (datum_values.h point 1) and delivers the
// routine's outcome (point 2).
#include <exception>

#include "postgres/datum_values.h"

namespace ledgrix::postgres_adapter {
namespace {

// The routine's outcome as a Datum, in a frame that ends before any error
// is raised.
Delivered runScalar(const FunctionBinding& binding, const catalogue::Value* values) {
    try {
        const catalogue::Arguments row(values, static_cast<std::size_t>(binding.argumentCount));
        return deliver(*binding.entry, binding.entry->scalar(row), false);
    } catch (const std::exception& e) {
        return {0, true, pstrdup(binding.entry->message(e.what()).c_str())};
    }
}

}  // namespace
}  // namespace ledgrix::postgres_adapter

extern "C" {
PG_FUNCTION_INFO_V1(ledgrix_scalar);
}

extern "C" PGDLLEXPORT Datum ledgrix_scalar(PG_FUNCTION_ARGS) {
    using namespace ledgrix::postgres_adapter;
    CHECK_FOR_INTERRUPTS();
    const FunctionBinding& binding = bindingOf(fcinfo, "", "");
    ledgrix::catalogue::Value values[kMaxArguments];
    readArguments(binding, fcinfo, 0, values);
    const Delivered result = runScalar(binding, values);
    if (result.failure != nullptr) raiseFailure(result.failure);
    if (result.isNull) PG_RETURN_NULL();
    return result.datum;
}
