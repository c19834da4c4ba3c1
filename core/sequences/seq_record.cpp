#include "core/sequences/seq_record.h"

#include <cmath>
#include <limits>
#include <string>

namespace ledgrix::sequences {
namespace {

using catalogue::Value;
using catalogue::ValueKind;

constexpr const char* kNotInteger = "n must be an integer";
constexpr const char* kBadLimit = "the limit must be an integer of 0 or more";
constexpr const char* kMixedLimits = "the limit must be the same in every row";

// A whole number held by an INTEGER or REAL value (point 1); empty for
// anything else.
std::optional<std::int64_t> wholeNumber(const Value& v) {
    if (v.kind == ValueKind::Integer) return v.integer;
    if (v.kind != ValueKind::Real) return std::nullopt;
    // [-2^63, 2^63) holds every REAL that converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(v.real >= -kLimit && v.real < kLimit) || v.real != std::floor(v.real)) return std::nullopt;
    return static_cast<std::int64_t>(v.real);
}

}  // namespace

Status SequenceRecord::checkLimit(Arguments row) {
    if (row.size() < 2) return catalogue::kAccepted;
    const auto limit = wholeNumber(row[1]);
    if (!limit || *limit < 0) return kBadLimit;
    if (limit_ && *limit_ != *limit) return kMixedLimits;
    limit_ = *limit;
    return catalogue::kAccepted;
}

void SequenceRecord::count(std::int64_t value, std::int64_t times) {
    if (!counts_) counts_ = std::make_unique<std::map<std::int64_t, std::int64_t>>();
    auto [at, inserted] = counts_->try_emplace(value, 0);
    const std::int64_t before = at->second;
    const std::int64_t after = before + times;
    repeated_ += (after > 1 ? 1 : 0) - (before > 1 ? 1 : 0);
    if (after <= 0) {
        counts_->erase(at);
    } else {
        at->second = after;
    }
}

Status SequenceRecord::add(Arguments row) {
    if (auto error = checkLimit(row)) return error;
    if (row[0].isNull()) return catalogue::kAccepted;
    const auto n = wholeNumber(row[0]);
    if (!n) return kNotInteger;
    count(*n, +1);
    return catalogue::kAccepted;
}

Status SequenceRecord::remove(Arguments row) {
    if (row[0].isNull()) return catalogue::kAccepted;
    const auto n = wholeNumber(row[0]);
    if (!n) return kNotInteger;
    // Only a row that was added leaves, so the value is there.
    if (counts_ && counts_->contains(*n)) count(*n, -1);
    return catalogue::kAccepted;
}

Status SequenceRecord::merge(const SequenceRecord& other) {
    if (other.limit_) {
        if (limit_ && *limit_ != *other.limit_) return kMixedLimits;
        limit_ = other.limit_;
    }
    if (other.empty()) return catalogue::kAccepted;
    for (const auto& [value, times] : *other.counts_) count(value, times);
    return catalogue::kAccepted;
}

std::uint64_t SequenceRecord::missing() const {
    const auto span = static_cast<std::uint64_t>(counts_->rbegin()->first) -
                      static_cast<std::uint64_t>(counts_->begin()->first);
    return span - (static_cast<std::uint64_t>(counts_->size()) - 1);
}

Outcome seqMissingReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    const std::uint64_t missing = record.missing();
    if (missing > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Outcome::failure("the count of missing numbers, " + std::to_string(missing) +
                                ", is beyond the INTEGER range");
    }
    return Outcome::ofInteger(static_cast<std::int64_t>(missing));
}

Outcome seqRepeatsReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    return Outcome::ofInteger(record.repeated());
}

Outcome seqGapsReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    std::string json = "[";
    std::int64_t shown = 0;
    const auto& counts = record.counts();
    for (auto it = counts.begin(), next = std::next(it); next != counts.end() && shown < record.limit();
         it = next, ++next) {
        const std::int64_t a = it->first;
        const std::int64_t b = next->first;
        if (b - 1 == a) continue;  // b > a, so b - 1 cannot overflow
        const auto missing = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) - 1;
        if (shown++ > 0) json += ',';
        json += "{\"from\":" + std::to_string(a + 1) + ",\"to\":" + std::to_string(b - 1) +
                ",\"missing\":" + std::to_string(missing) + '}';
    }
    json += ']';
    return Outcome::ofText(std::move(json));
}

}  // namespace ledgrix::sequences
