/*
 * Serialises the digit-analysis results to JSON with JsonWriter: a summary object per test, an
 * array with one object per digit group, and a mantissa summary object. Each function writes its
 * keys in a fixed order and returns the finished text.
 */
#include "core/digits/digit_reports.h"

#include "core/common/json_text.h"

namespace ledgrix {

std::string digitSummaryJson(const DigitSummary& s) {
    JsonWriter json;
    json.beginObject();
    // n and df go out as integers, every other figure as a number.
    json.key("n").integer(s.n);
    json.key("mad").number(s.mad);
    json.key("conformity").text(s.conformity);
    json.key("excess_mad").number(s.excessMad);
    json.key("chi2").number(s.chi2);
    json.key("df").integer(s.df);
    json.key("p").number(s.p);
    json.key("log_p").number(s.logP);
    json.key("ks").number(s.ks);
    json.key("ks_critical").number(s.ksCritical);
    json.key("summation_mad").number(s.summationMad);
    json.endObject();
    return json.str();
}

std::string digitTableJson(DigitTest test, std::span<const DigitTally> record) {
    JsonWriter json;
    json.beginArray();
    // Rows keep the order digitGroupRows gives them, and each becomes one object with the same
    // seven keys.
    for (const DigitGroupRow& row : digitGroupRows(test, record)) {
        json.beginObject();
        json.key("digits").integer(row.digits);
        json.key("count").integer(row.count);
        json.key("share").number(row.share);
        json.key("expected").number(row.expected);
        json.key("z").number(row.z);
        json.key("sum").number(row.sum);
        json.key("sum_share").number(row.sumShare);
        json.endObject();
    }
    json.endArray();
    return json.str();
}

std::string mantissaSummaryJson(const MantissaSummary& s) {
    JsonWriter json;
    json.beginObject();
    json.key("n").integer(s.n);
    json.key("mean").number(s.mean);
    json.key("variance").number(s.variance);
    json.key("excess_kurtosis").number(s.excessKurtosis);
    json.key("skewness").number(s.skewness);
    json.key("l2").number(s.l2);
    json.key("p").number(s.p);
    json.endObject();
    return json.str();
}

}  // namespace ledgrix
