#include "catalogue/catalogue.h"

#include <algorithm>

#include "core/ageing/age_bucket.h"
#include "core/digits/digit_routines.h"
#include "core/documents/doc_number.h"
#include "core/round_amounts/round_level.h"
#include "core/sequences/seq_record.h"
#include "core/strata/stratum.h"
// core headers of the descriptive and regression families
#include "core/descriptive/descriptive_routines.h"
#include "core/digits/classic_benford_routines.h"
#include "core/regression/regression_routines.h"

// core headers of the date/time and numeric/random families

// core headers of the similarity family

// core headers of the sampling family


namespace ledgrix::catalogue {
namespace {

using namespace ledgrix::digits;
using namespace ledgrix::documents;
using namespace ledgrix::sequences;
using namespace ledgrix::strata;
using namespace ledgrix::ageing;
using namespace ledgrix::round_amounts;

constexpr std::string_view kNumberText[] = {"NT"};
constexpr std::string_view kNumber[] = {"N"};
constexpr std::string_view kTextAndOption[] = {"T", "TT"};
constexpr std::string_view kNumberAndOption[] = {"N", "NN"};
constexpr std::string_view kNumberAndText[] = {"NT"};
// A date is a text or a time value, as is the date it is aged to.
constexpr std::string_view kTwoDatesAndText[] = {"TTT", "TNT", "NTT", "NNT"};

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
constexpr AggregateRoutines kSeqMissing = aggregateRoutinesOf<SequenceRecord, seqMissingReport>();
constexpr AggregateRoutines kSeqRepeats = aggregateRoutinesOf<SequenceRecord, seqRepeatsReport>();
constexpr AggregateRoutines kSeqGaps = aggregateRoutinesOf<SequenceRecord, seqGapsReport>();

constexpr Outcome (*kNoScalar)(Arguments) = nullptr;

// Overloads and records of the descriptive and regression families
// A value keeps its kind: INTEGER and REAL as numbers, TEXT read by the
// routine's own rule (atof, the engine's rule, or its text's digits).
constexpr std::string_view kClassicValue[] = {"N", "T"};
constexpr std::string_view kClassicPair[] = {"NN", "NT", "TN", "TT"};
constexpr AggregateRoutines kSigma =
    aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::sigmaReport>();
constexpr AggregateRoutines kVariance =
    aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::varianceReport>();
constexpr AggregateRoutines kDispersion =
    aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::dispersionReport>();
constexpr AggregateRoutines kStdDev =
    aggregateRoutinesOf<descriptive::StdDevRecord, descriptive::stddevReport>();
constexpr AggregateRoutines kRsmax =
    aggregateRoutinesOf<descriptive::RankedRecord<true>, descriptive::rsmaxReport>();
constexpr AggregateRoutines kRsmin =
    aggregateRoutinesOf<descriptive::RankedRecord<false>, descriptive::rsminReport>();
constexpr AggregateRoutines kSlope =
    aggregateRoutinesOf<regression::RegressionRecord, regression::slopeReport>();
constexpr AggregateRoutines kIntercept =
    aggregateRoutinesOf<regression::RegressionRecord, regression::interceptReport>();
constexpr AggregateRoutines kCorrcoeff =
    aggregateRoutinesOf<regression::RegressionRecord, regression::corrcoeffReport>();
constexpr AggregateRoutines kBenford = aggregateRoutinesOf<digits::BenfordRecord, digits::benfordReport>();
constexpr AggregateRoutines kBenfordf1 =
    aggregateRoutinesOf<digits::FirstDigitTestRecord<true>, digits::benfordf1Report>();
constexpr AggregateRoutines kDbg = aggregateRoutinesOf<digits::FirstDigitTestRecord<false>, digits::dbgReport>();

// Overloads of the date/time and numeric/random families

// Overloads of the similarity family

// Overloads and records of the sampling family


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
    {"doc_number", Kind::Scalar, kTextAndOption, ResultType::Integer, "documents", docNumberRoutine, nullptr},
    {"doc_prefix", Kind::Scalar, kTextAndOption, ResultType::Text, "documents", docPrefixRoutine, nullptr},
    {"doc_suffix", Kind::Scalar, kTextAndOption, ResultType::Text, "documents", docSuffixRoutine, nullptr},
    {"seq_missing", Kind::Aggregate, kNumber, ResultType::Integer, "sequences", kNoScalar, &kSeqMissing},
    {"seq_repeats", Kind::Aggregate, kNumber, ResultType::Integer, "sequences", kNoScalar, &kSeqRepeats},
    {"seq_gaps", Kind::Aggregate, kNumberAndOption, ResultType::Text, "sequences", kNoScalar, &kSeqGaps},
    {"stratum", Kind::Scalar, kNumberAndText, ResultType::Integer, "strata", stratumRoutine, nullptr},
    {"stratum_label", Kind::Scalar, kNumberAndText, ResultType::Text, "strata", stratumLabelRoutine, nullptr},
    {"age_bucket", Kind::Scalar, kTwoDatesAndText, ResultType::Text, "ageing", ageBucketRoutine, nullptr},
    {"round_level", Kind::Scalar, kNumber, ResultType::Integer, "round_amounts", roundLevelRoutine, nullptr},

    // descriptive statistics, regression and the classic benford aggregates
    {"sigma", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kSigma, Wording::Classic},
    {"variance", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kVariance, Wording::Classic,
     Effects::Pure, DuckDbForm::BuiltIn},
    {"dispersion", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kDispersion, Wording::Classic},
    {"stddev", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kStdDev, Wording::Classic,
     Effects::Pure, DuckDbForm::BuiltIn},
    {"rsmax", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kRsmax, Wording::Classic},
    {"rsmin", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kRsmin, Wording::Classic},
    {"slope", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kSlope, Wording::Classic},
    {"intercept", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kIntercept, Wording::Classic},
    {"corrcoeff", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kCorrcoeff, Wording::Classic},
    {"benford", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kBenford, Wording::Classic},
    {"benfordf1", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kBenfordf1, Wording::Classic},
    {"dbg", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kDbg, Wording::Classic},

    // date and time; numeric and random

    // string similarity

    // audit sampling

};

}  // namespace

std::span<const FunctionEntry> functionCatalogue() { return kCatalogue; }

const FunctionEntry* findFunction(std::string_view name) {
    const auto entries = functionCatalogue();
    const auto found = std::ranges::find(entries, name, &FunctionEntry::name);
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace ledgrix::catalogue
