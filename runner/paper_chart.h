// The digit chart of the working paper as inline SVG: the chart the
// window's chart view draws for a digit table (digit_table.h), readable
// without any script.
//
//  1. One bar per digit group (a <rect class="bar">), its height the
//     observed share; a group whose |z| exceeds 1.96 is drawn in amber, one
//     beyond 2.576 in red, and both are labelled with their digits.
//  2. The expected shares as a line over the groups' centres (a
//     <polyline class="expected">).
//  3. Each bar carries its figures as data attributes (data-digits,
//     data-share, data-expected, data-z), the numbers in "%.15g", so a
//     reader of the file finds the figures the chart draws.
//  4. The title names what the chart shows; a line under it gives n, the
//     MAD and the conformity class when the table has them; a legend
//     explains the colours.
#pragma once

#include <string>

#include "runner/digit_table.h"

namespace ledgrix {

// The chart as an <svg> element. title is plain text (escaped here).
std::string digitChartSvg(const DigitTable& table, const std::string& title);

// A number as "%.15g" text (the report's rendering of a REAL).
std::string figureText(double value);

}  // namespace ledgrix
