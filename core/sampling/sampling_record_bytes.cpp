/*
 * Reads and writes the two sampling records as bytes: writeSample and readSample handle the shared
 * sample and row count, and each record's write/read pair adds its own tail. Writers emit fields
 * in exactly the order readers consume them, so a change must be made on both sides. Each read
 * returns false at the first refused value or failed reader, and may leave the record partly
 * filled.
 */
#include "core/sampling/sampling_record_bytes.h"

#include <algorithm>
#include <cmath>

#include "core/descriptive/exact_sum_bytes.h"

namespace ledgrix::sampling {
namespace {

void writeSample(const SampleParameters& sample, std::int64_t rows, ByteWriter& out) {
    // The flag alone decides whether n, confidence and correction follow, so an unstarted sample
    // is only the flag and the row count.
    out.u8(sample.started ? 1 : 0);
    if (sample.started) {
        out.i64(sample.n);
        out.f64(sample.confidence);
        out.u8(static_cast<std::uint8_t>(sample.correction));
    }
    out.i64(rows);
}

// The sample and the row count; withConfidence: stringer_bound's sample,
// else most_likely_error's (no confidence, no correction).
bool readSample(SampleParameters& sample, std::int64_t& rows, bool withConfidence, ByteReader& in) {
    const std::uint8_t started = in.u8();
    if (in.failed() || started > 1) return false;
    // Reset first, so an unstarted sample reads back with default fields whatever the record held
    // before.
    sample = SampleParameters{};
    if (started == 1) {
        sample.started = true;
        sample.n = in.i64();
        sample.confidence = in.f64();
        const std::uint8_t correction = in.u8();
        if (in.failed() || sample.n < 1 || correction > static_cast<std::uint8_t>(StringerCorrection::Pvz)) return false;
        sample.correction = static_cast<StringerCorrection>(correction);
        // stringer_bound needs a confidence in (0, 1); most_likely_error's must be +0.0 (signbit
        // refuses -0.0) with no correction, so each record has a single byte form.
        if (withConfidence) {
            if (!(sample.confidence > 0.0 && sample.confidence < 1.0)) return false;
        } else if (sample.confidence != 0.0 || std::signbit(sample.confidence) ||
                   sample.correction != StringerCorrection::None) {
            return false;
        }
    }
    rows = in.i64();
    if (in.failed() || rows < 0) return false;
    // Only an empty group may have no sample, so a nonzero row count needs started.
    return sample.started || rows == 0;
}

}  // namespace

void SamplingRecordBytes::write(const StringerRecord& record, ByteWriter& out) {
    writeSample(record.sample_, record.rows_, out);
    std::vector<double> taints = record.taints_;
    std::ranges::sort(taints);
    out.u64(taints.size());
    for (const double t : taints) out.f64(t);
}

bool SamplingRecordBytes::read(StringerRecord& record, ByteReader& in) {
    if (!readSample(record.sample_, record.rows_, true, in)) return false;
    const std::uint64_t count = in.u64();
    if (in.failed() || count > static_cast<std::uint64_t>(record.rows_) || count > in.left() / 8) return false;
    record.taints_.clear();
    record.taints_.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const double t = in.f64();
        if (std::isnan(t) || t == 0.0 || t > 1.0) return false;
        // Equal neighbours pass: the writer's sort gives a non-decreasing order, not a strict one.
        if (!record.taints_.empty() && t < record.taints_.back()) return false;
        record.taints_.push_back(t);
    }
    return !in.failed();
}

void SamplingRecordBytes::write(const MostLikelyErrorRecord& record, ByteWriter& out) {
    writeSample(record.sample_, record.rows_, out);
    out.i64(record.belowRange_);
    ExactSumBytes::write(record.sum_, out);
}

bool SamplingRecordBytes::read(MostLikelyErrorRecord& record, ByteReader& in) {
    if (!readSample(record.sample_, record.rows_, false, in)) return false;
    record.belowRange_ = in.i64();
    // belowRange_ counts taints, so it lies between 0 and the rows.
    if (in.failed() || record.belowRange_ < 0 || record.belowRange_ > record.rows_) return false;
    if (!ExactSumBytes::read(record.sum_, in) || in.failed()) return false;
    // Every taint counts at most 1: no record's sum is above its rows.
    return record.sum_.pair().hi <= static_cast<double>(record.rows_);
}

}  // namespace ledgrix::sampling
