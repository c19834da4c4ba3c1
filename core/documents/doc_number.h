// Document numbers: doc_number, doc_prefix and doc_suffix, the three parts
// of a document number such as 'INV-09459' or '0496J10' around one run of
// digits.
//
//  1. A run is a maximal sequence of ASCII digits 0-9; which run is named
//     by the optional second argument, 'last' (the default) or 'first', in
//     any case. Any other text, or a value that is not a text, is an error.
//  2. doc_number is the run's value as an INTEGER; NULL when the text holds
//     no digit, or when the run is longer than 18 digits: leading zeros
//     count in the length, so '000000000000000000001' (21 digits) is NULL
//     although its value is small. Such runs are references of another
//     kind (bank or payment references), not sequence numbers, and 18
//     digits always fit a 64-bit INTEGER.
//  3. doc_prefix is the text before the run, doc_suffix the text after it
//     (either may be ''); both are NULL when the text holds no digit, and
//     are given for runs of any length.
//  4. A NULL argument gives NULL. A number given as the text is read as its
//     decimal text (the SQLite adapter hands the engine's rendering over).
#pragma once

#include "catalogue/value.h"

namespace ledgrix::documents {

catalogue::Outcome docNumberRoutine(catalogue::Arguments row);
catalogue::Outcome docPrefixRoutine(catalogue::Arguments row);
catalogue::Outcome docSuffixRoutine(catalogue::Arguments row);

}  // namespace ledgrix::documents
