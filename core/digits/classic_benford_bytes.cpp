/*
 * Carries the nine first-digit counts of benford's counter and of the first-digit accumulator.
 * Both use readCounts for the counts, which refuses negatives and a 64-bit overflow of their
 * total. Benford's bytes also carry a set-up flag, then the present count, and reading rebuilds
 * everything else from the one-digit setting.
 */
#include "core/digits/classic_benford_bytes.h"

namespace ledgrix::digits {
namespace {

constexpr int kFirstClass = 1;
constexpr int kLastClass = 9;

// The nine counts; false for a negative one or a total beyond 64 bits.
bool readCounts(std::int64_t* counts, std::int64_t& total, ByteReader& in) {
    total = 0;
    for (int d = kFirstClass; d <= kLastClass; ++d) {
        counts[d] = in.i64();
        // e.g. a count of -1 or a running total past INT64_MAX stops reading at that class.
        if (counts[d] < 0 || __builtin_add_overflow(total, counts[d], &total)) return false;
    }
    return !in.failed();
}

}  // namespace

void ClassicBenfordBytes::write(const BenfordRecord& record, ByteWriter& out) {
    const DigitCounter& counter = record.counter;
    // An unset counter writes only the 0 flag, and reading it leaves the record untouched.
    if (counter.numDigits == 0) {
        out.u8(0);
        return;
    }
    out.u8(1);
    out.i64(counter.present);
    for (int d = kFirstClass; d <= kLastClass; ++d) out.i64(counter.counts[d]);
}

bool ClassicBenfordBytes::read(BenfordRecord& record, ByteReader& in) {
    const std::uint8_t setUp = in.u8();
    if (in.failed() || setUp > 1) return false;
    if (setUp == 0) return true;
    DigitCounter& counter = record.counter;
    counter.numDigits = 1;  // benford's only setting (addBenfordRow)
    // The bytes hold neither expected nor the other slots, so initDigitCounter rebuilds expected
    // and zeroes every count before the nine are read.
    initDigitCounter(&counter);
    counter.present = in.i64();
    std::int64_t counted = 0;
    if (!readCounts(counter.counts, counted, in)) return false;
    // Present counts values without a class too, so counts may sum below it; present 5 with counts
    // summing to 6 is refused.
    return counter.present >= 0 && counted <= counter.present;
}

void ClassicBenfordBytes::write(const DigitAccumulator& accumulator, ByteWriter& out) {
    for (int d = kFirstClass; d <= kLastClass; ++d) out.i64(accumulator.bins[d]);
}

bool ClassicBenfordBytes::read(DigitAccumulator& accumulator, bool marksReady, ByteReader& in) {
    initDigitAccumulator(&accumulator);
    // accepted becomes the sum of the nine bins read.
    if (!readCounts(accumulator.bins, accumulator.accepted, in)) return false;
    if (marksReady) accumulator.readyMark = kDigitAccumulatorReady;
    return true;
}

}  // namespace ledgrix::digits
