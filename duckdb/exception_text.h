// The text of an exception as a message for a person.
//
// DuckDB's own exceptions (thrown by a C API call made inside one of our
// routines: a list vector that cannot grow, a string that cannot be
// stored) carry their type and message as a JSON object in what():
//   {"exception_type":"Out of Memory","exception_message":"failed to allocate ..."}
// DuckDB shows such an error as "Out of Memory Error: failed to allocate
// ..."; exceptionText gives that wording. Any other text, or an object
// without both fields, is returned as it is; an allocation of ours that
// failed (std::bad_alloc) reads "out of memory".
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace ledgrix::duckdb_adapter {

std::string exceptionText(std::string_view what);
std::string exceptionText(const std::exception& e);

}  // namespace ledgrix::duckdb_adapter
