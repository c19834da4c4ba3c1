/*
 * Reads a number as atof does, but a null pointer or leading white space reads as 0.0.
 */
#include "core/descriptive/engine_atof.h"

#include "core/common/value_text.h"

namespace ledgrix {

double engineAtofRule(const char* text) {
    if (text == nullptr || isLeadingBlank(*text)) return 0.0;
    return atofRule(text);
}

}  // namespace ledgrix
