#include "runner/function_tables.h"

// One header per function family; each declares the routines its table
// lines name.

namespace ledgrix {

// clang-format off
const ScalarFunctionEntry scalarFunctionTable[] = {
    // name               args  determinism    routine
    {nullptr, 0, Deterministic, nullptr},
};

const AggregateFunctionEntry aggregateFunctionTable[] = {
    // name        args  step                 final
    {nullptr, 0, nullptr, nullptr},
};
// clang-format on

namespace {
void reportFailure(std::FILE* errors, const char* name) {
    if (errors != nullptr) std::fprintf(errors, "Can't register %s\n", name);
}
}  // namespace

int registerFunctions(sqlite3* database, std::FILE* errors) {
    for (const ScalarFunctionEntry* entry = scalarFunctionTable; entry->name != nullptr; ++entry) {
        if (createFunction(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    for (const AggregateFunctionEntry* entry = aggregateFunctionTable; entry->name != nullptr;
         ++entry) {
        if (createAggregate(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    return 0;
}

}  // namespace ledgrix
