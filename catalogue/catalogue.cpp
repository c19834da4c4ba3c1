#include "catalogue/catalogue.h"

#include <algorithm>

#include "core/digits/digit_routines.h"

namespace ledgrix::catalogue {
namespace {

using namespace ledgrix::digits;

constexpr std::string_view kNumberText[] = {"NT"};
constexpr std::string_view kNumber[] = {"N"};

constexpr AggregateRoutines kBenfordMad = aggregateRoutinesOf<DigitRecord, benfordMadReport>();
constexpr AggregateRoutines kBenfordConformity = aggregateRoutinesOf<DigitRecord, benfordConformityReport>();
constexpr AggregateRoutines kBenfordChi2 = aggregateRoutinesOf<DigitRecord, benfordChi2Report>();
constexpr AggregateRoutines kBenfordP = aggregateRoutinesOf<DigitRecord, benfordPReport>();
constexpr AggregateRoutines kBenfordKs = aggregateRoutinesOf<DigitRecord, benfordKsReport>();
constexpr AggregateRoutines kBenfordTest = aggregateRoutinesOf<DigitRecord, benfordTestReport>();
constexpr AggregateRoutines kBenfordTable = aggregateRoutinesOf<DigitRecord, benfordTableReport>();
constexpr AggregateRoutines kMantissaArc = aggregateRoutinesOf<MantissaArcRecord, mantissaArcReport>();
constexpr AggregateRoutines kDistortionFactor =
    aggregateRoutinesOf<DistortionFactorRecord, distortionFactorReport>();

constexpr Outcome (*kNoScalar)(Arguments) = nullptr;

// One line a function; the family is the folder of core/ with its routines.
const FunctionEntry kCatalogue[] = {
    {"digit_group", Kind::Scalar, kNumberText, ResultType::Integer, "digits", digitGroupRoutine, nullptr},
    {"benford_share", Kind::Scalar, kNumberText, ResultType::Real, "digits", benfordShareRoutine, nullptr},
    {"benford_mad", Kind::Aggregate, kNumberText, ResultType::Real, "digits", kNoScalar, &kBenfordMad},
    {"benford_conformity", Kind::Aggregate, kNumberText, ResultType::Text, "digits", kNoScalar, &kBenfordConformity},
    {"benford_chi2", Kind::Aggregate, kNumberText, ResultType::Real, "digits", kNoScalar, &kBenfordChi2},
    {"benford_p", Kind::Aggregate, kNumberText, ResultType::Real, "digits", kNoScalar, &kBenfordP},
    {"benford_ks", Kind::Aggregate, kNumberText, ResultType::Real, "digits", kNoScalar, &kBenfordKs},
    {"benford_test", Kind::Aggregate, kNumberText, ResultType::Text, "digits", kNoScalar, &kBenfordTest},
    {"benford_table", Kind::Aggregate, kNumberText, ResultType::Text, "digits", kNoScalar, &kBenfordTable},
    {"mantissa_arc", Kind::Aggregate, kNumber, ResultType::Text, "digits", kNoScalar, &kMantissaArc},
    {"distortion_factor", Kind::Aggregate, kNumber, ResultType::Real, "digits", kNoScalar, &kDistortionFactor},
};

}  // namespace

std::span<const FunctionEntry> functionCatalogue() { return kCatalogue; }

const FunctionEntry* findFunction(std::string_view name) {
    const auto entries = functionCatalogue();
    const auto found = std::ranges::find(entries, name, &FunctionEntry::name);
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace ledgrix::catalogue
