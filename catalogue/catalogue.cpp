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
#include "core/datetime/datetime_routines.h"
#include "core/numeric/numeric_routines.h"

// core headers of the similarity family
#include "core/similarity/similarity_routines.h"

// core headers of the sampling family
#include "core/sampling/sampling_routines.h"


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
    withNumberRows(aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::sigmaReport>(), descriptive::addNumberRows<descriptive::SpreadRecord, 1>);
constexpr AggregateRoutines kVariance =
    withNumberRows(aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::varianceReport>(), descriptive::addNumberRows<descriptive::SpreadRecord, 1>);
constexpr AggregateRoutines kDispersion =
    withNumberRows(aggregateRoutinesOf<descriptive::SpreadRecord, descriptive::dispersionReport>(), descriptive::addNumberRows<descriptive::SpreadRecord, 1>);
constexpr AggregateRoutines kStdDev =
    withNumberRows(aggregateRoutinesOf<descriptive::StdDevRecord, descriptive::stddevReport>(), descriptive::addNumberRows<descriptive::StdDevRecord, 1>);
constexpr AggregateRoutines kRsmax =
    aggregateRoutinesOf<descriptive::RankedRecord<true>, descriptive::rsmaxReport>();
constexpr AggregateRoutines kRsmin =
    aggregateRoutinesOf<descriptive::RankedRecord<false>, descriptive::rsminReport>();
constexpr AggregateRoutines kSlope =
    withNumberRows(aggregateRoutinesOf<regression::RegressionRecord, regression::slopeReport>(), descriptive::addNumberRows<regression::RegressionRecord, 2>);
constexpr AggregateRoutines kIntercept =
    withNumberRows(aggregateRoutinesOf<regression::RegressionRecord, regression::interceptReport>(), descriptive::addNumberRows<regression::RegressionRecord, 2>);
constexpr AggregateRoutines kCorrcoeff =
    withNumberRows(aggregateRoutinesOf<regression::RegressionRecord, regression::corrcoeffReport>(), descriptive::addNumberRows<regression::RegressionRecord, 2>);
constexpr AggregateRoutines kBenford = aggregateRoutinesOf<digits::BenfordRecord, digits::benfordReport>();
constexpr AggregateRoutines kBenfordf1 =
    aggregateRoutinesOf<digits::FirstDigitTestRecord<true>, digits::benfordf1Report>();
constexpr AggregateRoutines kDbg = aggregateRoutinesOf<digits::FirstDigitTestRecord<false>, digits::dbgReport>();

// Overloads of the date/time and numeric/random families
// Every position reads INTEGER and REAL as numbers and TEXT as the text it
// is, so that each keeps its classic reading (atol of a REAL's "%.15g"
// text, of a TEXT as stored): a number-only position would turn the TEXT
// '1e9' into the REAL 1e9, read as 1000000000 where the text reads as 1.
constexpr std::string_view kDatetimeNone[] = {""};
constexpr std::string_view kDatetimeOne[] = {"N", "T"};
constexpr std::string_view kDatetimeTwo[] = {"NN", "NT", "TN", "TT"};
constexpr std::string_view kNumericOne[] = {"N", "T"};
constexpr std::string_view kNumericFour[] = {"NNNN", "NNNT", "NNTN", "NNTT", "NTNN", "NTNT", "NTTN", "NTTT",
                                             "TNNN", "TNNT", "TNTN", "TNTT", "TTNN", "TTNT", "TTTN", "TTTT"};

// Overloads of the similarity family
// The texts compared are read as they are: a number keeps its classic text
// (a REAL as "%.15g"), a TEXT its bytes up to the first NUL.
constexpr std::string_view kTwoTexts[] = {"NN", "NT", "TN", "TT"};
constexpr std::string_view kTwoTextsAndBound[] = {"NNN", "NTN", "TNN", "TTN"};
constexpr std::string_view kText[] = {"T"};
// similar_pairs' DuckDB form, an aggregate of (id, name, max_distance)
// (duckdb/similar_pairs_adapter.cpp); SQLite's is a table of its own.
constexpr std::string_view kIdNameAndBound[] = {"ITI", "TTI"};

// Overloads and records of the sampling family
// Numbers read as numbers in every engine; the model and the correction are
// texts.
constexpr std::string_view kSamplingPlan[] = {"NNNT", "NNNTN"};
constexpr std::string_view kMusSelection[] = {"NNNN"};
constexpr std::string_view kStringerBound[] = {"NNN", "NNNT"};
constexpr std::string_view kMostLikelyError[] = {"NN"};
constexpr AggregateRoutines kStringer =
    aggregateRoutinesOf<sampling::StringerRecord, sampling::stringerBoundReport>();
constexpr AggregateRoutines kMostLikely =
    aggregateRoutinesOf<sampling::MostLikelyErrorRecord, sampling::mostLikelyErrorReport>();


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
    {"seq_missing", Kind::Aggregate, kNumber, ResultType::Integer, "sequences", kNoScalar, &kSeqMissing, Wording::Prefixed,
     Effects::Pure, Engines::All, Numbers::Exact},
    {"seq_repeats", Kind::Aggregate, kNumber, ResultType::Integer, "sequences", kNoScalar, &kSeqRepeats, Wording::Prefixed,
     Effects::Pure, Engines::All, Numbers::Exact},
    {"seq_gaps", Kind::Aggregate, kNumberAndOption, ResultType::Text, "sequences", kNoScalar, &kSeqGaps, Wording::Prefixed,
     Effects::Pure, Engines::All, Numbers::Exact},
    {"stratum", Kind::Scalar, kNumberAndText, ResultType::Integer, "strata", stratumRoutine, nullptr},
    {"stratum_label", Kind::Scalar, kNumberAndText, ResultType::Text, "strata", stratumLabelRoutine, nullptr},
    {"age_bucket", Kind::Scalar, kTwoDatesAndText, ResultType::Text, "ageing", ageBucketRoutine, nullptr},
    {"round_level", Kind::Scalar, kNumber, ResultType::Integer, "round_amounts", roundLevelRoutine, nullptr},

    // descriptive statistics, regression and the classic benford aggregates
    {"sigma", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kSigma, Wording::Classic},
    {"variance", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kVariance, Wording::Classic,
     Effects::Pure, Engines::SqliteOnly},
    {"dispersion", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kDispersion, Wording::Classic},
    {"stddev", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kStdDev, Wording::Classic,
     Effects::Pure, Engines::SqliteOnly},
    {"rsmax", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kRsmax, Wording::Classic},
    {"rsmin", Kind::Aggregate, kClassicValue, ResultType::Real, "descriptive", kNoScalar, &kRsmin, Wording::Classic},
    {"slope", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kSlope, Wording::Classic},
    {"intercept", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kIntercept, Wording::Classic},
    {"corrcoeff", Kind::Aggregate, kClassicPair, ResultType::Real, "regression", kNoScalar, &kCorrcoeff, Wording::Classic},
    {"benford", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kBenford, Wording::Classic},
    {"benfordf1", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kBenfordf1, Wording::Classic},
    {"dbg", Kind::Aggregate, kClassicValue, ResultType::Real, "digits", kNoScalar, &kDbg, Wording::Classic},

    // date and time; numeric and random
    {"now", Kind::Scalar, kDatetimeNone, ResultType::Integer, "datetime", datetime::nowRoutine, nullptr,
     Wording::Classic, Effects::ReadsClock, Engines::SqliteOnly},
    {"format_gmtime", Kind::Scalar, kDatetimeTwo, ResultType::Text, "datetime", datetime::formatGmtimeRoutine,
     nullptr, Wording::Classic},
    {"format_localtime", Kind::Scalar, kDatetimeTwo, ResultType::Text, "datetime",
     datetime::formatLocaltimeRoutine, nullptr, Wording::Classic},
    {"weekday", Kind::Scalar, kDatetimeTwo, ResultType::Text, "datetime", datetime::weekdayRoutine, nullptr,
     Wording::Classic, Effects::Pure, Engines::SqliteOnly},
    {"age", Kind::Scalar, kDatetimeOne, ResultType::Real, "datetime", datetime::ageRoutine, nullptr,
     Wording::Classic, Effects::ReadsClock, Engines::SqliteOnly},
    {"difftime", Kind::Scalar, kDatetimeTwo, ResultType::Real, "datetime", datetime::difftimeRoutine, nullptr,
     Wording::Classic},
    {"sqrt", Kind::Scalar, kNumericOne, ResultType::Real, "numeric", numeric::sqrtRoutine, nullptr,
     Wording::Classic, Effects::Pure, Engines::SqliteOnly},
    {"distance", Kind::Scalar, kNumericFour, ResultType::Real, "numeric", numeric::distanceRoutine, nullptr,
     Wording::Classic},
    {"rand", Kind::Scalar, kNumericOne, ResultType::Integer, "numeric", numeric::randRoutine, nullptr,
     Wording::Classic, Effects::SharedState},
    {"ranuni", Kind::Scalar, kNumericOne, ResultType::Real, "numeric", numeric::ranuniRoutine, nullptr,
     Wording::Classic, Effects::SharedState},

    // string similarity
    {"ld", Kind::Scalar, kTwoTexts, ResultType::Integer, "similarity", similarity::ldRoutine, nullptr, Wording::Classic},
    {"sim", Kind::Scalar, kTwoTexts, ResultType::Text, "similarity", similarity::simRoutine, nullptr, Wording::Classic},
    {"ld_within", Kind::Scalar, kTwoTextsAndBound, ResultType::Integer, "similarity", similarity::ldWithinRoutine, nullptr, Wording::Classic},
    {"normalize_name", Kind::Scalar, kText, ResultType::Text, "similarity", similarity::normalizeNameRoutine, nullptr, Wording::Classic},
    {"similar_pairs", Kind::Table, kIdNameAndBound, ResultType::Text, "similarity", kNoScalar, nullptr, Wording::Classic},

    // audit sampling
    {"sample_size", Kind::Scalar, kSamplingPlan, ResultType::Integer, "sampling", sampling::sampleSizeRoutine, nullptr, Wording::Classic},
    {"upper_bound", Kind::Scalar, kSamplingPlan, ResultType::Real, "sampling", sampling::upperBoundRoutine, nullptr, Wording::Classic},
    {"mus_hits", Kind::Scalar, kMusSelection, ResultType::Integer, "sampling", sampling::musHitsRoutine, nullptr, Wording::Classic},
    {"mus_cell_hits", Kind::Scalar, kMusSelection, ResultType::Integer, "sampling", sampling::musCellHitsRoutine, nullptr, Wording::Classic},
    {"stringer_bound", Kind::Aggregate, kStringerBound, ResultType::Real, "sampling", kNoScalar, &kStringer, Wording::Classic},
    {"most_likely_error", Kind::Aggregate, kMostLikelyError, ResultType::Real, "sampling", kNoScalar, &kMostLikely, Wording::Classic},

};

// The values catalogue.h point 9 names, by function: the texts a result
// routine gives when the group or frame holds too few rows (or, for the
// ratios, no pair of values to divide).
struct TooFewRows {
    std::string_view function;
    std::string_view texts[2];
};
constexpr TooFewRows kTooFewRows[] = {
    {"sigma", {"sigma requires at least 2 rows"}},
    {"variance", {"variance requires at least 2 rows"}},
    {"dispersion", {"dispersion requires at least 1 row"}},
    {"rsmax", {"N/A"}},
    {"rsmin", {"N/A"}},
    {"benfordf1", {"N/A 0", "N/A 1"}},
    {"dbg", {"N/A 0", "N/A 1"}},
};

}  // namespace

bool meansTooFewRows(const FunctionEntry& entry, std::string_view text) {
    if (entry.kind != Kind::Aggregate || text.empty()) return false;
    for (const TooFewRows& rule : kTooFewRows) {
        if (rule.function != entry.name) continue;
        return std::ranges::find(rule.texts, text) != std::end(rule.texts);
    }
    return false;
}

std::span<const FunctionEntry> functionCatalogue() { return kCatalogue; }

const FunctionEntry* findFunction(std::string_view name) {
    const auto entries = functionCatalogue();
    const auto found = std::ranges::find(entries, name, &FunctionEntry::name);
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace ledgrix::catalogue
