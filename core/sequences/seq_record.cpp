/*
 * Tracks a multiset of integers as runs of consecutive distinct values, plus a count of extra
 * copies per repeated value, and reports missing numbers, repeats and gaps from it. A record keeps
 * its own values in ordered maps: runs_ from first to last value, repeats_ from value to extra
 * copies. After merges it also holds a list of immutable shared parts, which are joined by size
 * class so that their number stays small. Reads look at the parts where they lie: PartsView orders
 * them and PartsSweep walks overlapping ones without copying, while remove first thaws every part
 * into the own maps. summary and forEachRun feed the three report functions.
 */
#include "core/sequences/seq_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <queue>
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
    // The test is negated so that NaN and the infinities fail too; only whole values in range
    // reach the cast.
    if (!(v.real >= -kLimit && v.real < kLimit) || v.real != std::floor(v.real)) return std::nullopt;
    return static_cast<std::int64_t>(v.real);
}

// The message for an n that wholeNumber refused.
const char* refusal(const Value& v) {
    // A finite whole REAL that wholeNumber refused must be out of range; any other refusal is not
    // an integer. For 1e19 the message is the range one, for 2.5 or NaN the integer one.
    const bool whole = v.kind == ValueKind::Real && std::isfinite(v.real) && v.real == std::floor(v.real);
    return whole ? kBeyondRange : kNotInteger;
}

}  // namespace

Status SequenceRecord::checkLimit(Arguments row) {
    // The limit is an optional second argument; a row without one leaves any limit already set.
    if (row.size() < 2) return catalogue::kAccepted;
    const auto limit = wholeNumber(row[1]);
    if (!limit || *limit < 0) return kBadLimit;
    // The first row with a limit fixes it; later rows must repeat it.
    if (limit_ && *limit_ != *limit) return kMixedLimits;
    limit_ = *limit;
    return catalogue::kAccepted;
}

void SequenceRecord::insert(std::int64_t v) {
    // The runs map is created lazily, so an empty record holds no map until its first value.
    if (!runs_) runs_ = std::make_unique<Runs>();
    Runs& runs = *runs_;
    // Runs are keyed by their first value and never overlap, so only the run just before next can
    // hold v.
    auto next = runs.upper_bound(v);  // the first run starting after v
    const auto previous = next == runs.begin() ? runs.end() : std::prev(next);
    // Example: with the run 3..7, inserting 5 finds that run holding it and adds one to
    // repeats_[5], leaving distinct_ unchanged.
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
    // Example: runs 1..3 and 5..7 with v = 4 become one run 1..7; with only 1..3, v = 4 extends it
    // to 1..4.
    if (joinsPrevious && joinsNext) {
        previous->second = next->second;
        runs.erase(next);
    } else if (joinsPrevious) {
        previous->second = v;
    } else if (joinsNext) {
        const std::int64_t last = next->second;
        // A map key cannot change, so the next run is removed and reinserted to start at v, with
        // the iterator after it as the hint.
        next = runs.erase(next);
        runs.emplace_hint(next, v, last);
    } else {
        runs.emplace_hint(next, v, v);
    }
}

void SequenceRecord::insertRun(std::int64_t a, std::int64_t b) {
    // runs_ must already exist (thaw creates it). Every value of [a, b] is added at once: values
    // already held become repeats one by one, overlapping or touching runs are absorbed into a
    // single run, and distinct_ grows by the values that were new.
    Runs& runs = *runs_;
    // The first run that overlaps [a, b] or touches it from below.
    auto it = runs.upper_bound(a);
    if (it != runs.begin()) {
        const auto previous = std::prev(it);
        // A run ending at a - 1 touches [a, b] and must be joined; one ending at or after a
        // overlaps it.
        if (previous->second >= a || previous->second + 1 == a) it = previous;
    }
    std::int64_t first = a;
    std::int64_t last = b;
    std::uint64_t held = 0;  // values of [a, b] held already: repeats
    // it->first - 1 is reached only when it->first > b.
    while (it != runs.end() && (it->first <= b || it->first - 1 == b)) {
        // low..high is the part of this run inside [a, b]; it is empty for a run that only touches
        // the range.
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
    // Unsigned arithmetic keeps b - a from overflowing int64_t when the range spans negative and
    // positive values. Example: [5, 9] over the held values 7..8 adds 3.
    distinct_ += static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1 - held;
}

void SequenceRecord::erase(std::int64_t v) {
    // A value with extra copies loses one copy first; its run is touched only once no extra copy
    // is left.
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
    // v lies beyond the run before it, so it is not held and nothing changes.
    if (last < v) return;
    --distinct_;
    if (first == last) {
        runs.erase(run);
    } else if (v == first) {
        // The key changes, so the run is removed and reinserted to start at v + 1.
        runs.erase(run);
        runs.emplace_hint(next, v + 1, last);
    } else if (v == last) {
        run->second = v - 1;
    } else {
        // Example: erasing 4 from 1..7 leaves 1..3 and 5..7.
        run->second = v - 1;
        runs.emplace_hint(next, v + 1, last);
    }
}

Status SequenceRecord::add(Arguments row) {
    // The limit is checked even on a row whose n is NULL, so every row takes part in agreeing on
    // it.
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
    // Erasing works only on the own maps, so every shared part is folded into them first; parts_
    // is empty afterwards.
    thaw();
    erase(*n);
    return catalogue::kAccepted;
}

Status SequenceRecord::merge(const SequenceRecord& other) {
    // Limits follow the rule for rows: the first one set stays, and a different one fails the
    // merge before anything else changes.
    if (other.limit_) {
        if (limit_ && *limit_ != *other.limit_) return kMixedLimits;
        limit_ = other.limit_;
    }
    if (other.empty()) return catalogue::kAccepted;
    // Shared, never copied (point 6); only the other's own maps are frozen.
    parts_.reserve(parts_.size() + other.parts_.size() + 1);
    parts_.insert(parts_.end(), other.parts_.begin(), other.parts_.end());
    // The other record's own maps are frozen into a new part; an empty map adds no part, so every
    // part has at least one run.
    if (other.runs_ && !other.runs_->empty()) parts_.push_back(other.frozen());
    // Joining combines parts of the same size class so that their number stays bounded.
    joinParts();
    return catalogue::kAccepted;
}

std::shared_ptr<const SequencePart> SequenceRecord::frozen() const {
    auto part = std::make_shared<SequencePart>();
    part->runs.reserve(runs_->size());
    for (const auto& [first, last] : *runs_) part->runs.push_back({first, last});
    // rows counts every added value, the distinct ones plus each extra copy: values 4, 4, 5 give
    // distinct 2 and rows 3.
    part->distinct = distinct_;
    part->rows = distinct_;
    if (repeats_) {
        part->repeats.reserve(repeats_->size());
        for (const auto& [value, extra] : *repeats_) {
            part->repeats.push_back({value, extra});
            part->rows += static_cast<std::uint64_t>(extra);
        }
    }
    return part;
}

namespace {

// A part's size class: its row count's base-16 logarithm (point 6).
int sizeClass(const SequencePart& part) { return (std::bit_width(part.rows) - 1) / 4; }

// The number of parts in one size class that sets off a join.
constexpr std::size_t kJoinedAt = 16;

}  // namespace

void SequenceRecord::joinParts() {
    for (;;) {
        std::array<std::size_t, 17> counts{};
        int full = -1;
        for (const auto& part : parts_) {
            // Once a class reaches sixteen parts, every part of that class is joined, including
            // any counted after the sixteenth.
            if (++counts[sizeClass(*part)] == kJoinedAt) full = sizeClass(*part);
        }
        if (full < 0) return;
        std::vector<const SequencePart*> joined;
        std::vector<std::shared_ptr<const SequencePart>> kept;
        for (const auto& part : parts_) {
            if (sizeClass(*part) == full) {
                joined.push_back(part.get());
            } else {
                kept.push_back(part);
            }
        }
        kept.push_back(std::make_shared<const SequencePart>(joinSequenceParts(joined)));
        // The joined part may fill a larger class, so the loop repeats until no class is full.
        parts_ = std::move(kept);
    }
}

void SequenceRecord::thaw() {
    if (parts_.empty()) return;
    if (!runs_) runs_ = std::make_unique<Runs>();
    for (const auto& part : parts_) {
        for (const SequenceRun& run : part->runs) insertRun(run.first, run.last);
        if (!part->repeats.empty() && !repeats_) repeats_ = std::make_unique<std::map<std::int64_t, std::int64_t>>();
        for (const SequenceRepeat& repeat : part->repeats) (*repeats_)[repeat.value] += repeat.extra;
    }
    parts_.clear();
}

SequencePart joinSequenceParts(const std::vector<const SequencePart*>& parts) {
    // The edges of every run: +1 where it starts, -1 past its end; one
    // ascending list per part, merged pairwise.
    struct Edge {
        // Edge positions are 128-bit because run.last + 1 can pass the int64_t range.
        __int128 at;
        int delta;
    };
    std::vector<Edge> edges;
    std::vector<std::size_t> bounds{0};
    std::size_t total = 0;
    for (const SequencePart* part : parts) total += part->runs.size();
    edges.reserve(2 * total);
    SequencePart joined;
    for (const SequencePart* part : parts) {
        for (const SequenceRun& run : part->runs) {
            edges.push_back({run.first, +1});
            edges.push_back({static_cast<__int128>(run.last) + 1, -1});
        }
        bounds.push_back(edges.size());
        joined.rows += part->rows;
    }
    const auto byPosition = [](const Edge& a, const Edge& b) { return a.at < b.at; };
    // Each round merges neighbouring sorted lists in pairs, halving their number, and an odd last
    // list waits for the next round. Example: bounds {0, a, b, c} become {0, b, c}, then {0, c}.
    while (bounds.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t k = 2; k < bounds.size(); k += 2) {
            std::inplace_merge(edges.begin() + static_cast<std::ptrdiff_t>(bounds[k - 2]),
                               edges.begin() + static_cast<std::ptrdiff_t>(bounds[k - 1]),
                               edges.begin() + static_cast<std::ptrdiff_t>(bounds[k]), byPosition);
            next.push_back(bounds[k]);
        }
        if (bounds.size() % 2 == 0) next.push_back(bounds.back());
        bounds = std::move(next);
    }
    // The sweep: between two edges every value is held `cover` times.
    std::vector<SequenceRepeat> overlaps;
    int cover = 0;
    __int128 from = 0;
    for (std::size_t e = 0; e < edges.size();) {
        const __int128 at = edges[e].at;
        // A stretch with a cover of at least 1 is held; when it starts right after the last run
        // (because cover only changed, or one run ends as another begins) it extends that run.
        if (cover >= 1 && at > from) {
            if (!joined.runs.empty() && static_cast<__int128>(joined.runs.back().last) + 1 == from) {
                joined.runs.back().last = static_cast<std::int64_t>(at - 1);
            } else {
                joined.runs.push_back({static_cast<std::int64_t>(from), static_cast<std::int64_t>(at - 1)});
            }
            joined.distinct += static_cast<std::uint64_t>(at - from);
            if (cover >= 2) {
                // A value held by cover parts has cover - 1 extra copies from the overlap, with
                // one entry per value.
                for (__int128 v = from; v < at; ++v) overlaps.push_back({static_cast<std::int64_t>(v), cover - 1});
            }
        }
        // All edges at one position are applied together, so a run ending at x - 1 and another
        // starting at x leave cover unchanged.
        for (; e < edges.size() && edges[e].at == at; ++e) cover += edges[e].delta;
        from = at;
    }
    // The repeats: those of the overlaps and of each part, summed per value.
    std::vector<SequenceRepeat> repeats = std::move(overlaps);
    for (const SequencePart* part : parts) {
        const auto middle = static_cast<std::ptrdiff_t>(repeats.size());
        repeats.insert(repeats.end(), part->repeats.begin(), part->repeats.end());
        std::inplace_merge(repeats.begin(), repeats.begin() + middle, repeats.end(),
                           [](const SequenceRepeat& a, const SequenceRepeat& b) { return a.value < b.value; });
    }
    for (const SequenceRepeat& repeat : repeats) {
        if (!joined.repeats.empty() && joined.repeats.back().value == repeat.value) {
            joined.repeats.back().extra += repeat.extra;
        } else {
            joined.repeats.push_back(repeat);
        }
    }
    // joined.rows is the sum of the parts' rows, since joining loses no copy.
    return joined;
}

std::shared_ptr<const SequencePart> SequenceRecord::ownPart() const {
    // Null when the own maps hold no value, so PartsView adds no empty part.
    return runs_ && !runs_->empty() ? frozen() : nullptr;
}

namespace {

// The parts a result reads (point 7), ordered by their smallest value, or
// their union when two of them overlap.
class PartsView {
public:
    // The record's parts are read where they lie; only its own values are
    // frozen, for the read.
    PartsView(const std::vector<std::shared_ptr<const SequencePart>>& shared, std::shared_ptr<const SequencePart> own)
        : own_(std::move(own)) {
        parts_.reserve(shared.size() + 1);
        for (const auto& part : shared) parts_.push_back(part.get());
        if (own_) parts_.push_back(own_.get());
        // Sorting by front() relies on every part having at least one run.
        std::sort(parts_.begin(), parts_.end(), [](const SequencePart* a, const SequencePart* b) {
            return a->runs.front().first < b->runs.front().first;
        });
        for (std::size_t k = 1; k < parts_.size(); ++k) {
            // Only neighbours in this order are compared; if any part reaches into the next one,
            // the whole view counts as overlapping.
            overlapping_ = overlapping_ || parts_[k - 1]->runs.back().last >= parts_[k]->runs.front().first;
        }
    }
    // Ascending by their smallest values.
    const std::vector<const SequencePart*>& parts() const { return parts_; }
    // Whether the ranges of two parts overlap.
    bool overlapping() const { return overlapping_; }

private:
    // Keeps the frozen own part alive while parts_ points into it.
    std::shared_ptr<const SequencePart> own_;
    std::vector<const SequencePart*> parts_;
    bool overlapping_ = false;
};

// The values of overlapping parts in ascending order as segments [from,
// to) over which the count of parts holding each value (cover) is the
// same: a sweep over the parts' runs, merged as it goes, with no copy of
// them; a reader that has what it needs stops early.
class PartsSweep {
public:
    struct Segment {
        __int128 from;
        __int128 to;
        std::size_t cover;
    };

    // At least one part with a run is needed, since at_ starts at the smallest first value.
    explicit PartsSweep(const std::vector<const SequencePart*>& parts) {
        for (const SequencePart* part : parts) starts_.push({part->runs.data(), part->runs.data() + part->runs.size()});
        at_ = starts_.top().run->first;
    }

    bool next(Segment& segment) {
        while (!ends_.empty() && ends_.top() == at_) ends_.pop();
        while (!starts_.empty() && starts_.top().run->first == at_) {
            Cursor cursor = starts_.top();
            starts_.pop();
            ends_.push(static_cast<__int128>(cursor.run->last) + 1);
            if (++cursor.run != cursor.end) starts_.push(cursor);
        }
        if (ends_.empty() && starts_.empty()) return false;
        // The segment ends at the next position where a run starts or ends, so cover stays
        // constant inside it; with no run open, it spans a gap up to the next start.
        __int128 to = ends_.empty() ? starts_.top().run->first : ends_.top();
        if (!starts_.empty()) to = std::min<__int128>(to, starts_.top().run->first);
        // Runs within one part never overlap, so the number of open runs is the number of parts
        // that hold each value in [from, to).
        segment = {at_, to, ends_.size()};
        at_ = to;
        return true;
    }

private:
    struct Cursor {
        const SequenceRun* run;
        const SequenceRun* end;
        // This comparison, used with std::greater, makes the priority queue give the smallest
        // first value.
        bool operator>(const Cursor& other) const { return run->first > other.run->first; }
    };
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<>> starts_;
    std::priority_queue<__int128, std::vector<__int128>, std::greater<>> ends_;  // past each open run
    __int128 at_ = 0;
};

}  // namespace

SequenceSummary SequenceRecord::summary() const {
    // Without parts, the own maps answer directly; this needs a nonempty record, which the reports
    // check.
    if (parts_.empty()) {
        return {runs_->begin()->first, runs_->rbegin()->second, distinct_,
                repeats_ ? static_cast<std::int64_t>(repeats_->size()) : 0};
    }
    const PartsView view(parts_, ownPart());
    SequenceSummary summary{view.parts().front()->runs.front().first, view.parts().front()->runs.back().last, 0, 0};
    // Parts are ordered by their smallest value, not their largest, so the largest value needs a
    // pass over all of them.
    for (const SequencePart* part : view.parts()) summary.largest = std::max(summary.largest, part->runs.back().last);
    if (!view.overlapping()) {
        // Disjoint parts share no value, so their counts simply add.
        for (const SequencePart* part : view.parts()) {
            summary.distinct += part->distinct;
            summary.repeated += static_cast<std::int64_t>(part->repeats.size());
        }
        return summary;
    }
    // A value is repeated where two parts hold it, or where one holds it
    // more than once.
    std::vector<std::int64_t> repeats;
    for (const SequencePart* part : view.parts()) {
        for (const SequenceRepeat& repeat : part->repeats) repeats.push_back(repeat.value);
    }
    std::sort(repeats.begin(), repeats.end());
    repeats.erase(std::unique(repeats.begin(), repeats.end()), repeats.end());
    // repeats is sorted and deduplicated so that it can advance alongside the ascending segments.
    auto repeat = repeats.begin();
    PartsSweep sweep(view.parts());
    PartsSweep::Segment segment;
    while (sweep.next(segment)) {
        const auto width = static_cast<std::uint64_t>(segment.to - segment.from);
        if (segment.cover >= 1) summary.distinct += width;
        if (segment.cover >= 2) summary.repeated += static_cast<std::int64_t>(width);
        // A repeat inside a segment whose cover is 2 or more is already counted through the width;
        // only where one part alone holds the value does its own repeat count. Example: part A
        // holds 5 twice and part B holds it once, so cover 2 counts 5 once.
        for (; repeat != repeats.end() && *repeat < segment.to; ++repeat) {
            if (segment.cover == 1) ++summary.repeated;
        }
    }
    return summary;
}

void SequenceRecord::forEachRun(const std::function<bool(const SequenceRun&)>& visit) const {
    if (parts_.empty()) {
        for (const auto& [first, last] : *runs_) {
            // visit returns false to stop early; the gap report uses this to keep to its limit.
            if (!visit({first, last})) return;
        }
        return;
    }
    // Runs of neighbouring parts, or of segments, may touch: they are one run.
    const PartsView view(parts_, ownPart());
    std::optional<SequenceRun> pending;
    // take holds back one run and extends it while the next one touches it, passing it on only
    // when a gap follows, so visit never sees two adjacent runs.
    const auto take = [&](const SequenceRun& run) {
        if (pending && pending->last + 1 == run.first) {
            pending->last = run.last;
            return true;
        }
        if (pending && !visit(*pending)) return false;
        pending = run;
        return true;
    };
    if (view.overlapping()) {
        PartsSweep sweep(view.parts());
        PartsSweep::Segment segment;
        while (sweep.next(segment)) {
            // Segments with cover 0 are gaps between held values.
            if (segment.cover == 0) continue;
            if (!take({static_cast<std::int64_t>(segment.from), static_cast<std::int64_t>(segment.to - 1)})) return;
        }
    } else {
        for (const SequencePart* part : view.parts()) {
            for (const SequenceRun& run : part->runs) {
                if (!take(run)) return;
            }
        }
    }
    // The last held run is passed on only here.
    if (pending) visit(*pending);
}

Outcome seqMissingReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    const SequenceSummary summary = record.summary();
    // Unsigned subtraction gives largest - smallest without overflow, even across the whole
    // int64_t range.
    const auto span = static_cast<std::uint64_t>(summary.largest) - static_cast<std::uint64_t>(summary.smallest);
    // Every value between smallest and largest that is not held is missing. Example: values 1, 2,
    // 5 give span 4, distinct 3 and 2 missing.
    const std::uint64_t missing = span - (summary.distinct - 1);
    if (missing > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Outcome::failure("the count of missing numbers, " + std::to_string(missing) +
                                ", is beyond the INTEGER range");
    }
    return Outcome::ofInteger(static_cast<std::int64_t>(missing));
}

Outcome seqRepeatsReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    return Outcome::ofInteger(record.summary().repeated);
}

Outcome seqGapsReport(const SequenceRecord& record) {
    if (record.empty()) return Outcome::null();
    std::string json = "[";
    std::int64_t shown = 0;
    std::optional<SequenceRun> previous;
    record.forEachRun([&](const SequenceRun& run) {
        if (previous) {
            // A gap is written only while fewer than limit gaps have been shown; returning false
            // stops forEachRun.
            if (shown == record.limit()) return false;
            // Runs are never adjacent: between two lies a gap of at least one.
            const std::int64_t a = previous->last;
            const std::int64_t b = run.first;
            // Example: runs ending at 2 and starting at 5 give from 3, to 4 and missing 2;
            // unsigned arithmetic keeps wide gaps from overflowing.
            const auto missing = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) - 1;
            if (shown++ > 0) json += ',';
            json += "{\"from\":" + std::to_string(a + 1) + ",\"to\":" + std::to_string(b - 1) +
                    ",\"missing\":" + std::to_string(missing) + '}';
        }
        previous = run;
        // With a limit of 0 the walk stops after the first run, leaving an empty array.
        return shown < record.limit();
    });
    json += ']';
    return Outcome::ofText(std::move(json));
}

}  // namespace ledgrix::sequences
