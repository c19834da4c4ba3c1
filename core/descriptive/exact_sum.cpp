#include "core/descriptive/exact_sum.h"

#include <algorithm>
#include <cstring>
#include <bit>

namespace ledgrix {
namespace {

constexpr int kMinExponent = -1074;  // the weight of bit 0 of chunk 0
constexpr std::int64_t kChunkBase = std::int64_t{1} << 32;

// 2^e as a double (0 or inf beyond the range).
double powerOfTwo(int e) {
    if (e >= -1022 && e <= 1023) {
        return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
    }
    return std::ldexp(1.0, e);
}

// The form a sum is read in: 32-bit digits in 64-bit chunks, chunk j
// weighing 2^(32 j - 1074), every chunk of a carried sum but the highest in
// [0, 2^32) and the highest nonzero, so that one value has one form and the
// highest chunk gives its magnitude.
struct ReadingForm {
    static constexpr int kCount = 70;
    std::int64_t chunk[kCount];
    int low;   // the chunks in use; high < low when none is
    int high;
    bool used() const { return high >= low; }
    void cover(int from, int to) {
        if (!used()) {
            low = from;
            high = to;
            return;
        }
        low = std::min(low, from);
        high = std::max(high, to);
    }
};

// Adds x (finite, nonzero) to three chunks of 32 bits.
void addToReading(ReadingForm& form, double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biased != 0} << 52);
    const int position = (biased == 0 ? 1 : biased) - 1;
    const int index = position >> 5;
    const int shift = position & 31;
    const std::uint64_t low64 = mantissa << shift;
    const std::uint64_t top = (mantissa >> 1) >> (63 - shift);
    const std::int64_t sign = 1 - 2 * static_cast<std::int64_t>(bits >> 63);
    form.chunk[index] += sign * static_cast<std::int64_t>(low64 & 0xffffffffu);
    form.chunk[index + 1] += sign * static_cast<std::int64_t>(low64 >> 32);
    form.chunk[index + 2] += sign * static_cast<std::int64_t>(top);
    form.cover(index, index + 2);
}

// Adds a * b (finite, with a finite or merely too large product): the
// 106-bit product of the mantissas over five chunks; bits below 2^-1074
// are dropped.
void addProductToReading(ReadingForm& form, double a, double b) {
    const auto bitsA = std::bit_cast<std::uint64_t>(a);
    const auto bitsB = std::bit_cast<std::uint64_t>(b);
    if ((bitsA << 1) == 0 || (bitsB << 1) == 0) return;  // a product of 0
    const auto biasedA = static_cast<int>((bitsA >> 52) & 0x7ff);
    const auto biasedB = static_cast<int>((bitsB >> 52) & 0x7ff);
    const std::uint64_t mantissaA = (bitsA & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedA != 0} << 52);
    const std::uint64_t mantissaB = (bitsB & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{biasedB != 0} << 52);
    int position = (biasedA == 0 ? 1 : biasedA) + (biasedB == 0 ? 1 : biasedB) - 2 - 1074;
    unsigned __int128 product = static_cast<unsigned __int128>(mantissaA) * mantissaB;
    if (position < 0) {
        product = position > -128 ? product >> -position : 0;
        position = 0;
    }
    const int index = position >> 5;
    const int shift = position & 31;
    // Shifted, the product needs up to 137 bits: its low 32 bits and the
    // rest go in apart, each piece below 2^32 per chunk.
    const unsigned __int128 lowPart = (product & 0xffffffffu) << shift;  // below 2^63
    const unsigned __int128 rest = (product >> 32) << shift;             // below 2^106
    const std::int64_t sign = 1 - 2 * static_cast<std::int64_t>((bitsA ^ bitsB) >> 63);
    constexpr unsigned __int128 kLow32 = 0xffffffffu;
    form.chunk[index] += sign * static_cast<std::int64_t>(lowPart & kLow32);
    form.chunk[index + 1] += sign * static_cast<std::int64_t>(lowPart >> 32);
    form.chunk[index + 1] += sign * static_cast<std::int64_t>(rest & kLow32);
    form.chunk[index + 2] += sign * static_cast<std::int64_t>((rest >> 32) & kLow32);
    form.chunk[index + 3] += sign * static_cast<std::int64_t>((rest >> 64) & kLow32);
    form.chunk[index + 4] += sign * static_cast<std::int64_t>(rest >> 96);
    form.cover(index, index + 4);
}

// Carries the chunks in use into the one form of their value.
void carryReading(ReadingForm& form) {
    if (!form.used()) return;
    int i = form.low;
    const int high = form.high;
    for (; i < high; ++i) {
        const std::int64_t c = form.chunk[i] >> 32;  // floor division by 2^32
        form.chunk[i] -= c * kChunkBase;
        form.chunk[i + 1] += c;
    }
    while (i + 1 < ReadingForm::kCount && (form.chunk[i] >= kChunkBase || form.chunk[i] < -kChunkBase)) {
        const std::int64_t c = form.chunk[i] >> 32;
        form.chunk[i] -= c * kChunkBase;
        form.chunk[++i] += c;
    }
    int low = form.low;
    while (low < i && form.chunk[low] == 0) ++low;
    while (i > low && form.chunk[i] == 0) --i;
    // A highest chunk of -1 over a positive one holds a value far smaller
    // than its weight: fold it down, so that the highest chunk gives the
    // value's magnitude within a factor of 2 and every value has one form.
    while (i > low && form.chunk[i] == -1 && form.chunk[i - 1] > 0) {
        form.chunk[i - 1] -= kChunkBase;
        form.chunk[i] = 0;
        --i;
    }
    form.low = low;
    form.high = i;
}

// The value of carried chunks, from the top down. Each partial sum is a
// nonzero multiple of the last chunk's weight, or 0, so it is at least as
// large as any chunk below: fastTwoSum keeps every bit that a pair can hold.
DoublePair readCarried(const ReadingForm& form) {
    if (!form.used()) return {0.0, 0.0};
    const int low = form.low;
    int i = form.high;
    while (i > low && form.chunk[i] == 0) --i;
    double weight = powerOfTwo(kMinExponent + 32 * i);
    double hi = static_cast<double>(form.chunk[i]) * weight;  // exact, or inf
    if (!std::isfinite(hi)) return {hi, 0.0};
    double lo = 0.0;
    // Below 2^-110 of the sum no chunk changes the pair.
    const double negligible = std::fabs(hi) * 0x1p-110;
    for (--i; i >= low && weight > negligible; --i) {
        weight *= 0x1p-32;
        const DoublePair s = fastTwoSum(hi, static_cast<double>(form.chunk[i]) * weight);
        hi = s.hi;
        lo += s.lo;
    }
    return fastTwoSum(hi, lo);
}

}  // namespace

void ExactSum::foldIntegral() const {
    constexpr int kUnitChunk = 16;  // weighs 2^(64 * 16 - 1074) = 2^-50
    constexpr int kUnitShift = 50;
    static_assert(64 * kUnitChunk + kUnitShift == -kMinExponent);
    const Wide n = valueOf(integral_);
    if (n == 0) return;
    integral_ = {0, 0};
    // n = high * 2^64 + low, high signed, low in [0, 2^64).
    const auto low = static_cast<std::uint64_t>(n);
    const auto high = static_cast<std::int64_t>(static_cast<std::uint64_t>(n >> 64));
    addWide(chunk_[kUnitChunk], shifted(low, kUnitShift));
    used_ |= std::uint64_t{1} << kUnitChunk;
    if (high != 0) {
        addWide(chunk_[kUnitChunk + 1], static_cast<Wide>(static_cast<__int128>(high) * (__int128{1} << kUnitShift)));
        used_ |= std::uint64_t{1} << (kUnitChunk + 1);
    }
}

void ExactSum::carryUp(int i, std::uint64_t& pending) const {
    // floor division by 2^64: the high word, as a signed number
    Chunk& c = chunk_[i];
    const auto carried = static_cast<std::int64_t>(c.high);
    if (carried == 0) return;
    c.high = 0;
    addWide(chunk_[i + 1], static_cast<Wide>(static_cast<__int128>(carried)));
    used_ |= std::uint64_t{2} << i;
    pending |= std::uint64_t{2} << i;
}

void ExactSum::carry() const {
    foldIntegral();
    // The marked chunks from the lowest up; a carry marks the chunk above,
    // which the walk then visits in turn.
    for (std::uint64_t pending = used_; pending != 0; pending &= pending - 1) {
        const int i = std::countr_zero(pending);
        Chunk& c = chunk_[i];
        if (i + 1 < kChunkCount) carryUp(i, pending);
        if (c.low == 0 && c.high == 0) used_ &= ~(std::uint64_t{1} << i);
    }
    additions_ = 0;
}

DoublePair ExactSum::pair() const { return pairWith({}); }

DoublePair ExactSum::pairWith(std::initializer_list<double> more, std::initializer_list<Product> products) const {
    for (double x : more) {
        if (!std::isfinite(x)) return {x - x, 0.0};  // NaN
    }
    for (const Product& p : products) {
        if (!std::isfinite(p.a) || !std::isfinite(p.b)) return {p.a - p.a + p.b, 0.0};  // NaN
    }
    // The chunks carried in place and split into 32-bit digits, in one pass:
    // below the highest chunk each is then in [0, 2^64), the highest a small
    // signed number.
    ReadingForm form;
    std::memset(form.chunk, 0, sizeof form.chunk);
    form.low = 0;
    form.high = -1;
    foldIntegral();
    // Only the marked chunks (point 6), from the lowest up; a carry goes
    // into the chunk above at once and marks it.
    for (std::uint64_t pending = used_; pending != 0; pending &= pending - 1) {
        const int i = std::countr_zero(pending);
        Chunk& c = chunk_[i];
        if (i + 1 < kChunkCount) {
            carryUp(i, pending);
            form.chunk[2 * i] = static_cast<std::int64_t>(c.low & 0xffffffffu);
            form.chunk[2 * i + 1] = static_cast<std::int64_t>(c.low >> 32);
        } else {
            form.chunk[2 * i] = static_cast<std::int64_t>(c.low & 0xffffffffu);
            form.chunk[2 * i + 1] = static_cast<std::int64_t>(static_cast<__int128>(valueOf(c)) >> 32);
        }
        if (c.low != 0 || c.high != 0) {
            form.cover(2 * i, 2 * i + 1);
        } else {
            used_ &= ~(std::uint64_t{1} << i);
        }
    }
    additions_ = 0;
    for (double x : more) {
        if (x != 0.0) addToReading(form, x);
    }
    for (const Product& p : products) addProductToReading(form, p.a, p.b);
    carryReading(form);
    return readCarried(form);
}

void ExactSum::add(const ExactSum& other) {
    carry();
    other.carry();
    for (int i = 0; i < kChunkCount; ++i) addWide(chunk_[i], valueOf(other.chunk_[i]));
    used_ |= other.used_;
    carry();
}

}  // namespace ledgrix
