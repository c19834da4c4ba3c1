// How a long routine learns that its caller wants it to stop.
//
// The routines whose time grows faster than their input (edit distance and
// LCS of long texts, the fuzzy-duplicate join, the sample-size search) know
// nothing of the engine that calls them. They take a StopPoll, which they
// feed with a count of the work done; the poll asks its StopCheck, the
// engine's side, at most once per kPollInterval of elapsed time, so the
// question costs nothing measurable however cheap one unit of work is.
//
//  1. StopCheck::stopRequested() answers whether the caller asked to stop;
//     it may be costly (the SQLite adapter steps a trivial statement, which
//     fails once sqlite3_interrupt was called). Each engine implements it.
//  2. StopPoll::done(work) adds `work` units (about one machine word of
//     dynamic programming, one comparison) and returns true once a stop was
//     requested; from then on it keeps returning true without asking again.
//     Every kWorkPerClockRead units it reads a monotonic clock, and asks the
//     StopCheck when kPollInterval has passed since it last asked (or since
//     its first clock reading: a short call reads no clock at all). With the work units of the routines here (a few
//     nanoseconds each) a stop is noticed within kPollInterval plus well
//     under a millisecond.
//  3. A poll without a StopCheck never stops: the routines take an optional
//     poll, and callers that cannot stop pass none.
//  4. A StopPoll belongs to one thread. Routines that share work among
//     threads give each helper a poll on a StopCheck that only reads the
//     calling thread's verdict (an atomic flag), and let the calling thread
//     alone ask the engine.
#pragma once

#include <chrono>
#include <cstdint>

namespace ledgrix {

class StopCheck {
public:
    virtual bool stopRequested() = 0;

protected:
    ~StopCheck() = default;
};

class StopPoll {
public:
    static constexpr std::chrono::milliseconds kPollInterval{20};
    static constexpr std::uint64_t kWorkPerClockRead = std::uint64_t{1} << 16;

    explicit StopPoll(StopCheck* check = nullptr) noexcept : check_(check) {}

    // Point 2.
    bool done(std::uint64_t work) {
        if (stopped_) return true;
        if (check_ == nullptr) return false;
        work_ += work;
        if (work_ < kWorkPerClockRead) return false;
        work_ = 0;
        return askIfDue();
    }

    // Asks the StopCheck now if kPollInterval has passed since the last
    // question (for a routine between two phases).
    bool askIfDue() {
        if (stopped_) return true;
        if (check_ == nullptr) return false;
        const Clock::time_point now = Clock::now();
        if (!started_) {
            started_ = true;
            asked_ = now;
            return false;
        }
        if (now - asked_ < kPollInterval) return false;
        asked_ = now;
        stopped_ = check_->stopRequested();
        return stopped_;
    }

    bool stopped() const noexcept { return stopped_; }

private:
    using Clock = std::chrono::steady_clock;
    StopCheck* check_;
    Clock::time_point asked_{};
    std::uint64_t work_ = 0;
    bool started_ = false;
    bool stopped_ = false;
};

// Optional poll of a routine: null means "cannot be stopped" (point 3).
inline bool pollDone(StopPoll* poll, std::uint64_t work) { return poll != nullptr && poll->done(work); }

}  // namespace ledgrix
