#include "sqlfuncs/numeric_random.h"

#include <cmath>
#include <ctime>

#include "sqlfuncs/integer_arguments.h"

namespace ledgrix {

namespace {

// The generator shared by rand and ranuni, and ranuni's seed offset: the one
// piece of state the library keeps between calls. Both start at 1 in every
// new process and are never reset or saved.
struct RandomState {
    std::uint32_t generator = 1;
    std::int32_t seedOffset = 1;
};
RandomState randomState;

int localClockSeconds() {
    const std::time_t t = std::time(nullptr);
    std::tm fields{};
    if (localtime_r(&t, &fields) == nullptr) return 0;
    return fields.tm_sec;
}

}  // namespace

void seedGenerator(std::uint32_t seed) { randomState.generator = seed; }

int nextRandom() { return generatorStep(randomState.generator); }

double randomUniformAt(int seconds) {
    seedGenerator(static_cast<std::uint32_t>(seconds) +
                  static_cast<std::uint32_t>(randomState.seedOffset));
    const int draw = nextRandom();
    randomState.seedOffset = advancedSeedOffset(randomState.seedOffset);
    return draw / 32768.0;
}

double randomUniform() { return randomUniformAt(localClockSeconds()); }

void sqrt(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 1 || argv[0] == nullptr) {
        sqlite_set_result_error(context, "sqrt requires 1 non-null numeric parameter", -1);
        return;
    }
    sqlite_set_result_double(context, std::sqrt(argv[0].number()));
}

void distance(sqlite_func* context, int argc, const ArgText* argv) {
    if (argc < 4) {
        sqlite_set_result_error(context, "distance requires 4 parameters", -1);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (argv[i] == nullptr) {
            sqlite_set_result_error(context, "distance requires 4 non-null numeric parameters",
                                    -1);
            return;
        }
    }
    const double dx = argv[0].number() - argv[2].number();
    const double dy = argv[1].number() - argv[3].number();
    sqlite_set_result_double(context, std::sqrt(dx * dx + dy * dy));
}

void rand(sqlite_func* context, int argc, const ArgText* argv) {
    const int m = (argc >= 1 && argv[0] != nullptr) ? intArgument(argv[0]) : 0;
    const int draw = nextRandom();
    // The draw is never negative, so the truncating remainder is not either.
    sqlite_set_result_int(context, m == 0 ? draw : draw % m);
}

void ranuni(sqlite_func* context, int /*argc*/, const ArgText* /*argv*/) {
    sqlite_set_result_double(context, randomUniform());
}

}  // namespace ledgrix
