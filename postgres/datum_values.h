// PostgreSQL values as catalogue values and back.
//
//  1. Arguments: NULL is NULL; int8 an INTEGER; float8 a REAL, NaN and
//     the infinities included; text a TEXT (a view of the detoasted bytes,
//     valid for the call); numeric the REAL nearest its exact value, and an
//     error naming the function when that lies beyond float8 (an
//     overflow, or a non-zero value that would read as zero); date and
//     timestamp the INTEGER seconds since 1970-01-01 00:00 UTC (a
//     timestamp's fraction of a second dropped towards the past; infinite
//     dates and times are an error).
//  2. Results: an outcome of the result type becomes its Datum; a NaN REAL
//     is NULL (value.h point 2); an error is the statement's error with the
//     entry's wording. A TEXT outcome of a REAL aggregate that says its
//     group holds too few rows (too_few_rows.h) is NULL, as PostgreSQL's own
//     stddev_samp gives; any other TEXT where a number belongs fails the
//     statement with that text.
#pragma once

#include "catalogue/value.h"
#include "postgres/function_binding.h"

namespace ledgrix::postgres_adapter {

// Reads SQL arguments first..argumentCount-1 into values (point 1); may
// raise a PostgreSQL error, so the caller holds nothing to destroy.
void readArguments(const FunctionBinding& binding, FunctionCallInfo fcinfo, int first, catalogue::Value* values);

// The result of an outcome (point 2): a Datum and whether it is NULL, or a
// message (palloc'd) the caller raises once every C++ object is gone.
struct Delivered {
    Datum datum = 0;
    bool isNull = true;
    char* failure = nullptr;
};
Delivered deliver(const catalogue::FunctionEntry& entry, const catalogue::Outcome& outcome, bool aggregateResult);

// Raises a failure message as the statement's error.
[[noreturn]] void raiseFailure(const char* message);

}  // namespace ledgrix::postgres_adapter
