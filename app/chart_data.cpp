#include "app/chart_data.h"

namespace ledgrix {

namespace {

// How the runner writes SQL NULL.
constexpr const char* kNullText = "(null)";

}  // namespace

std::vector<int> numericColumns(const std::vector<std::string>& header, const ReportRows& rows) {
    std::vector<int> columns;
    for (std::size_t c = 0; c < header.size(); ++c) {
        bool any = false, all = true;
        for (const auto& row : rows) {
            if (c >= row.size() || row[c].empty() || row[c] == kNullText) continue;
            if (isNumberText(row[c]))
                any = true;
            else
                all = false;
        }
        if (any && all) columns.push_back(static_cast<int>(c));
    }
    return columns;
}

}  // namespace ledgrix
