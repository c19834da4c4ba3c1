#include "core/sequences/seq_record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace ledgrix::sequences {
namespace {

using catalogue::Value;
using catalogue::ValueKind;

constexpr const char* kNotInteger = "n must be an integer";
constexpr const char* kBeyondRange = "n is beyond the INTEGER range";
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

// The message for an n that wholeNumber refused.
const char* refusal(const Value& v) {
    const bool whole = v.kind == ValueKind::Real && std::isfinite(v.real) && v.real == std::floor(v.real);
    return whole ? kBeyondRange : kNotInteger;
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

void SequenceRecord::insert(std::int64_t v) {
    if (!runs_) runs_ = std::make_unique<Runs>();
    Runs& runs = *runs_;
    auto next = runs.upper_bound(v);  // the first run starting after v
    const auto previous = next == runs.begin() ? runs.end() : std::prev(next);
    if (previous != runs.end() && previous->second >= v) {  // held already: a repeat
        if (!repeats_) repeats_ = std::make_unique<std::map<std::int64_t, std::int64_t>>();
        ++(*repeats_)[v];
        return;
    }
    ++distinct_;
    // A previous run ends below v and a next one starts above it, so v - 1
    // and v + 1 exist where they are compared.
    const bool joinsPrevious = previous != runs.end() && previous->second == v - 1;
    const bool joinsNext = next != runs.end() && next->first == v + 1;
    if (joinsPrevious && joinsNext) {
        previous->second = next->second;
        runs.erase(next);
    } else if (joinsPrevious) {
        previous->second = v;
    } else if (joinsNext) {
        const std::int64_t last = next->second;
        next = runs.erase(next);
        runs.emplace_hint(next, v, last);
    } else {
        runs.emplace_hint(next, v, v);
    }
}

void SequenceRecord::insertRun(std::int64_t a, std::int64_t b) {
    Runs& runs = *runs_;
    // The first run that overlaps [a, b] or touches it from below.
    auto it = runs.upper_bound(a);
    if (it != runs.begin()) {
        const auto previous = std::prev(it);
        if (previous->second >= a || previous->second + 1 == a) it = previous;
    }
    std::int64_t first = a;
    std::int64_t last = b;
    std::uint64_t held = 0;  // values of [a, b] held already: repeats
    // it->first - 1 is reached only when it->first > b.
    while (it != runs.end() && (it->first <= b || it->first - 1 == b)) {
        const std::int64_t low = std::max(it->first, a);
        const std::int64_t high = std::min(it->second, b);
        for (std::int64_t v = low; low <= high; ++v) {
            if (!repeats_) repeats_ = std::make_unique<std::map<std::int64_t, std::int64_t>>();
            ++(*repeats_)[v];
            ++held;
            if (v == high) break;
        }
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = runs.erase(it);
    }
    runs.emplace_hint(it, first, last);
    distinct_ += static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1 - held;
}

void SequenceRecord::erase(std::int64_t v) {
    if (repeats_) {
        if (const auto repeat = repeats_->find(v); repeat != repeats_->end()) {
            if (--repeat->second == 0) repeats_->erase(repeat);
            return;
        }
    }
    if (!runs_) return;
    Runs& runs = *runs_;
    auto next = runs.upper_bound(v);
    if (next == runs.begin()) return;  // only a value that was added leaves
    const auto run = std::prev(next);
    const std::int64_t first = run->first;
    const std::int64_t last = run->second;
    if (last < v) return;
    --distinct_;
    if (first == last) {
        runs.erase(run);
    } else if (v == first) {
        runs.erase(run);
        runs.emplace_hint(next, v + 1, last);
    } else if (v == last) {
        run->second = v - 1;
    } else {
        run->second = v - 1;
        runs.emplace_hint(next, v + 1, last);
    }
}

Status SequenceRecord::add(Arguments row) {
    if (auto error = checkLimit(row)) return error;
    if (row[0].isNull()) return catalogue::kAccepted;
    const auto n = wholeNumber(row[0]);
    if (!n) return refusal(row[0]);
    insert(*n);
    return catalogue::kAccepted;
}

Status SequenceRecord::remove(Arguments row) {
    if (row[0].isNull()) return catalogue::kAccepted;
    const auto n = wholeNumber(row[0]);
    if (!n) return refusal(row[0]);
    erase(*n);
    return catalogue::kAccepted;
}

Status SequenceRecord::merge(const SequenceRecord& other) {
    if (other.limit_) {
        if (limit_ && *limit_ != *other.limit_) return kMixedLimits;
        limit_ = other.limit_;
    }
    if (other.empty()) return catalogue::kAccepted;
    if (empty()) {
        runs_ = std::make_unique<Runs>(*other.runs_);
        repeats_ = other.repeats_ ? std::make_unique<std::map<std::int64_t, std::int64_t>>(*other.repeats_) : nullptr;
        distinct_ = other.distinct_;
        return catalogue::kAccepted;
    }
    for (const auto& [first, last] : *other.runs_) insertRun(first, last);
    if (other.repeats_) {
        for (const auto& [value, extra] : *other.repeats_) {
            if (!repeats_) repeats_ = std::make_unique<std::map<std::int64_t, std::int64_t>>();
            (*repeats_)[value] += extra;
        }
    }
    return catalogue::kAccepted;
}

std::uint64_t SequenceRecord::missing() const {
    const auto span = static_cast<std::uint64_t>(runs_->rbegin()->second) -
                      static_cast<std::uint64_t>(runs_->begin()->first);
    return span - (distinct_ - 1);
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
    const auto& runs = record.runs();
    for (auto it = runs.begin(), next = std::next(it); next != runs.end() && shown < record.limit(); it = next, ++next) {
        // Runs are never adjacent: between two lies a gap of at least one.
        const std::int64_t a = it->second;
        const std::int64_t b = next->first;
        const auto missing = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) - 1;
        if (shown++ > 0) json += ',';
        json += "{\"from\":" + std::to_string(a + 1) + ",\"to\":" + std::to_string(b - 1) +
                ",\"missing\":" + std::to_string(missing) + '}';
    }
    json += ']';
    return Outcome::ofText(std::move(json));
}

}  // namespace ledgrix::sequences
