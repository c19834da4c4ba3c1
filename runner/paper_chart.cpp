#include "runner/paper_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/common/value_text.h"
#include "runner/paper_html.h"

namespace ledgrix {
namespace {

constexpr double kWidth = 720;
constexpr double kHeight = 380;
constexpr double kLeft = 56;
constexpr double kRight = 16;
constexpr double kTop = 52;
constexpr double kBottom = 64;

constexpr const char* kBarColour = "#4a78b0";
constexpr const char* kSignificantColour = "#e0a100";
constexpr const char* kHighlySignificantColour = "#c0392b";

// A coordinate with two decimals.
std::string at(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string percent(double share, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f%%", decimals, share * 100);
    return text;
}

}  // namespace

std::string figureText(double value) {
    char text[kRealTextMax];
    return std::string(text, formatReal(value, text));
}

std::string digitChartSvg(const DigitTable& table, const std::string& title) {
    const std::size_t groups = table.digits.size();
    double highest = 0;
    for (std::size_t i = 0; i < groups; ++i) highest = std::max({highest, table.share[i], table.expected[i]});
    if (!(highest > 0)) highest = 1;
    // Grid lines at a round step (1, 2 or 5 times a power of ten) that
    // gives four to eight of them up to the highest share.
    const double rough = highest / 5;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    const double step = rough / power < 1.5 ? power : rough / power < 3.5 ? 2 * power : rough / power < 7.5 ? 5 * power
                                                                                                          : 10 * power;
    const int steps = static_cast<int>(std::ceil(highest * 1.05 / step));
    const double top = step * steps;
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    const double band = plotWidth / static_cast<double>(std::max<std::size_t>(groups, 1));
    const double bar = band * 0.72;
    const auto x = [&](std::size_t i) { return kLeft + band * static_cast<double>(i); };
    const auto y = [&](double share) { return kTop + plotHeight * (1 - share / top); };

    std::string svg;
    svg += "<svg class=\"digit-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + at(kWidth) + " " +
           at(kHeight) + "\" width=\"" + at(kWidth) + "\" height=\"" + at(kHeight) + "\" role=\"img\">";
    svg += "<title>" + htmlText(title) + "</title>";
    svg += "<text class=\"chart-title\" x=\"" + at(kLeft) + "\" y=\"18\">" + htmlText(title) + "</text>";
    std::string facts;
    if (table.n) facts += "n = " + figureText(*table.n);
    if (table.mad) facts += (facts.empty() ? "" : " · ") + std::string("MAD = ") + figureText(*table.mad);
    if (!table.conformity.empty()) facts += (facts.empty() ? "" : " · ") + table.conformity;
    if (!facts.empty()) {
        svg += "<text class=\"chart-facts\" x=\"" + at(kLeft) + "\" y=\"36\">" + htmlText(facts) + "</text>";
    }

    // The share axis, with grid lines.
    const int decimals = step < 0.0095 ? 1 : 0;
    for (int line = 0; line <= steps; ++line) {
        const double share = step * line;
        const double level = y(share);
        svg += "<line class=\"grid\" x1=\"" + at(kLeft) + "\" x2=\"" + at(kWidth - kRight) + "\" y1=\"" + at(level) +
               "\" y2=\"" + at(level) + "\" stroke=\"#ddd\" stroke-width=\"1\"/>";
        svg += "<text class=\"tick\" x=\"" + at(kLeft - 6) + "\" y=\"" + at(level + 4) +
               "\" text-anchor=\"end\" font-size=\"11\">" + percent(share, decimals) + "</text>";
    }
    svg += "<line x1=\"" + at(kLeft) + "\" x2=\"" + at(kWidth - kRight) + "\" y1=\"" + at(y(0)) + "\" y2=\"" +
           at(y(0)) + "\" stroke=\"#555\" stroke-width=\"1\"/>";

    // The bars (point 1, 3).
    const std::size_t labelEvery = groups <= 20 ? 1 : 10;
    for (std::size_t i = 0; i < groups; ++i) {
        const double z = std::fabs(table.z[i]);
        const bool highly = z > kZHighlySignificant;
        const bool significant = z > kZSignificant;
        const char* colour = highly ? kHighlySignificantColour : significant ? kSignificantColour : kBarColour;
        const double left = x(i) + (band - bar) / 2;
        const double height = std::max(0.0, y(0) - y(table.share[i]));
        svg += "<rect class=\"bar" + std::string(highly ? " z-highly" : significant ? " z-significant" : "") +
               "\" x=\"" + at(left) + "\" y=\"" + at(y(0) - height) + "\" width=\"" + at(bar) + "\" height=\"" +
               at(height) + "\" fill=\"" + colour + "\" data-digits=\"" + htmlText(table.digits[i]) +
               "\" data-share=\"" + figureText(table.share[i]) + "\" data-expected=\"" +
               figureText(table.expected[i]) + "\"" +
               (std::isnan(table.z[i]) ? std::string() : " data-z=\"" + figureText(table.z[i]) + "\"") + ">";
        svg += "<title>" + htmlText(table.digits[i]) + ": observed " + percent(table.share[i], 2) + ", expected " +
               percent(table.expected[i], 2) +
               (std::isnan(table.z[i]) ? std::string() : ", z " + figureText(table.z[i])) + "</title></rect>";
        if (significant) {
            svg += "<text class=\"flag\" x=\"" + at(left + bar / 2) + "\" y=\"" + at(y(table.share[i]) - 4) +
                   "\" text-anchor=\"middle\" font-size=\"10\" fill=\"" + colour + "\">" +
                   htmlText(table.digits[i]) + "</text>";
        }
        if (i % labelEvery == 0 || i + 1 == groups) {
            svg += "<text class=\"group\" x=\"" + at(x(i) + band / 2) + "\" y=\"" + at(y(0) + 14) +
                   "\" text-anchor=\"middle\" font-size=\"11\">" + htmlText(table.digits[i]) + "</text>";
        }
    }

    // The expected shares (point 2).
    svg += "<polyline class=\"expected\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.6\" points=\"";
    for (std::size_t i = 0; i < groups; ++i) {
        svg += (i == 0 ? "" : " ") + at(x(i) + band / 2) + "," + at(y(table.expected[i]));
    }
    svg += "\"/>";

    // The legend (point 4).
    const double legend = kHeight - 22;
    const auto key = [&](double left, const char* colour, const char* text) {
        svg += "<rect x=\"" + at(left) + "\" y=\"" + at(legend - 9) + "\" width=\"10\" height=\"10\" fill=\"" +
               colour + "\"/><text x=\"" + at(left + 14) + "\" y=\"" + at(legend) + "\" font-size=\"11\">" + text +
               "</text>";
    };
    key(kLeft, kBarColour, "observed share");
    svg += "<line x1=\"" + at(kLeft + 120) + "\" x2=\"" + at(kLeft + 140) + "\" y1=\"" + at(legend - 4) + "\" y2=\"" +
           at(legend - 4) + "\" stroke=\"#222\" stroke-width=\"1.6\"/><text x=\"" + at(kLeft + 144) + "\" y=\"" +
           at(legend) + "\" font-size=\"11\">expected share</text>";
    key(kLeft + 260, kSignificantColour, "|z| &gt; 1.96");
    key(kLeft + 360, kHighlySignificantColour, "|z| &gt; 2.576");
    svg += "</svg>";
    return svg;
}

}  // namespace ledgrix
