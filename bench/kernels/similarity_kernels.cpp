// ledgrix-bench-kernels: pairs per second of levenshteinDistance and of the
// LCS length against the plain two-row versions, on random pairs of texts of
// 8, 32, 100 and 1,000 letters a-z, in one run; then the bounded distance
// against the full one at k = 1, 2, 3 on 20-60-byte texts, near and far.
//
//   ledgrix-bench-kernels [--seconds S] [--only SUBSTRING]
//
// Each line: kernel, length, the kernel's and the reference's pairs/s
// (median of 5 timed rounds), and their ratio. Every round checks that the
// kernel's sum of results equals the reference's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/splitmix.h"
#include "core/similarity/bounded_levenshtein.h"
#include "core/similarity/lcs.h"
#include "core/similarity/levenshtein.h"
#include "tests/support/similarity_reference.h"

namespace {

constexpr int kRounds = 5;

using Random = ledgrix::bench::SplitMix64;

struct Pair {
    std::string a, b;
};

std::vector<Pair> makePairs(std::size_t length, std::size_t count, Random& random) {
    std::vector<Pair> pairs(count);
    for (Pair& p : pairs) {
        p.a.resize(length);
        p.b.resize(length);
        for (char& c : p.a) c = static_cast<char>('a' + random.next() % 26);
        for (char& c : p.b) c = static_cast<char>('a' + random.next() % 26);
    }
    return pairs;
}

// Pairs per second of kernel over the pairs, for rounds of at least
// `seconds` each; the sum of its results in `total`.
template <typename Kernel>
double pairsPerSecond(const std::vector<Pair>& pairs, double seconds, Kernel kernel, long& total) {
    std::vector<double> rates;
    for (int round = 0; round < kRounds; ++round) {
        std::size_t done = 0;
        long sum = 0;
        const auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            for (const Pair& p : pairs) sum += kernel(p.a, p.b);
            done += pairs.size();
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < seconds);
        total = sum / static_cast<long>(done / pairs.size());
        rates.push_back(static_cast<double>(done) / elapsed);
    }
    std::sort(rates.begin(), rates.end());
    return rates[kRounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.2;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: ledgrix-bench-kernels [--seconds S] [--only SUBSTRING]\n");
            return 64;
        }
    }

    const auto ours = [](const std::string& a, const std::string& b) {
        return static_cast<long>(ledgrix::levenshteinDistance(std::string_view(a), std::string_view(b)));
    };
    const auto reference = [](const std::string& a, const std::string& b) {
        return static_cast<long>(ledgrix::testing::levenshteinTwoRows(a, b));
    };
    const auto oursLcs = [](const std::string& a, const std::string& b) {
        return ledgrix::lcsLength(a, b);
    };
    const auto referenceLcs = [](const std::string& a, const std::string& b) {
        return ledgrix::testing::lcsTwoRows(a, b);
    };

    std::printf("%-12s %6s %16s %16s %8s\n", "kernel", "bytes", "kernel pairs/s", "two-row pairs/s", "ratio");
    Random random{20261212};
    int failures = 0;
    for (const std::size_t length : {8, 32, 100, 1000}) {
        const std::vector<Pair> pairs = makePairs(length, length >= 1000 ? 64 : 4096, random);
        const auto line = [&](const char* name, auto kernel, auto oracle) {
            const std::string label = std::string(name) + " " + std::to_string(length);
            if (!only.empty() && label.find(only) == std::string::npos) return;
            long fast = 0, slow = 0;
            const double kernelRate = pairsPerSecond(pairs, seconds, kernel, fast);
            const double referenceRate = pairsPerSecond(pairs, seconds, oracle, slow);
            std::printf("%-12s %6zu %16.0f %16.0f %7.1fx%s\n", name, length, kernelRate, referenceRate,
                        kernelRate / referenceRate, fast == slow ? "" : "  RESULTS DIFFER");
            std::fflush(stdout);
            if (fast != slow) ++failures;
        };
        line("levenshtein", ours, reference);
        line("lcs", oursLcs, referenceLcs);
    }

    // The bounded distance (ld_within) against the full one (ld) on texts of
    // 20 to 60 bytes: near pairs (0 to 5 edits apart) and far ones (two
    // random texts); the full distance is cut at k + 1 for the check.
    std::printf("\n%-12s %6s %16s %16s %8s\n", "bounded", "pairs", "within pairs/s", "ld pairs/s", "ratio");
    std::vector<Pair> near(4096), far(4096);
    for (std::size_t i = 0; i < near.size(); ++i) {
        std::string a(20 + random.next() % 41, ' ');
        for (char& c : a) c = static_cast<char>('a' + random.next() % 26);
        std::string b = a;
        for (std::uint64_t e = random.next() % 6; e > 0; --e) {
            const std::size_t at = random.next() % b.size();
            switch (random.next() % 3) {
                case 0: b[at] = static_cast<char>('a' + random.next() % 26); break;
                case 1: if (b.size() < 60) b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 'q'); break;
                default: if (b.size() > 20) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
        }
        near[i] = {a, b};
        std::string c(20 + random.next() % 41, ' ');
        for (char& x : c) x = static_cast<char>('a' + random.next() % 26);
        far[i] = {a, c};
    }
    for (const int k : {1, 2, 3}) {
        for (const bool isNear : {true, false}) {
            const std::string label = "within k=" + std::to_string(k) + (isNear ? " near" : " far");
            if (!only.empty() && label.find(only) == std::string::npos) continue;
            const auto within = [k](const std::string& a, const std::string& b) {
                return static_cast<long>(ledgrix::levenshteinWithin(a, b, k));
            };
            const auto full = [k](const std::string& a, const std::string& b) {
                const int d = ledgrix::levenshteinDistance(std::string_view(a), std::string_view(b));
                return static_cast<long>(d <= k ? d : k + 1);
            };
            long fast = 0, slow = 0;
            const auto& pairs = isNear ? near : far;
            const double withinRate = pairsPerSecond(pairs, seconds, within, fast);
            const double fullRate = pairsPerSecond(pairs, seconds, full, slow);
            std::printf("%-12s %6s %16.0f %16.0f %7.1fx%s\n", ("within k=" + std::to_string(k)).c_str(),
                        isNear ? "near" : "far", withinRate, fullRate, withinRate / fullRate,
                        fast == slow ? "" : "  RESULTS DIFFER");
            std::fflush(stdout);
            if (fast != slow) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
