#include "core/digits/digit_record_bytes.h"

#include <cstdlib>

namespace ledgrix::digits {
namespace {

// A magnitude is below 2^1024, two units of 2^1023: a group's excess
// (compensated_sum.h point 4) is at most two units a value, and the sign
// changes of its leading part add at most two more.
constexpr std::int64_t kExcessPerValue = 2;
// The excesses of all groups together, which a report merges into one
// 32-bit excess.
constexpr std::int64_t kMostExcess = std::int64_t{1} << 30;

}  // namespace

void DigitRecordBytes::write(const DigitRecord& record, ByteWriter& out) {
    if (record.empty()) {
        out.u8(0);
        return;
    }
    out.u8(1);
    out.u8(static_cast<std::uint8_t>(record.test()));
    out.u8(static_cast<std::uint8_t>(record.name_[0]));
    out.u8(static_cast<std::uint8_t>(record.name_[1]));
    const auto tallies = record.tallies();
    out.u16(static_cast<std::uint16_t>(tallies.size()));
    for (const DigitTally& tally : tallies) {
        out.i64(tally.count);
        out.f64(tally.magnitudes.sum);
        out.f64(tally.magnitudes.error);
        out.f64(tally.magnitudes.lower);
        out.i32(tally.magnitudes.excess);
        out.u8(tally.magnitudes.extended ? 1 : 0);
    }
}

bool DigitRecordBytes::read(DigitRecord& record, ByteReader& in) {
    const std::uint8_t hasTest = in.u8();
    if (in.failed() || hasTest > 1) return false;
    if (hasTest == 0) return true;
    const std::uint8_t code = in.u8();
    const char name[2] = {static_cast<char>(in.u8()), static_cast<char>(in.u8())};
    const std::uint16_t groups = in.u16();
    if (in.failed() || code < static_cast<std::uint8_t>(DigitTest::F1) || code > static_cast<std::uint8_t>(DigitTest::C2)) {
        return false;
    }
    const auto test = static_cast<DigitTest>(code);
    if (groups != groupCount(test)) return false;
    record.test_ = test;
    record.name_ = {name[0], name[1]};
    if (static_cast<std::size_t>(groups) > DigitRecord::kInlineGroups) record.heap_.assign(groups, DigitTally{});
    std::int64_t total = 0;  // the record's count: no sum of its tallies may overflow
    std::int64_t excesses = 0;  // the tallies' excesses in size, which the reports add up
    for (DigitTally& tally : record.tallies()) {
        tally.count = in.i64();
        if (tally.count < 0 || __builtin_add_overflow(total, tally.count, &total)) return false;
        tally.magnitudes.sum = in.f64();
        tally.magnitudes.error = in.f64();
        tally.magnitudes.lower = in.f64();
        tally.magnitudes.excess = in.i32();
        const std::uint8_t extended = in.u8();
        if (extended > 1) return false;
        tally.magnitudes.extended = extended == 1;
        const std::int64_t excess = std::abs(static_cast<std::int64_t>(tally.magnitudes.excess));
        if (!tally.magnitudes.extended && (excess != 0 || tally.magnitudes.lower != 0.0)) return false;
        if (tally.count < kMostExcess && excess > kExcessPerValue * (tally.count + 1)) return false;
        excesses += excess;
        if (excesses > kMostExcess) return false;
    }
    return !in.failed();
}

}  // namespace ledgrix::digits
