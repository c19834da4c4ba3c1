/*
 * Finds every pair of input texts within edit distance k using a segment filter. The texts are
 * sorted by length and copied side by side. Each run of equal length becomes a Level, whose texts
 * are cut into k + 1 segments and hashed by segment. Each text then probes the levels of lengths L
 * - k to L for segments it contains, and the candidates found are checked with levenshteinWithin.
 * A text only probes texts at earlier positions, so each pair is examined once. Length groups are
 * handled in order, possibly by several threads taking chunks; marks and results are kept per
 * thread, and atomic flags carry the stop, memory and pair-limit outcomes back to join.
 */
#include "core/similarity/pass_join.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "core/similarity/bounded_levenshtein.h"
#include "core/similarity/levenshtein.h"

namespace ledgrix {
namespace {

constexpr std::size_t kChunk = 1024;     // texts per piece of shared work (point 6)

// Thrown by a sort's comparison when the calling thread's poll says stop
// (point 7); caught in run().
struct JoinStopped {};

// A helper thread's StopCheck: the calling thread's verdict (point 7).
class FlagCheck final : public StopCheck {
public:
    explicit FlagCheck(const std::atomic<bool>& flag) : flag_(flag) {}
    // Relaxed ordering is enough here: a helper only needs to see the flag eventually, and its
    // work is joined before any result is read.
    bool stopRequested() override { return flag_.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& flag_;
};

// Sorts [first, last) by less, polling between comparisons; stably when
// asked (the elements sorted without it are all distinct).
template <bool Stable = false, typename Iterator, typename Less>
void sortPolled(Iterator first, Iterator last, Less less, StopPoll& poll) {
    const auto polled = [&](const auto& a, const auto& b) {
        // Only the calling thread sorts. The exception unwinds out of join to run, which turns it
        // into JoinOutcome::Stopped.
        if (poll.done(1)) throw JoinStopped{};
        return less(a, b);
    };
    if constexpr (Stable) {
        std::stable_sort(first, last, polled);
    } else {
        std::sort(first, last, polled);
    }
}

struct Segment {
    std::size_t start;
    std::size_t length;
};

// Segment i of the k + 1 = parts segments of a text of `length` bytes (point 3).
Segment segmentOf(std::size_t length, std::size_t parts, std::size_t i) {
    const std::size_t shortLength = length / parts;
    // Example: a length of 10 in 3 parts gives shortLength 3 and shortCount 2, so the segments are
    // {0,3}, {3,3} and {6,4}.
    const std::size_t shortCount = parts - length % parts;
    if (i < shortCount) return {i * shortLength, shortLength};
    return {shortCount * shortLength + (i - shortCount) * (shortLength + 1), shortLength + 1};
}

// A 64-bit key for segment number `segment` holding these bytes. Two
// different segments may share a key: that only adds a candidate, which the
// verification turns down.
std::uint64_t segmentKey(std::size_t segment, const char* bytes, std::size_t length) {
    // Mixing in the segment number and the length separates equal bytes that sit in different
    // segments, or in segments of different lengths.
    std::uint64_t h = (0x9e3779b97f4a7c15ULL * (segment + 1)) ^ length;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 29;
    }
    if (i < length) {
        std::uint64_t word = 0;
        // The tail of fewer than 8 bytes goes into a zeroed word, so no byte past the segment is
        // read.
        std::memcpy(&word, bytes + i, length - i);
        h = (h ^ word) * 0x94d049bb133111ebULL;
        h ^= h >> 31;
    }
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 32);
}

// The texts of one length (point 5).
struct Level {
    std::size_t length = 0;
    std::uint32_t begin = 0;  // their positions in the order of lengths
    std::uint32_t end = 0;
    // With length at most k, a text can be edited into any text within k of its length, so segment
    // filtering offers nothing.
    bool segmented = false;   // length > k: found by segment; else every text is a candidate

    struct Slot {
        std::uint64_t key;
        std::uint32_t begin;
        std::uint32_t count;  // 0: an empty slot
    };
    // members is sorted by (key, position), so each group is ascending. processRange relies on
    // this to stop at the first member at or after the probing text.
    std::vector<std::uint32_t> members;  // positions, grouped by key, ascending within a group
    std::vector<Slot> slots;             // open addressing on the key
    std::uint64_t mask = 0;

    std::span<const std::uint32_t> lookup(std::uint64_t key) const {
        // This terminates because buildLevel keeps at least half the slots empty. A missing key
        // stops at an empty slot.
        for (std::uint64_t at = key & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (slot.count == 0) return {};
            if (slot.key == key) return {members.data() + slot.begin, slot.count};
        }
    }
};

class PassJoin {
public:
    PassJoin(std::span<const std::string_view> texts, int k, const JoinControl& control)
        : texts_(texts), k_(static_cast<std::size_t>(k)), control_(control), callerPoll_(control.stop) {}

    JoinOutcome run(std::vector<NearPair>& pairs);

private:
    JoinOutcome join(std::vector<NearPair>& pairs);
    std::string_view textAt(std::uint32_t position) const { return sorted_[position]; }
    void buildLevel(Level& level);
    void processRange(std::uint32_t first, std::uint32_t last, unsigned thread, StopPoll& poll);
    void processGroup(std::uint32_t first, std::uint32_t last);

    std::span<const std::string_view> texts_;
    std::size_t k_;
    const JoinControl& control_;
    std::vector<std::uint32_t> order_;            // input positions by (length, position)
    std::vector<char> bytes_;                     // the texts in that order, side by side, so that
    std::vector<std::string_view> sorted_;        // the texts of one length share the cache
    std::deque<Level> window_;                    // the levels of lengths L - k .. L
    std::vector<std::vector<std::uint32_t>> marks_;  // per thread: position + 1 of the text that last saw a candidate
    std::vector<std::vector<NearPair>> found_;    // per thread
    std::atomic<bool> stop_{false};
    std::atomic<bool> noMemory_{false};
    std::atomic<bool> tooMany_{false};
    std::atomic<std::size_t> pairCount_{0};
    StopPoll callerPoll_;                         // the calling thread's (point 7)
    FlagCheck helperCheck_{stop_};                // the helpers'
};

void PassJoin::buildLevel(Level& level) {
    const std::size_t parts = k_ + 1;
    // An unsegmented level keeps no slots, and processRange scans its positions directly.
    level.segmented = level.length > k_;
    if (!level.segmented) return;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    entries.reserve(static_cast<std::size_t>(level.end - level.begin) * parts);
    for (std::uint32_t p = level.begin; p < level.end; ++p) {
        const std::string_view text = textAt(p);
        for (std::size_t i = 0; i < parts; ++i) {
            const Segment s = segmentOf(level.length, parts, i);
            entries.emplace_back(segmentKey(i, text.data() + s.start, s.length), p);
        }
    }
    sortPolled(entries.begin(), entries.end(), std::less<>{}, callerPoll_);
    std::size_t groups = 0;
    // Counts the distinct keys. These are adjacent after the sort.
    for (std::size_t e = 0; e < entries.size(); ++e) groups += e == 0 || entries[e].first != entries[e - 1].first;
    // The capacity is a power of two, at least twice the number of groups, so the mask works as a
    // modulus. Example: 3 groups give 8 slots.
    const std::size_t capacity = std::bit_ceil(2 * groups);
    level.slots.assign(capacity, Level::Slot{0, 0, 0});
    level.mask = capacity - 1;
    level.members.resize(entries.size());
    for (std::size_t e = 0; e < entries.size();) {
        const std::uint64_t key = entries[e].first;
        std::size_t f = e;
        for (; f < entries.size() && entries[f].first == key; ++f) level.members[f] = entries[f].second;
        std::uint64_t at = key & level.mask;
        while (level.slots[at].count != 0) at = (at + 1) & level.mask;
        // A slot stores where its run starts in members and how long the run is. The run's entries
        // are the same entries, in the same order, as in the sorted list.
        level.slots[at] = {key, static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(f - e)};
        e = f;
    }
}

// The texts at positions [first, last) look for their partners (points 3, 4).
void PassJoin::processRange(std::uint32_t first, std::uint32_t last, unsigned thread, StopPoll& poll) {
    std::vector<std::uint32_t>& marks = marks_[thread];
    std::vector<NearPair>& found = found_[thread];
    const int k = static_cast<int>(k_);
    for (std::uint32_t p = first; p < last; ++p) {
        const std::string_view r = textAt(p);
        const std::size_t length = r.size();
        // Storing p + 1 means the zero-initialised marks never match a real text. This works
        // because each position is processed by only one thread.
        const std::uint32_t mark = p + 1;
        const auto check = [&](std::uint32_t s) {
            // The same earlier text can turn up through several segments or levels; it is verified
            // only once per probing text.
            if (marks[s] == mark) return;
            marks[s] = mark;
            // A comparison's work: a step of the kernel per word of the
            // texts, at least one.
            if (poll.done(1 + (length + textAt(s).size()) / 64)) {
                // Setting stop_ makes other threads leave after their current text, and makes join
                // report Stopped.
                stop_ = true;
                return;
            }
            const int distance = levenshteinWithin(textAt(s), r, k, &poll);
            if (distance == kDistanceNoMemory) {
                noMemory_ = true;
                stop_ = true;
            } else if (distance == kDistanceStopped) {
                stop_ = true;
            } else if (distance <= k) {
                // A maxPairs of 0 means no limit. fetch_add returns the earlier count, so the
                // first maxPairs pairs are kept and the next one sets tooMany_.
                if (control_.maxPairs != 0 &&
                    pairCount_.fetch_add(1, std::memory_order_relaxed) >= control_.maxPairs) {
                    tooMany_ = true;
                    stop_ = true;
                    return;
                }
                // Positions are mapped back to input indices through order_, and each pair is
                // stored smaller index first.
                const std::uint32_t a = order_[s], b = order_[p];
                found.push_back(a < b ? NearPair{a, b} : NearPair{b, a});
            }
        };
        for (const Level& level : window_) {
            // Only levels of length L - k to L are probed; in any other level the texts differ
            // from r in length by more than k.
            if (level.length + k_ < length || level.length > length) continue;
            if (!level.segmented) {
                // In r's own level, only the texts before p are checked, so that each pair is seen
                // once and r is never paired with itself.
                const std::uint32_t end = std::min(level.end, p);
                for (std::uint32_t s = level.begin; s < end; ++s) check(s);
            } else {
                // d is r's extra length over this level. It is never negative, because the level
                // is at most r's length.
                const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(length - level.length);
                const std::ptrdiff_t tau = static_cast<std::ptrdiff_t>(k_);
                for (std::size_t i = 0; i <= k_; ++i) {
                    const Segment s = segmentOf(level.length, k_ + 1, i);
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(s.start);
                    const std::ptrdiff_t seg = static_cast<std::ptrdiff_t>(i);
                    // The start of segment i in r is limited by how many edits can fall before and
                    // after it. Example: k = 1, a level length of 4 and r of length 5 (so d = 1).
                    // Segment 0 {0,2} is tried only at start 0, and segment 1 {2,2} only at start
                    // 3.
                    const std::ptrdiff_t lowest = std::max<std::ptrdiff_t>(
                        {at - seg, at + d - (tau - seg), 0});
                    const std::ptrdiff_t highest = std::min<std::ptrdiff_t>(
                        {at + seg, at + d + (tau - seg), static_cast<std::ptrdiff_t>(length - s.length)});
                    for (std::ptrdiff_t start = lowest; start <= highest; ++start) {
                        const auto members = level.lookup(segmentKey(i, r.data() + start, s.length));
                        for (const std::uint32_t member : members) {
                            // Members are ascending, so once a member at or after p turns up, the
                            // rest of the group belongs to r's own or later positions.
                            if (member >= p) break;
                            check(member);
                        }
                    }
                }
            }
        }
        // Checked after each text, so a stop set by any thread ends this range soon.
        if (stop_.load(std::memory_order_relaxed)) return;
    }
}

// One length's texts, shared out in chunks when there are threads (point 6).
void PassJoin::processGroup(std::uint32_t first, std::uint32_t last) {
    const std::size_t chunks = (static_cast<std::size_t>(last - first) + kChunk - 1) / kChunk;
    // Threads are never more than the chunks, and a group of at most kChunk texts runs on the
    // calling thread alone.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(control_.threads, chunks));
    if (threads <= 1) {
        processRange(first, last, 0, callerPoll_);
        return;
    }
    std::atomic<std::uint32_t> next{first};
    std::atomic<unsigned> finished{0};
    const auto work = [&](unsigned thread) {
        try {
            StopPoll helperPoll(&helperCheck_);
            // Thread 0 is the calling thread and keeps the caller's poll. Helpers poll a check
            // that only reads stop_, so only the calling thread asks the caller's check.
            StopPoll& poll = thread == 0 ? callerPoll_ : helperPoll;
            for (;;) {
                // Each fetch_add claims the next kChunk positions. Once a claim reaches last, no
                // work is left.
                const std::uint32_t from = next.fetch_add(kChunk);
                if (from >= last || stop_.load(std::memory_order_relaxed)) break;
                processRange(from, std::min<std::uint32_t>(from + kChunk, last), thread, poll);
            }
        } catch (const std::bad_alloc&) {
            noMemory_ = true;
            stop_ = true;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);  // no reallocation once threads run
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&, t] {
                work(t);
                ++finished;
            });
        } catch (const std::system_error&) {
            // If thread creation fails, the threads already started share the group through next,
            // so no texts are left out.
            break;  // no more threads to be had: the ones running share the work
        }
    }
    work(0);
    // Keep answering for the helpers until they are done (point 7).
    while (finished.load() < helpers.size()) {
        // While helpers still run, the calling thread keeps asking its check every 2 ms and passes
        // any stop on to them through stop_.
        if (!stop_ && callerPoll_.askIfDue()) stop_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread& helper : helpers) helper.join();
}

JoinOutcome PassJoin::run(std::vector<NearPair>& pairs) {
    try {
        return join(pairs);
    } catch (const JoinStopped&) {
        return JoinOutcome::Stopped;
    }
}

JoinOutcome PassJoin::join(std::vector<NearPair>& pairs) {
    const std::size_t n = texts_.size();
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    // A stable sort by length alone leaves equal lengths in input order, so positions run by
    // (length, input index).
    sortPolled<true>(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return texts_[a].size() < texts_[b].size();
    }, callerPoll_);
    std::size_t total = 0;
    for (const std::string_view text : texts_) total += text.size();
    bytes_.resize(total);
    sorted_.resize(n);
    std::size_t at = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const std::string_view text = texts_[order_[p]];
        // memcpy is skipped for empty texts, whose data pointer may be null.
        if (!text.empty()) std::memcpy(bytes_.data() + at, text.data(), text.size());
        sorted_[p] = std::string_view(bytes_.data() + at, text.size());
        at += text.size();
        if (callerPoll_.done(1 + text.size() / 64)) return JoinOutcome::Stopped;
    }
    const unsigned threads = std::max(1u, control_.threads);
    // Each thread gets its own mark per position, so thread indices must stay below this count.
    // This holds because processGroup never uses more than control_.threads threads.
    marks_.assign(threads, std::vector<std::uint32_t>(n, 0));
    found_.assign(threads, {});

    for (std::uint32_t p = 0; p < n && !stop_;) {
        const std::size_t length = textAt(p).size();
        std::uint32_t end = p;
        while (end < n && textAt(end).size() == length) ++end;
        while (!window_.empty() && window_.front().length + k_ < length) window_.pop_front();
        Level& level = window_.emplace_back();
        level.length = length;
        level.begin = p;
        level.end = end;
        buildLevel(level);
        processGroup(p, end);
        p = end;
        // The caller is asked once per length group, on top of the polling done inside the work.
        if (callerPoll_.askIfDue()) stop_ = true;
    }
    // The working structures are freed before the results are gathered.
    window_.clear();
    marks_.clear();
    sorted_.clear();
    bytes_.clear();
    // The outcomes are ranked: a lack of memory comes before the pair limit, and the pair limit
    // comes before a stop. On any of them the pairs found so far are dropped, and pairs is left as
    // it was.
    if (noMemory_) return JoinOutcome::NoMemory;
    if (tooMany_) return JoinOutcome::TooManyPairs;
    if (stop_) return JoinOutcome::Stopped;
    const std::size_t before = pairs.size();
    for (auto& part : found_) {
        pairs.insert(pairs.end(), part.begin(), part.end());
        std::vector<NearPair>().swap(part);
    }
    // Only the newly added pairs are sorted, by first index and then second; any pairs already in
    // the vector keep their order.
    sortPolled(pairs.begin() + static_cast<std::ptrdiff_t>(before), pairs.end(),
                     [](const NearPair& a, const NearPair& b) {
                         return a.first != b.first ? a.first < b.first : a.second < b.second;
                     },
                     callerPoll_);
    return JoinOutcome::Complete;
}

}  // namespace

JoinOutcome pairsWithinDistance(std::span<const std::string_view> texts, int k, const JoinControl& control,
                                std::vector<NearPair>& pairs) {
    try {
        // A negative k is treated as 0. Allocation failure anywhere on the calling thread,
        // including construction, comes out as NoMemory.
        PassJoin join(texts, k < 0 ? 0 : k, control);
        return join.run(pairs);
    } catch (const std::bad_alloc&) {
        return JoinOutcome::NoMemory;
    }
}

}  // namespace ledgrix
