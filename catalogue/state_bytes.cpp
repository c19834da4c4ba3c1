#include "catalogue/state_bytes.h"

#include <algorithm>
#include <string_view>

#include "core/common/state_bytes.h"
#include "core/descriptive/descriptive_routines.h"
#include "core/descriptive/stats_context_bytes.h"
#include "core/digits/classic_benford_bytes.h"
#include "core/digits/digit_record_bytes.h"
#include "core/regression/regression_routines.h"
#include "core/sampling/sampling_record_bytes.h"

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

// stddev's record as sigma's: the bytes of the full form.
constexpr StateBytesRoutines kStdDevBytes = {
    [](const void* record, ByteWriter& out) {
        writeStdDevContext(static_cast<const descriptive::StdDevRecord*>(record)->expanded(), out);
    },
    [](void* record, ByteReader& in) {
        StdDevContext read{};
        if (!readStdDevContext(read, in)) return false;
        auto& column = static_cast<descriptive::StdDevRecord*>(record)->column;
        column.sum.addFull(read.sum);
        column.squares.addFull(read.sumSquares);
        column.count = read.count;
        column.nonFinite = read.nonFinite;
        column.uncounted = 0;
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

constexpr StateBytesRoutines kBenfordBytes = {
    [](const void* record, ByteWriter& out) {
        digits::ClassicBenfordBytes::write(*static_cast<const digits::BenfordRecord*>(record), out);
    },
    [](void* record, ByteReader& in) {
        return digits::ClassicBenfordBytes::read(*static_cast<digits::BenfordRecord*>(record), in);
    },
};
template <bool MarksReady>
constexpr StateBytesRoutines kFirstDigitTestBytes = {
    [](const void* record, ByteWriter& out) {
        const auto& test = *static_cast<const digits::FirstDigitTestRecord<MarksReady>*>(record);
        digits::ClassicBenfordBytes::write(test.accumulator, out);
    },
    [](void* record, ByteReader& in) {
        auto& test = *static_cast<digits::FirstDigitTestRecord<MarksReady>*>(record);
        return digits::ClassicBenfordBytes::read(test.accumulator, MarksReady, in);
    },
};

template <typename Record>
constexpr StateBytesRoutines kSamplingBytes = {
    [](const void* record, ByteWriter& out) {
        sampling::SamplingRecordBytes::write(*static_cast<const Record*>(record), out);
    },
    [](void* record, ByteReader& in) {
        return sampling::SamplingRecordBytes::read(*static_cast<Record*>(record), in);
    },
};

struct PortableAggregate {
    std::string_view name;
    const StateBytesRoutines* routines;
};

// One line an aggregate; the record type must be the catalogue entry's.
//
// Only records that merge exactly are here: a state merged from parts must
// report bit for bit what one pass over the rows reports. Left out:
//   mantissa_arc, distortion_factor  their sums are compensated
//       (compensated_sum.h), and a merge rounds the error part otherwise
//       than one pass: the values 1, 2^-106, 2^-53, -1, 2^-106, 2^-54 sum
//       to 0x1.8p-53 in one pass and to 0x1.8000000000001p-53 as the first
//       value merged with the rest. Their result depends on how the rows
//       were split, so a state would not give one pass's bits.
//   rsmax, rsmin, seq_missing, seq_repeats, seq_gaps  not yet: the
//       containers of their records are being changed.
constexpr PortableAggregate kPortable[] = {
    {"benford_mad", &kDigitRecordBytes},   {"benford_conformity", &kDigitRecordBytes},
    {"benford_chi2", &kDigitRecordBytes},  {"benford_p", &kDigitRecordBytes},
    {"benford_ks", &kDigitRecordBytes},    {"benford_test", &kDigitRecordBytes},
    {"benford_table", &kDigitRecordBytes}, {"sigma", &kSpreadBytes},
    {"variance", &kSpreadBytes},           {"dispersion", &kSpreadBytes},
    {"slope", &kRegressionBytes},          {"intercept", &kRegressionBytes},
    {"corrcoeff", &kRegressionBytes},      {"stddev", &kStdDevBytes},
    {"benford", &kBenfordBytes},           {"benfordf1", &kFirstDigitTestBytes<true>},
    {"dbg", &kFirstDigitTestBytes<false>}, {"stringer_bound", &kSamplingBytes<sampling::StringerRecord>},
    {"most_likely_error", &kSamplingBytes<sampling::MostLikelyErrorRecord>},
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
