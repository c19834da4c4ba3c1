// What a PostgreSQL C function of the library knows about itself: its
// catalogue entry and the PostgreSQL type of each SQL argument, read once
// from pg_proc and kept in the call's FmgrInfo (fn_extra) for the rest of
// the statement. One C symbol serves every SQL function of a role
// (sql_script.h point 3): the entry is found by the SQL name, which for
// an aggregate's support function is ledgrix_<name>_<role>, for a state's
// result <name>_final.
#pragma once

#include <cstddef>
#include <string_view>

#include "catalogue/catalogue.h"
#include "postgres/pg_headers.h"

namespace ledgrix::postgres_adapter {

inline constexpr std::size_t kMaxArguments = 8;

struct FunctionBinding {
    const catalogue::FunctionEntry* entry;
    int argumentCount;                 // SQL arguments, the state included
    Oid argumentTypes[kMaxArguments + 1];
};

// The binding of the function fcinfo calls, whose SQL name is the entry's
// between prefix and suffix ("ledgrix_" and "_step"; both empty for a
// scalar). Raises an error when the SQL name names no catalogue function.
const FunctionBinding& bindingOf(FunctionCallInfo fcinfo, std::string_view prefix, std::string_view suffix);

}  // namespace ledgrix::postgres_adapter
