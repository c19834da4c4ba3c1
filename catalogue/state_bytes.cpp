#include "catalogue/state_bytes.h"

#include <algorithm>
#include <string_view>

#include "core/common/state_bytes.h"
#include "core/descriptive/descriptive_routines.h"
#include "core/descriptive/stats_context_bytes.h"
#include "core/digits/digit_record_bytes.h"
#include "core/regression/regression_routines.h"

namespace ledgrix::catalogue {
namespace {

// The spreads' and the regression's records keep their sums in the compact
// form; their bytes are those of the same rows in the full form
// (expanded()), so they do not depend on how a record holds its sums. A
// record read back holds the sums in the full form.
constexpr StateBytesRoutines kSpreadBytes = {
    [](const void* record, ByteWriter& out) {
        writeStatsContext(static_cast<const descriptive::SpreadRecord*>(record)->expanded(), out);
    },
    [](void* record, ByteReader& in) {
        StatsContext read{};
        if (!readStatsContext(read, in)) return false;
        auto& column = static_cast<descriptive::SpreadRecord*>(record)->column;
        column.sum.addFull(read.sumY);
        column.squares.addFull(read.sumYY);
        column.count = read.count;
        column.nonFinite = read.nonFinite;
        column.uncounted = 0;
        return true;
    },
};
constexpr StateBytesRoutines kRegressionBytes = {
    [](const void* record, ByteWriter& out) {
        writeStatsContext(static_cast<const regression::RegressionRecord*>(record)->expanded(), out);
    },
    [](void* record, ByteReader& in) {
        StatsContext read{};
        if (!readStatsContext(read, in)) return false;
        auto& into = *static_cast<regression::RegressionRecord*>(record);
        into.sumX.addFull(read.sumX);
        into.sumY.addFull(read.sumY);
        into.sumXX.addFull(read.sumXX);
        into.sumYY.addFull(read.sumYY);
        into.sumXY.addFull(read.sumXY);
        into.count = read.count;
        into.nonFinite = read.nonFinite;
        into.uncounted = 0;
        return true;
    },
};

constexpr StateBytesRoutines kDigitRecordBytes = {
    [](const void* record, ByteWriter& out) {
        digits::DigitRecordBytes::write(*static_cast<const digits::DigitRecord*>(record), out);
    },
    [](void* record, ByteReader& in) {
        return digits::DigitRecordBytes::read(*static_cast<digits::DigitRecord*>(record), in);
    },
};

struct PortableAggregate {
    std::string_view name;
    const StateBytesRoutines* routines;
};

// One line an aggregate; the record type must be the catalogue entry's.
constexpr PortableAggregate kPortable[] = {
    {"benford_mad", &kDigitRecordBytes},   {"benford_conformity", &kDigitRecordBytes},
    {"benford_chi2", &kDigitRecordBytes},  {"benford_p", &kDigitRecordBytes},
    {"benford_ks", &kDigitRecordBytes},    {"benford_test", &kDigitRecordBytes},
    {"benford_table", &kDigitRecordBytes}, {"sigma", &kSpreadBytes},
    {"variance", &kSpreadBytes},           {"dispersion", &kSpreadBytes},
    {"slope", &kRegressionBytes},          {"intercept", &kRegressionBytes},
    {"corrcoeff", &kRegressionBytes},
};

std::string stateMessage(const FunctionEntry& entry, const std::string& what) {
    if (entry.wording == Wording::Classic) return std::string(entry.name) + ": " + what;
    return entry.message(what);
}

}  // namespace

const StateBytesRoutines* stateBytesOf(const FunctionEntry& entry) {
    const auto found = std::ranges::find(kPortable, entry.name, &PortableAggregate::name);
    return found == std::end(kPortable) ? nullptr : found->routines;
}

std::string writeState(const FunctionEntry& entry, const void* record) {
    ByteWriter body;
    stateBytesOf(entry)->write(record, body);
    return stateWithHeader(entry.name, body.bytes());
}

Status readState(const FunctionEntry& entry, void* record, std::span<const std::uint8_t> state) {
    const StateBody found = stateBody(entry.name, state);
    if (found.error) return stateMessage(entry, *found.error);
    ByteReader in(found.body);
    if (!stateBytesOf(entry)->read(record, in) || in.left() != 0) {
        return stateMessage(entry, "the state is damaged (its body is no record of the function)");
    }
    return kAccepted;
}

}  // namespace ledgrix::catalogue
