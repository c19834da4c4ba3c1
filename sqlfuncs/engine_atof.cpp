#include "sqlfuncs/engine_atof.h"

namespace ledgrix {

double engineAtofRule(const char* text) {
    if (text == nullptr || isLeadingBlank(*text)) return 0.0;
    return atofRule(text);
}

}  // namespace ledgrix
