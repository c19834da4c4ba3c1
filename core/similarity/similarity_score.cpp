#include "core/similarity/similarity_score.h"

#include <bit>
#include <charconv>
#include <cstdint>

#include "core/similarity/lcs.h"

namespace ledgrix {

double scoreOfLcs(long lcs, std::size_t len1, std::size_t len2) {
    const std::size_t half = (len1 + len2) / 2;
    return static_cast<double>(lcs) / static_cast<double>(half);
}

double lcsScore(std::string_view a, std::string_view b, StopPoll* poll) {
    if (a.empty() || b.empty()) return 0.0;
    const long lcs = lcsLength(a, b, poll);
    if (lcs == kLcsNoMemory) return kScoreNoMemory;
    if (lcs == kLcsStopped) return kScoreStopped;
    return scoreOfLcs(lcs, a.size(), b.size());
}

double printedScore(std::string_view a, std::string_view b, StopPoll* poll) {
    const double score = lcsScore(a, b, poll);
    if (score < 0.0) return score;  // out of memory, or stopped
    char text[kScoreTextLength];
    formatScore(score, text);
    double value = 0.0;
    std::from_chars(text, text + kScoreTextLength, value);  // "0.xxxxx", in any locale
    return value;
}

// The score is a double m * 2^-shift with an integer m below 2^53, so
// score * 10^5 = m * 10^5 / 2^shift exactly; its integer part and the
// remainder against one half decide the five decimals with no rounding
// along the way. m * 10^5 < 2^70, which 128-bit arithmetic holds. A score
// of at most 1 has a shift of at least 52.
char* formatScore(double score, char* out) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(score);
    const unsigned exponentBits = static_cast<unsigned>(bits >> 52) & 0x7ff;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = exponentBits == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const unsigned shift = exponentBits == 0 ? 1074 : 1075 - exponentBits;

    std::uint32_t units = 0;  // score * 10^5, rounded half up
    if (shift <= 70) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 100000u;
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        units = static_cast<std::uint32_t>(scaled >> shift);
        if ((scaled & ((half << 1) - 1)) >= half) ++units;
    }
    // With a larger shift, m * 10^5 < 2^70 <= 2^(shift-1): below half of the
    // last decimal, so the score prints as zero.
    out[0] = static_cast<char>('0' + units / 100000);
    out[1] = '.';
    std::uint32_t decimals = units % 100000;
    for (int i = 6; i >= 2; --i) {
        out[i] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return out + kScoreTextLength;
}

}  // namespace ledgrix
