/*
 * Lists the SQL functions that have an SQLite form of their own in four null-terminated tables and
 * registers them on a database. The catalogue's remaining functions are registered with them
 * through a generic adapter. hasSqliteForm scans every table by name, and catalogueAdaptedEntries
 * uses it to keep the adapter away from any name a table already serves. registerFunctions walks
 * the tables in a fixed order, then adds the state, merge and final functions of the catalogue
 * aggregates that have a portable state. It prints each failure and skips it.
 */
#include "runner/function_tables.h"

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/catalogue_functions.h"
#include "catalogue/state_bytes.h"

// One header per function family; each declares the routines its table
// lines name.
#include "sqlfuncs/descriptive.h"
#include "sqlfuncs/regression.h"
#include "sqlfuncs/benford.h"
#include "sqlfuncs/digit_tests.h"
#include "sqlfuncs/similarity.h"
#include "sqlfuncs/digit_analysis.h"
#include "sqlfuncs/mantissa_tests.h"
#include "sqlfuncs/sampling.h"
#include "sqlfuncs/ld_within.h"
#include "sqlfuncs/similar_pairs.h"

namespace ledgrix {

// clang-format off
const ScalarFunctionEntry scalarFunctionTable[] = {
    // name               args  determinism    routine         schema use (sqlite_func.h, point 8)
    {"ld",                 2,    Deterministic, scalar<ld>},
    {"sim",                2,    Deterministic, scalar<sim>},
    {nullptr, 0, Deterministic, nullptr},
};

// Each row pairs a step routine with final, window value and window inverse routines. sigma,
// variance and dispersion share statsStep and statsInverse and differ only in how the result is
// read from the same running state; the three regression rows work the same way.
const AggregateFunctionEntry aggregateFunctionTable[] = {
    // name        args  step                 final                     window value             window inverse
    {"sigma",      1,    step<statsStep>,      finalize<sigmaFinal>,      value<sigmaFinal>,      inverse<statsInverse>},
    {"variance",   1,    step<statsStep>,      finalize<varianceFinal>,   value<varianceFinal>,   inverse<statsInverse>},
    {"dispersion", 1,    step<statsStep>,      finalize<dispersionFinal>, value<dispersionFinal>, inverse<statsInverse>},
    {"benford",    1,    step<benfordStep>,    finalize<benfordFinal>,    value<benfordFinal>,    inverse<benfordInverse>},
    {"benfordf1",  1,    step<benfordf1Step>,  finalize<benfordf1Final>,  value<benfordf1Final>,  inverse<digitTestInverse>},
    {"dbg",        1,    step<dbgStep>,        finalize<dbgFinal>,        value<dbgFinal>,        inverse<digitTestInverse>},
    {"slope",      2,    step<regressionStep>, finalize<slopeFinal>,      value<slopeFinal>,      inverse<regressionInverse>},
    {"intercept",  2,    step<regressionStep>, finalize<interceptFinal>,  value<interceptFinal>,  inverse<regressionInverse>},
    {"corrcoeff",  2,    step<regressionStep>, finalize<corrcoeffFinal>,  value<corrcoeffFinal>,  inverse<regressionInverse>},
    {"rsmax",      1,    step<rsmaxStep>,      finalize<rsmaxFinal>,      value<rsmaxValue>,      inverse<rsmaxInverse>},
    {"rsmin",      1,    step<rsminStep>,      finalize<rsminFinal>,      value<rsminValue>,      inverse<rsminInverse>},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// The engine's own stddev, registered after the table so that every engine
// build offers it (replacing a built-in of the same name and behaviour).
const AggregateFunctionEntry stddevFunction =
    {"stddev",     1,    step<stddevStep>,     finalize<stddevFinal>,     value<stddevFinal>,     inverse<stddevInverse>};

// The newer families, on SQLite 3's typed values.
const NativeFunctionEntry nativeFunctionTable[] = {
    // name   args  determinism  scalar  step  final  value  inverse
    {"digit_group",        2, Deterministic, digitGroupFunction,   nullptr, nullptr, nullptr, nullptr},
    {"benford_share",      2, Deterministic, benfordShareFunction, nullptr, nullptr, nullptr, nullptr},
    {"benford_mad",        2, Deterministic, nullptr, digitTallyStep, benfordMadValue, benfordMadValue, digitTallyInverse},
    {"benford_conformity", 2, Deterministic, nullptr, digitTallyStep, benfordConformityValue, benfordConformityValue, digitTallyInverse},
    {"benford_chi2",       2, Deterministic, nullptr, digitTallyStep, benfordChi2Value, benfordChi2Value, digitTallyInverse},
    {"benford_p",          2, Deterministic, nullptr, digitTallyStep, benfordPValue, benfordPValue, digitTallyInverse},
    {"benford_ks",         2, Deterministic, nullptr, digitTallyStep, benfordKsValue, benfordKsValue, digitTallyInverse},
    {"benford_test",       2, Deterministic, nullptr, digitTallyStep, benfordTestValue, benfordTestValue, digitTallyInverse},
    {"benford_table",      2, Deterministic, nullptr, digitTallyStep, benfordTableValue, benfordTableValue, digitTallyInverse},
    {"mantissa_arc",       1, Deterministic, nullptr, mantissaArcStep, mantissaArcValue, mantissaArcValue, mantissaArcInverse},
    {"distortion_factor",  1, Deterministic, nullptr, distortionFactorStep, distortionFactorValue, distortionFactorValue, distortionFactorInverse},
    // audit sampling: sample_size keeps a form of its own for the engine's
    // stop (sampling.h); the family's other functions come from the catalogue
    {"sample_size",       4, Deterministic, sample_size,   nullptr,                 nullptr,               nullptr,                nullptr},
    {"sample_size",       5, Deterministic, sample_size,   nullptr,                 nullptr,               nullptr,                nullptr},
    {"ld_within",      3, Deterministic, ld_within,      nullptr, nullptr, nullptr, nullptr},
    {nullptr, 0, Deterministic, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Table-valued functions (eponymous virtual tables).
const TableFunctionEntry tableFunctionTable[] = {
    // name           module
    {"similar_pairs", &similarPairsModule},
    {nullptr, nullptr},
};
// clang-format on

bool hasSqliteForm(std::string_view name) {
    // Each loop stops at the entry whose name is null, so that sentinel must stay last in its
    // table.
    for (const ScalarFunctionEntry* e = scalarFunctionTable; e->name != nullptr; ++e) {
        if (name == e->name) return true;
    }
    for (const AggregateFunctionEntry* e = aggregateFunctionTable; e->name != nullptr; ++e) {
        if (name == e->name) return true;
    }
    // stddev sits outside the aggregate table and is checked on its own.
    if (name == stddevFunction.name) return true;
    // Matching is by name alone, so both sample_size rows count as one name, and a catalogue entry
    // of that name is never adapted, whatever its argument count.
    for (const NativeFunctionEntry* e = nativeFunctionTable; e->name != nullptr; ++e) {
        if (name == e->name) return true;
    }
    for (const TableFunctionEntry* e = tableFunctionTable; e->name != nullptr; ++e) {
        if (name == e->name) return true;
    }
    return false;
}

// Keeps catalogue order; a name found in any table is skipped so that the adapter never registers
// a second form of it.
std::vector<const catalogue::FunctionEntry*> catalogueAdaptedEntries() {
    std::vector<const catalogue::FunctionEntry*> entries;
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        // Table-kind entries are left out because table-valued functions come only from
        // tableFunctionTable.
        if (entry.kind != catalogue::Kind::Table && !hasSqliteForm(entry.name)) entries.push_back(&entry);
    }
    return entries;
}

namespace {
void reportFailure(std::FILE* errors, const char* name) {
    // A null stream silences reports; registration still goes on.
    if (errors != nullptr) std::fprintf(errors, "Can't register %s\n", name);
}
}  // namespace

int registerFunctions(sqlite3* database, std::FILE* errors) {
    // Scalars come first, then the aggregate table, stddev, the native table, the adapted
    // catalogue entries and the table-valued functions; each loop reports a nonzero result and
    // moves on to the next entry.
    for (const ScalarFunctionEntry* entry = scalarFunctionTable; entry->name != nullptr; ++entry) {
        if (createFunction(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    for (const AggregateFunctionEntry* entry = aggregateFunctionTable; entry->name != nullptr;
         ++entry) {
        if (createAggregate(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    if (createAggregate(database, stddevFunction) != 0) reportFailure(errors, stddevFunction.name);
    for (const NativeFunctionEntry* entry = nativeFunctionTable; entry->name != nullptr; ++entry) {
        if (createNativeFunction(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    for (const catalogue::FunctionEntry* entry : catalogueAdaptedEntries()) {
        // The catalogue name is copied into a std::string so that a NUL-terminated text reaches
        // the %s; the temporary lives until the call returns.
        if (createCatalogueFunction(database, *entry) != 0) reportFailure(errors, std::string(entry->name).c_str());
    }
    for (const TableFunctionEntry* entry = tableFunctionTable; entry->name != nullptr; ++entry) {
        if (createTableFunction(database, *entry) != 0) reportFailure(errors, entry->name);
    }
    // f_state, f_merge and f_final of the aggregates with a portable state.
    for (const catalogue::FunctionEntry& entry : catalogue::functionCatalogue()) {
        // Only aggregates for which stateBytesOf is non-null get these functions. This loop does
        // not consult hasSqliteForm, so an aggregate with its own SQLite form still gets them.
        if (entry.kind != catalogue::Kind::Aggregate || catalogue::stateBytesOf(entry) == nullptr) continue;
        // A failure is reported under the entry's name with "_state" appended, so an aggregate x
        // shows as "Can't register x_state".
        if (createStateFunctions(database, entry) != 0) reportFailure(errors, (std::string(entry.name) + "_state").c_str());
    }
    // Failures never change the result; the error stream is the only sign of them.
    return 0;
}

}  // namespace ledgrix
