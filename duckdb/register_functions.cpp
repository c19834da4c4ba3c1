/*
 * Builds DuckDB function sets from the catalogue. registerLedgrixFunctions walks every entry,
 * skips SqliteOnly ones, checks argument counts and dispatches by kind. Scalars and aggregates get
 * one set per name, holding an overload for each type list expandOverload yields, and aggregates
 * with state bytes also get their state functions. Table functions get a form of their own. Each
 * overload carries a heap FunctionBinding as extra info, handed to DuckDB with deleteBinding as
 * its deleter. The first error stops the walk.
 */
#include "duckdb/register_functions.h"

#include <memory>
#include <vector>

#include "duckdb/function_binding.h"
#include "duckdb/logical_type.h"
#include "duckdb/similar_pairs_adapter.h"
#include "duckdb/state_functions_adapter.h"
#include "catalogue/state_bytes.h"

namespace ledgrix::duckdb_adapter {

using catalogue::FunctionEntry;
using catalogue::Kind;

// Every list of DuckDB types an overload's letters expand to; an entry that
// reads numbers exactly takes N in the column's own type (ANY).
std::vector<std::vector<ColumnType>> expandOverload(const FunctionEntry& entry, std::string_view letters) {
    const bool exact = entry.numbers == catalogue::Numbers::Exact;
    std::vector<std::vector<ColumnType>> lists(1);
    for (const char letter : letters) {
        std::vector<std::vector<ColumnType>> next;
        for (const auto& list : lists) {
            auto with = [&](ColumnType type) {
                next.push_back(list);
                next.back().push_back(type);
            };
            switch (letter) {
                case 'N':
                    if (exact) {
                        with(ColumnType::Exact);
                    } else {
                        with(ColumnType::Integer);
                        with(ColumnType::Real);
                    }
                    break;
                case 'I': with(ColumnType::Integer); break;
                case 'R': with(ColumnType::Real); break;
                default: with(ColumnType::Text); break;
            }
        }
        lists = std::move(next);
    }
    return lists;
}

namespace {

using catalogue::FunctionEntry;
using catalogue::Kind;

void deleteBinding(void* binding) { delete static_cast<FunctionBinding*>(binding); }

std::optional<std::string> registerScalar(duckdb_connection connection, const FunctionEntry& entry) {
    duckdb_scalar_function_set set = duckdb_create_scalar_function_set(std::string(entry.name).c_str());
    // One return type serves every overload of the name; it is destroyed when the function
    // returns, after the set has been registered.
    const LogicalType result(duckdbTypeOf(entry.result));
    for (const std::string_view overload : entry.overloads) {
        for (auto& arguments : expandOverload(entry, overload)) {
            duckdb_scalar_function function = duckdb_create_scalar_function();
            duckdb_scalar_function_set_name(function, std::string(entry.name).c_str());
            for (const ColumnType type : arguments) {
                // Each argument type lives only for this loop pass, after it has been added as a
                // parameter.
                const LogicalType argument(duckdbTypeOf(type));
                duckdb_scalar_function_add_parameter(function, argument.get());
            }
            duckdb_scalar_function_set_return_type(function, result.get());
            duckdb_scalar_function_set_special_handling(function);
            if (entry.effects != catalogue::Effects::Pure) duckdb_scalar_function_set_volatile(function);
            duckdb_scalar_function_set_function(function, runScalar);
            // Scalar bindings get no controls, so their stopRequested() is always false. The
            // arguments list is moved out because the expanded lists are not used again.
            duckdb_scalar_function_set_extra_info(function, new FunctionBinding{&entry, std::move(arguments)},
                                                  deleteBinding);
            duckdb_add_scalar_function_to_set(set, function);
            duckdb_destroy_scalar_function(&function);
        }
    }
    const duckdb_state state = duckdb_register_scalar_function_set(connection, set);
    duckdb_destroy_scalar_function_set(&set);
    // A failed registration is reported by the function's name only; DuckDB's own error text is
    // not passed on.
    if (state == DuckDBError) return "cannot register " + std::string(entry.name);
    return std::nullopt;
}

std::optional<std::string> registerAggregate(duckdb_connection connection, const FunctionEntry& entry,
                                             const std::shared_ptr<const DatabaseControls>& controls) {
    // Records aligned beyond 8 bytes are refused before any DuckDB object is created, so this path
    // has nothing to destroy.
    if (entry.aggregate->recordAlign > 8) return std::string(entry.name) + ": record alignment over 8";
    duckdb_aggregate_function_set set = duckdb_create_aggregate_function_set(std::string(entry.name).c_str());
    const LogicalType result(duckdbTypeOf(entry.result));
    for (const std::string_view overload : entry.overloads) {
        for (auto& arguments : expandOverload(entry, overload)) {
            duckdb_aggregate_function function = duckdb_create_aggregate_function();
            duckdb_aggregate_function_set_name(function, std::string(entry.name).c_str());
            for (const ColumnType type : arguments) {
                const LogicalType argument(duckdbTypeOf(type));
                duckdb_aggregate_function_add_parameter(function, argument.get());
            }
            duckdb_aggregate_function_set_return_type(function, result.get());
            duckdb_aggregate_function_set_special_handling(function);
            // The same routines are set on every aggregate overload; the binding attached next is
            // what differs between them.
            setAggregateRoutines(function);
            // Aggregates carry the database's controls so that their loops can see a stop request;
            // controls is null when the caller gave none.
            duckdb_aggregate_function_set_extra_info(function,
                                                     new FunctionBinding{&entry, std::move(arguments), controls},
                                                     deleteBinding);
            duckdb_add_aggregate_function_to_set(set, function);
            duckdb_destroy_aggregate_function(&function);
        }
    }
    const duckdb_state state = duckdb_register_aggregate_function_set(connection, set);
    duckdb_destroy_aggregate_function_set(&set);
    if (state == DuckDBError) return "cannot register " + std::string(entry.name);
    return std::nullopt;
}

// A table function's form of its own on DuckDB (catalogue.h point 4).
std::optional<std::string> registerTableForm(duckdb_connection connection, const FunctionEntry& entry,
                                             const std::shared_ptr<const DatabaseControls>& controls) {
    // similar_pairs is the only table function with a DuckDB form; any other table entry fails
    // registration with a message.
    if (entry.name == "similar_pairs") return registerSimilarPairs(connection, entry, controls);
    return std::string(entry.name) + ": no DuckDB form";
}

}  // namespace

std::optional<std::string> registerLedgrixFunctions(duckdb_connection connection,
                                                    std::shared_ptr<const DatabaseControls> controls) {
    for (const FunctionEntry& entry : catalogue::functionCatalogue()) {
        // A name DuckDB defines itself stays DuckDB's (catalogue.h point 7).
        if (entry.engines == catalogue::Engines::SqliteOnly) continue;
        for (const std::string_view overload : entry.overloads) {
            // An overload's letter count is its argument count. More than kMaxArguments would
            // exceed ChunkRows' fixed arrays, so the entry is refused before any of it is
            // registered.
            if (overload.size() > kMaxArguments) return std::string(entry.name) + ": too many arguments";
        }
        std::optional<std::string> error;
        switch (entry.kind) {
            case Kind::Scalar: error = registerScalar(connection, entry); break;
            case Kind::Aggregate:
                error = registerAggregate(connection, entry, controls);
                // State functions are added only after the aggregate itself registered, and only
                // for entries whose state has a byte form.
                if (!error && catalogue::stateBytesOf(entry) != nullptr) {
                    error = registerStateFunctions(connection, entry, controls);
                }
                break;
            case Kind::Table: error = registerTableForm(connection, entry, controls); break;
        }
        // Stops at the first failing entry; entries registered before it stay on the connection.
        if (error) return error;
    }
    return std::nullopt;
}

}  // namespace ledgrix::duckdb_adapter
