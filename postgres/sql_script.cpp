/*
 * Builds the extension's SQL script text from the function catalogue. extensionScript walks every
 * catalogue entry, skips names PostgreSQL already defines, and writes scalars, aggregates or the
 * table function. postgresArgumentLists expands each overload's letter codes into every
 * combination of PostgreSQL types, so one overload can give several SQL functions. Scalars bind to
 * the shared symbol ledgrix_scalar and aggregate support functions to shared ledgrix_aggregate_*
 * symbols. At run time these find their entry again from the SQL name that supportName builds.
 */
#include "postgres/sql_script.h"

#include <algorithm>
#include <set>

#include "catalogue/state_bytes.h"

namespace ledgrix::postgres_adapter {
namespace {

using catalogue::Effects;
using catalogue::FunctionEntry;
using catalogue::Kind;
using catalogue::ResultType;

// Names that extensionScript skips, because PostgreSQL already has functions of these names.
// postgresDefines tests membership.
constexpr std::string_view kPostgresNames[] = {"now", "age", "sqrt", "variance", "stddev"};

// Argument positions that also accept date and timestamp. Only the first count positions hold;
// format_gmtime, for example, uses position 0 alone.
struct TimePositions {
    std::string_view name;
    std::size_t positions[2];
    std::size_t count;
};
constexpr TimePositions kTimePositions[] = {
    {"format_gmtime", {0, 0}, 1}, {"format_localtime", {0, 0}, 1}, {"weekday", {0, 0}, 1},
    {"difftime", {0, 1}, 2},      {"age_bucket", {0, 1}, 2},
};

// The separator goes before every item but the first; an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) text += (k ? std::string(separator) : "") + items[k];
    return text;
}

// Pure entries are IMMUTABLE PARALLEL SAFE; every other effect is VOLATILE PARALLEL RESTRICTED.
std::string volatility(const FunctionEntry& entry) {
    return entry.effects == Effects::Pure ? "IMMUTABLE PARALLEL SAFE" : "VOLATILE PARALLEL RESTRICTED";
}

// Entry "x" with role "step" gives "ledgrix_x_step", the form that bindingOf strips with
// "ledgrix_" and "_step".
std::string supportName(const FunctionEntry& entry, std::string_view role) {
    return "ledgrix_" + std::string(entry.name) + "_" + std::string(role);
}

std::string cFunction(std::string_view symbol) { return "AS 'MODULE_PATHNAME', '" + std::string(symbol) + "' LANGUAGE C"; }

// One CREATE FUNCTION is written for each overload and each type combination, all on
// ledgrix_scalar. CALLED ON NULL INPUT lets NULL arguments reach the C function.
void writeScalar(std::string& script, const FunctionEntry& entry) {
    for (const std::string_view overload : entry.overloads) {
        for (const auto& arguments : postgresArgumentLists(entry, overload)) {
            script += "CREATE FUNCTION " + std::string(entry.name) + "(" + join(arguments, ", ") + ") RETURNS " +
                      postgresResultType(entry.result) + " " + cFunction("ledgrix_scalar") + " CALLED ON NULL INPUT " +
                      volatility(entry) + ";\n";
        }
    }
}

// The moving-aggregate form reuses step as MSFUNC and adds inverse as MINVFUNC. Combine, serialize
// and deserialize appear only with portable state, since an internal STYPE needs serialization to
// be combined across parallel workers.
std::string aggregateBody(const FunctionEntry& entry, bool portable) {
    std::string body = "  SFUNC = " + supportName(entry, "step") + ", STYPE = internal,\n";
    if (portable) {
        body += "  COMBINEFUNC = " + supportName(entry, "combine") + ", SERIALFUNC = " + supportName(entry, "serialize") +
                ", DESERIALFUNC = " + supportName(entry, "deserialize") + ",\n";
    }
    body += "  MSFUNC = " + supportName(entry, "step") + ", MINVFUNC = " + supportName(entry, "inverse") +
            ", MSTYPE = internal,\n";
    return body;
}

void writeAggregate(std::string& script, const FunctionEntry& entry) {
    const std::string result = postgresResultType(entry.result);
    // A state is portable exactly when the catalogue gives it state bytes.
    const bool portable = catalogue::stateBytesOf(entry) != nullptr;
    script += "CREATE FUNCTION " + supportName(entry, "final") + "(internal) RETURNS " + result + " " +
              cFunction("ledgrix_aggregate_final") + " CALLED ON NULL INPUT IMMUTABLE PARALLEL SAFE;\n";
    // These support functions are written once per entry, since their signatures do not depend on
    // the overload.
    if (portable) {
        script += "CREATE FUNCTION " + supportName(entry, "combine") + "(internal, internal) RETURNS internal " +
                  cFunction("ledgrix_aggregate_combine") + " CALLED ON NULL INPUT IMMUTABLE PARALLEL SAFE;\n";
        script += "CREATE FUNCTION " + supportName(entry, "serialize") + "(internal) RETURNS bytea " +
                  cFunction("ledgrix_aggregate_serialize") + " STRICT IMMUTABLE PARALLEL SAFE;\n";
        // Deserialize has the (bytea, internal) signature PostgreSQL requires of a DESERIALFUNC.
        // STRICT keeps NULL bytes from reaching the C function.
        script += "CREATE FUNCTION " + supportName(entry, "deserialize") + "(bytea, internal) RETURNS internal " +
                  cFunction("ledgrix_aggregate_deserialize") + " STRICT IMMUTABLE PARALLEL SAFE;\n";
        script += "CREATE FUNCTION " + supportName(entry, "state_final") + "(internal) RETURNS bytea " +
                  cFunction("ledgrix_aggregate_state_final") + " CALLED ON NULL INPUT IMMUTABLE PARALLEL SAFE;\n";
        script += "CREATE FUNCTION " + supportName(entry, "merge_step") + "(internal, bytea) RETURNS internal " +
                  cFunction("ledgrix_aggregate_merge_step") + " CALLED ON NULL INPUT IMMUTABLE PARALLEL SAFE;\n";
        // <name>_final(bytea) turns stored state bytes into the aggregate's result. Because it is
        // STRICT, a NULL state yields NULL.
        script += "CREATE FUNCTION " + std::string(entry.name) + "_final(bytea) RETURNS " + result + " " +
                  cFunction("ledgrix_state_result") + " STRICT IMMUTABLE PARALLEL SAFE;\n";
    }
    for (const std::string_view overload : entry.overloads) {
        for (const auto& arguments : postgresArgumentLists(entry, overload)) {
            const std::string list = join(arguments, ", ");
            // Step and inverse are created per argument list, since the list is part of their
            // signature; same-named overloads share one C symbol each.
            for (const std::string_view role : {"step", "inverse"}) {
                script += "CREATE FUNCTION " + supportName(entry, role) + "(internal, " + list +
                          ") RETURNS internal " + cFunction("ledgrix_aggregate_" + std::string(role)) +
                          " CALLED ON NULL INPUT IMMUTABLE PARALLEL SAFE;\n";
            }
            // The one final function serves both the plain and the moving mode.
            script += "CREATE AGGREGATE " + std::string(entry.name) + "(" + list + ") (\n" +
                      aggregateBody(entry, portable) + "  FINALFUNC = " + supportName(entry, "final") +
                      ", MFINALFUNC = " + supportName(entry, "final") + ",\n  PARALLEL = SAFE);\n";
            if (portable) {
                // <name>_state runs the same steps but ends in state_final, giving the state as
                // bytea instead of the result.
                script += "CREATE AGGREGATE " + std::string(entry.name) + "_state(" + list + ") (\n" +
                          aggregateBody(entry, portable) + "  FINALFUNC = " + supportName(entry, "state_final") +
                          ", MFINALFUNC = " + supportName(entry, "state_final") + ",\n  PARALLEL = SAFE);\n";
            }
        }
    }
    if (portable) {
        // <name>_merge folds rows of state bytes with merge_step and ends in state_final. Its
        // output is again state bytes, which can be merged further or passed to <name>_final.
        script += "CREATE AGGREGATE " + std::string(entry.name) + "_merge(bytea) (\n  SFUNC = " +
                  supportName(entry, "merge_step") + ", STYPE = internal, FINALFUNC = " +
                  supportName(entry, "state_final") + ",\n  COMBINEFUNC = " + supportName(entry, "combine") +
                  ", SERIALFUNC = " + supportName(entry, "serialize") + ", DESERIALFUNC = " +
                  supportName(entry, "deserialize") + ",\n  PARALLEL = SAFE);\n";
    }
}

}  // namespace

std::span<const std::string_view> namesPostgresDefines() { return kPostgresNames; }

bool postgresDefines(std::string_view name) { return std::ranges::find(kPostgresNames, name) != std::end(kPostgresNames); }

// Names without an entry in kTimePositions get no time positions.
std::vector<std::size_t> timeArgumentPositions(std::string_view name) {
    for (const TimePositions& entry : kTimePositions) {
        if (entry.name == name) return {entry.positions, entry.positions + entry.count};
    }
    return {};
}

// Builds the cartesian product of per-position types. Overload "NT" gives (int8,text),
// (float8,text) and (numeric,text). For difftime, "NN" takes five types at each position, giving
// 25 lists. An empty overload gives one empty list.
std::vector<std::vector<std::string>> postgresArgumentLists(const FunctionEntry& entry, std::string_view overload) {
    const std::vector<std::size_t> timePositions = timeArgumentPositions(entry.name);
    std::vector<std::vector<std::string>> lists(1);
    for (std::size_t position = 0; position < overload.size(); ++position) {
        std::vector<std::string> types;
        switch (overload[position]) {
            case 'N': types = {"int8", "float8", "numeric"}; break;
            case 'I': types = {"int8"}; break;
            case 'R': types = {"float8"}; break;
            default: types = {"text"}; break;
        }
        // Date and timestamp are added only at 'N' positions listed for the name.
        if (overload[position] == 'N' && std::ranges::find(timePositions, position) != timePositions.end()) {
            types.push_back("date");
            types.push_back("timestamp");
        }
        std::vector<std::vector<std::string>> next;
        for (const auto& list : lists) {
            for (const std::string& type : types) {
                next.push_back(list);
                next.back().push_back(type);
            }
        }
        lists = std::move(next);
    }
    return lists;
}

std::string postgresResultType(ResultType type) {
    switch (type) {
        case ResultType::Integer: return "int8";
        case ResultType::Real: return "float8";
        case ResultType::Text: return "text";
    }
    // Reached only for a value outside the three enumerators.
    return "text";
}

// Point 6: the one table function, similar_pairs, by hand
// (postgres/similar_pairs_adapter.cpp).
void writeTable(std::string& script, const FunctionEntry& entry) {
    // Every other table function writes nothing here.
    if (std::string_view(entry.name) != "similar_pairs") return;
    // CALLED ON NULL INPUT lets the C function itself reject a NULL query or max_distance with its
    // usage message.
    script +=
        "CREATE FUNCTION similar_pairs(query text, max_distance int8, min_similarity float8 DEFAULT NULL)\n"
        "  RETURNS TABLE(id1 text, text1 text, id2 text, text2 text, distance int8, similarity float8, block text)\n"
        "  " + cFunction("ledgrix_similar_pairs") + " CALLED ON NULL INPUT VOLATILE PARALLEL UNSAFE;\n";
}

std::string extensionScript(std::string_view version) {
    std::string script = "-- ledgrix " + std::string(version) +
                         ": written from the function catalogue at build time\n"
                         "\\echo Use \"CREATE EXTENSION ledgrix\" to load this file. \\quit\n\n";
    for (const FunctionEntry& entry : catalogue::functionCatalogue()) {
        if (postgresDefines(entry.name)) continue;
        switch (entry.kind) {
            case Kind::Scalar: writeScalar(script, entry); break;
            case Kind::Aggregate: writeAggregate(script, entry); break;
            case Kind::Table: writeTable(script, entry); break;
        }
        // Every entry that is not skipped gets a blank line, even one that wrote nothing.
        script += "\n";
    }
    return script;
}

}  // namespace ledgrix::postgres_adapter
