// Whether a classic aggregate's TEXT value says that its group or frame
// holds too few rows for a figure: "sigma requires at least 2 rows",
// "dispersion requires at least 1 row", and the "N/A" (with or without a
// count) of the ratio and first-digit aggregates. SQLite shows such a text as
// the group's value; an engine whose column holds numbers only gives NULL
// there instead.
#pragma once

#include <string_view>

namespace ledgrix::postgres_adapter {

bool saysTooFewRows(std::string_view text);

}  // namespace ledgrix::postgres_adapter
