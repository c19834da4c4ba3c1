// slope, intercept and corrcoeff as catalogue records, on
// regression_record.h's record and results. Both arguments read as the
// SQLite forms read them (descriptive_routines.h point 1: the atof rule); a
// row in which either is SQL NULL is skipped. Records merge exactly.
#pragma once

#include "catalogue/value.h"
#include "core/regression/regression_record.h"

namespace ledgrix::regression {

using catalogue::Arguments;
using catalogue::Outcome;
using catalogue::Status;

struct RegressionRecord {
    StatsContext stats{};
    Status add(Arguments row);
    Status remove(Arguments row);
    Status merge(const RegressionRecord& other);
};
Outcome slopeReport(const RegressionRecord& record);
Outcome interceptReport(const RegressionRecord& record);
Outcome corrcoeffReport(const RegressionRecord& record);

}  // namespace ledgrix::regression
