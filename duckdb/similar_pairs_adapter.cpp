/*
 * Collects each group's rows for the similar_pairs aggregate and, at finalize, turns them into a
 * list of pairs. update appends each row's id and name to a heap Collected held by the group's
 * State and checks that every row of the group gives one max_distance. combine appends one group's
 * Collected to another's. finalize sorts a group's rows by (id, name), runs
 * rankedPairsWithinDistance over the names and writes the pairs into the result's list child. The
 * IdKind extra info, made once per overload at registration, tells every callback whether ids are
 * VARCHAR and which controls may stop the join; any failure becomes an aggregate error that fails
 * the statement.
 */
#include "duckdb/similar_pairs_adapter.h"

#include "duckdb/exception_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/stop_check.h"
#include "core/similarity/ranked_pairs.h"
#include "core/similarity/similarity_routines.h"
#include "duckdb/logical_type.h"
#include "duckdb/vector_values.h"

namespace ledgrix::duckdb_adapter {
namespace {

// Pairs one group may give (point 5 of the header), as SQLite's form.
constexpr std::size_t kMaxGroupPairs = 10'000'000;

// A row: a BIGINT id, or a VARCHAR id's bytes, and the name's bytes, both
// in the group's arena.
struct NameRow {
    // Holds a BIGINT id; for VARCHAR ids it stays 0, and idAt and idLength locate the id's bytes
    // instead.
    std::int64_t number = 0;
    // These are offsets into Collected::bytes, not pointers, so they stay right when the arena
    // reallocates as it grows or is appended to another group's arena with a shift.
    std::uint64_t idAt = 0;
    std::uint64_t nameAt = 0;
    // Lengths are 32-bit to keep a row small; append refuses any text longer than they can hold.
    std::uint32_t idLength = 0;
    std::uint32_t nameLength = 0;
};

// What a group collected (point 5): the rows, and the bytes of their texts
// one after another in one arena, so that a row costs no allocation of its
// own and a merge appends two blocks.
struct Collected {
    // Tells whether bound was set yet; takeBound compares each later bound against it.
    bool haveBound = false;
    std::int64_t bound = 0;  // max_distance as given
    std::vector<NameRow> rows;
    std::string bytes;

    // The views point into bytes, so they are only good until the next append reallocates it.
    std::string_view id(const NameRow& row) const { return std::string_view(bytes).substr(row.idAt, row.idLength); }
    std::string_view name(const NameRow& row) const {
        return std::string_view(bytes).substr(row.nameAt, row.nameLength);
    }
    void append(std::int64_t number, std::string_view id, std::string_view name) {
        constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
        // The length_error reaches the caller's handler and fails the statement with
        // "similar_pairs: " and its text.
        if (id.size() > kMost || name.size() > kMost) throw std::length_error("a text over 4 GiB");
        NameRow row;
        row.number = number;
        // The id's bytes go first, then the name's; for a BIGINT id the view is empty, so idLength
        // is 0 and no bytes are added.
        row.idAt = bytes.size();
        row.idLength = static_cast<std::uint32_t>(id.size());
        bytes.append(id);
        row.nameAt = bytes.size();
        row.nameLength = static_cast<std::uint32_t>(name.size());
        bytes.append(name);
        rows.push_back(row);
    }
    // Appends the rows of another group after these.
    void append(const Collected& other) {
        // Other's offsets count from the start of its own arena, so each moves by this arena's old
        // size: with 10 bytes here, a row of other at idAt 3 becomes idAt 13.
        const std::uint64_t shift = bytes.size();
        bytes.append(other.bytes);
        rows.reserve(rows.size() + other.rows.size());
        // The row is taken by value, so shifting it leaves other's rows unchanged.
        for (NameRow row : other.rows) {
            row.idAt += shift;
            row.nameAt += shift;
            rows.push_back(row);
        }
    }
};

// DuckDB gives each group stateSize bytes; State keeps only a pointer, so the Collected, of any
// size, lives on the heap and belongs to this state until destroyStates.
struct State {
    Collected* collected;  // null until a row came
};

// The function's extra info: whether its ids are VARCHAR, and the
// database's controls (point 6; null when it has none).
struct IdKind {
    // Set from the overload's first character at registration.
    bool text;
    std::shared_ptr<const DatabaseControls> controls;
};

// The pointer is the IdKind given at registration, kept by DuckDB until it calls deleteIdKind.
const IdKind& idKindOf(duckdb_function_info info) {
    return *static_cast<const IdKind*>(duckdb_aggregate_function_get_extra_info(info));
}

// The controls' stop as the join's StopCheck (point 6).
class ControlsStop final : public StopCheck {
public:
    // Holds a reference, so the controls must outlive the stop; pairsOf makes it from the IdKind,
    // whose shared_ptr keeps them alive.
    explicit ControlsStop(const DatabaseControls& controls) : controls_(controls) {}
    bool stopRequested() override { return controls_.stopRequested(); }

private:
    const DatabaseControls& controls_;
};

// The join's threads (point 6): the database's count, else every core; at
// most 8 either way.
unsigned joinThreads(const DatabaseControls* controls) {
    // A thread count of 0 means DuckDB's default and falls to hardware_concurrency, which may
    // itself be 0; the clamp lifts that to 1. With 16 cores and no controls the join gets 8
    // threads.
    const unsigned wanted = controls != nullptr && controls->threads > 0 ? controls->threads
                                                                         : std::thread::hardware_concurrency();
    return std::clamp(wanted, 1u, 8u);
}

constexpr char kInterruptedMessage[] = "similar_pairs: Interrupted!";

State* stateOf(duckdb_aggregate_state state) { return reinterpret_cast<State*>(state); }

idx_t stateSize(duckdb_function_info) { return sizeof(State); }

// A group that never saw a row keeps a null pointer, and finalize writes an empty list for it.
void initState(duckdb_function_info, duckdb_aggregate_state state) { stateOf(state)->collected = nullptr; }

void destroyStates(duckdb_aggregate_state* states, idx_t count) {
    for (idx_t k = 0; k < count; ++k) {
        // Nulling makes a second call harmless: finalize calls this on error, and DuckDB's
        // destructor may later run over the same states, where delete of null does nothing.
        delete stateOf(states[k])->collected;
        stateOf(states[k])->collected = nullptr;
    }
}

constexpr char kBoundMessage[] = "similar_pairs: max_distance must be a non-negative integer";
constexpr char kOneBoundMessage[] = "similar_pairs: max_distance must be the same on every row of a group";

// Takes a group's max_distance; the message when it cannot be (point 4).
catalogue::Status takeBound(Collected& collected, std::int64_t bound) {
    // The first bound a group sees is kept; the same value again is accepted, a different one
    // gives the message.
    if (collected.haveBound && collected.bound != bound) return std::string(kOneBoundMessage);
    collected.haveBound = true;
    collected.bound = bound;
    return catalogue::kAccepted;
}

void update(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    try {
        const bool textIds = idKindOf(info).text;
        const ColumnReader ids(duckdb_data_chunk_get_vector(input, 0), textIds ? ColumnType::Text : ColumnType::Integer);
        const ColumnReader names(duckdb_data_chunk_get_vector(input, 1), ColumnType::Text);
        const ColumnReader bounds(duckdb_data_chunk_get_vector(input, 2), ColumnType::Integer);
        const idx_t rows = duckdb_data_chunk_get_size(input);
        for (idx_t r = 0; r < rows; ++r) {
            // The bound is checked before the NULL check on id and name, so a row with a NULL id
            // still needs a valid max_distance and still fixes the group's bound.
            const catalogue::Value bound = bounds.at(r);
            if (bound.isNull() || bound.integer < 0) {
                duckdb_aggregate_function_set_error(info, kBoundMessage);
                return;
            }
            // states[r] is the state of row r's group; rows of one chunk may belong to different
            // groups.
            State& state = *stateOf(states[r]);
            // Made on a group's first row, even one whose id or name is NULL, so such a group gets
            // an empty Collected and an empty list.
            if (state.collected == nullptr) state.collected = new Collected();
            if (const auto error = takeBound(*state.collected, bound.integer)) {
                duckdb_aggregate_function_set_error(info, error->c_str());
                return;
            }
            const catalogue::Value id = ids.at(r);
            const catalogue::Value name = names.at(r);
            if (id.isNull() || name.isNull()) continue;  // point 2
            if (textIds) {
                state.collected->append(0, id.text, name.text);
            } else {
                // An empty id view adds no bytes to the arena.
                state.collected->append(id.integer, {}, name.text);
            }
        }
    } catch (const std::exception& e) {
        // Exceptions from append (length_error, bad_alloc) become the statement's error here.
        duckdb_aggregate_function_set_error(info, (std::string("similar_pairs: ") + exceptionText(e)).c_str());
    }
}

// Concatenation (point 5); the source stays as it is, as a window's
// segments are merged into many frames.
void combine(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_aggregate_state* target,
             idx_t count) {
    try {
        for (idx_t k = 0; k < count; ++k) {
            // The source is only read, by the copy or by append, so the same segment can merge
            // into several frames.
            const Collected* from = stateOf(source[k])->collected;
            if (from == nullptr) continue;
            Collected*& into = stateOf(target[k])->collected;
            if (into == nullptr) {
                // A copy, so the target owns a Collected apart from the source's.
                into = new Collected(*from);
                continue;
            }
            // A non-null source always has its bound, since update sets it right after making the
            // Collected and a copy keeps it.
            if (const auto error = takeBound(*into, from->bound)) {
                duckdb_aggregate_function_set_error(info, error->c_str());
                return;
            }
            into->append(*from);
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, (std::string("similar_pairs: ") + exceptionText(e)).c_str());
    }
}

// The name as ld reads it: up to its first NUL (point 2).
std::string_view comparedText(std::string_view name) { return name.substr(0, name.find('\0')); }

// Returns negative, zero or positive; the BIGINT branch gives -1, 0 or 1, as the bool comparison
// converts to 1 or 0.
int compareIds(const Collected& collected, const NameRow& a, const NameRow& b, bool textIds) {
    if (textIds) return collected.id(a).compare(collected.id(b));
    return a.number < b.number ? -1 : a.number > b.number;
}

// One group's pairs: the rows in order of (id, name) and the join's pairs
// of their positions; the message when the join gave up.
struct GroupPairs {
    // order[i] is the index in rows of the i-th row in sorted order; the pairs' first and second
    // are positions i, not indexes in rows.
    std::vector<std::uint32_t> order;
    std::vector<RankedPair> pairs;
};

catalogue::Status pairsOf(const Collected& collected, const IdKind& kind, GroupPairs& out) {
    const bool textIds = kind.text;
    const std::vector<NameRow>& rows = collected.rows;
    // Fewer than two rows cannot pair; out stays empty and the group's list is empty.
    if (rows.size() < 2) return catalogue::kAccepted;
    // Positions and ranks are uint32_t, so the row count must fit below that type's maximum.
    if (rows.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        return std::string("similar_pairs: the group holds too many rows");
    }
    out.order.resize(rows.size());
    for (std::uint32_t i = 0; i < out.order.size(); ++i) out.order[i] = i;
    // The last key, the row's index, makes the comparison a strict order even for rows equal in
    // both id and name.
    std::sort(out.order.begin(), out.order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const int byId = compareIds(collected, rows[x], rows[y], textIds);
        if (byId != 0) return byId < 0;
        const int byName = collected.name(rows[x]).compare(collected.name(rows[y]));
        return byName != 0 ? byName < 0 : x < y;
    });
    std::vector<std::string_view> texts;
    std::vector<std::uint32_t> idRank(rows.size());
    texts.reserve(rows.size());
    for (std::size_t i = 0; i < out.order.size(); ++i) {
        // The join compares names cut at their first NUL; writeList still writes the whole name.
        texts.push_back(comparedText(collected.name(rows[out.order[i]])));
        // Each row's rank is the sorted position of the first row with its id: ids 5, 5, 7 give
        // ranks 0, 0, 2, so rows of equal ids reach the join with one rank.
        idRank[i] = i > 0 && compareIds(collected, rows[out.order[i]], rows[out.order[i - 1]], textIds) == 0
                        ? idRank[i - 1]
                        : static_cast<std::uint32_t>(i);
    }
    // The edit bound editBound makes of max_distance, or 0 when it gives none.
    const int k = similarity::editBound(static_cast<double>(collected.bound)).value_or(0);
    const DatabaseControls* controls = kind.controls.get();
    std::optional<ControlsStop> stop;
    // A stop exists only with controls; without them control.stop is null and the join runs to its
    // end.
    if (controls != nullptr) stop.emplace(*controls);
    JoinControl control;
    control.threads = joinThreads(controls);
    control.maxPairs = kMaxGroupPairs;
    control.stop = stop ? &*stop : nullptr;
    StopPoll poll(control.stop);
    // Keeps every pair the join gives and tells it to go on.
    const auto take = [&](const RankedPair& pair) {
        out.pairs.push_back(pair);
        return JoinOutcome::Complete;
    };
    switch (rankedPairsWithinDistance(texts, idRank, k, control, poll, take)) {
        case JoinOutcome::Complete: return catalogue::kAccepted;
        case JoinOutcome::Stopped: return std::string(kInterruptedMessage);
        // The bad_alloc reaches finalize's handler, which reports "similar_pairs: " and its text.
        case JoinOutcome::NoMemory: throw std::bad_alloc();
        case JoinOutcome::TooManyPairs:
            return "similar_pairs: more than " + std::to_string(kMaxGroupPairs) + " pairs within max_distance " +
                   std::to_string(k) + " in one group of " + std::to_string(rows.size()) +
                   " rows; group the rows by a block key (only rows of one group are compared), leave out empty "
                   "or repeated texts, or lower max_distance";
    }
    return catalogue::kAccepted;
}

// Appends one group's pairs to the list vector's child and makes row the
// list of them.
void writeList(duckdb_vector result, idx_t row, const Collected* collected, const GroupPairs& group, bool textIds) {
    // One list entry per result row, each an offset and length into the child vector that all rows
    // share.
    auto* entries = static_cast<duckdb_list_entry*>(duckdb_vector_get_data(result));
    // Earlier groups' pairs already fill the child up to base, so this group's pairs start there.
    const idx_t base = duckdb_list_vector_get_size(result);
    const idx_t count = group.pairs.size();
    // Set before the count check so a group without pairs still gets an empty list at base.
    entries[row] = {base, count};
    if (count == 0) return;
    // Reserved before the child and its members are fetched, so the writes below have room up to
    // base + count.
    if (duckdb_list_vector_reserve(result, base + count) == DuckDBError) throw std::bad_alloc();
    duckdb_vector pairs = duckdb_list_vector_get_child(result);
    duckdb_vector id1 = duckdb_struct_vector_get_child(pairs, 0);
    duckdb_vector text1 = duckdb_struct_vector_get_child(pairs, 1);
    duckdb_vector id2 = duckdb_struct_vector_get_child(pairs, 2);
    duckdb_vector text2 = duckdb_struct_vector_get_child(pairs, 3);
    auto* distances = static_cast<std::int64_t*>(duckdb_vector_get_data(duckdb_struct_vector_get_child(pairs, 4)));
    auto writeId = [&](duckdb_vector vector, idx_t at, const NameRow& source) {
        if (textIds) {
            const std::string_view id = collected->id(source);
            duckdb_vector_assign_string_element_len(vector, at, id.data(), id.size());
        } else {
            static_cast<std::int64_t*>(duckdb_vector_get_data(vector))[at] = source.number;
        }
    };
    for (idx_t p = 0; p < count; ++p) {
        const RankedPair& pair = group.pairs[p];
        // The pair's positions map through order back to rows.
        const NameRow& a = collected->rows[group.order[pair.first]];
        const NameRow& b = collected->rows[group.order[pair.second]];
        const idx_t at = base + p;
        const std::string_view nameA = collected->name(a);
        const std::string_view nameB = collected->name(b);
        writeId(id1, at, a);
        // The whole name goes out, bytes after a NUL included.
        duckdb_vector_assign_string_element_len(text1, at, nameA.data(), nameA.size());
        writeId(id2, at, b);
        duckdb_vector_assign_string_element_len(text2, at, nameB.data(), nameB.size());
        distances[at] = pair.distance;
    }
    // The size is set last, so the next group's base follows these pairs.
    duckdb_list_vector_set_size(result, base + count);
}

void finalize(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_vector result, idx_t count,
              idx_t offset) {
    const IdKind& kind = idKindOf(info);
    const bool textIds = kind.text;
    try {
        for (idx_t k = 0; k < count; ++k) {
            const Collected* collected = stateOf(source[k])->collected;
            GroupPairs group;
            if (collected != nullptr) {
                if (const auto error = pairsOf(*collected, kind, group)) {
                    duckdb_aggregate_function_set_error(info, error->c_str());
                    // The states are freed here on error; destroyStates nulls each pointer, so
                    // DuckDB's later destructor does nothing more.
                    destroyStates(source, count);  // as the catalogue's aggregate adapter
                    return;
                }
            }
            // A group whose Collected is null still gets an empty list.
            writeList(result, offset + k, collected, group, textIds);
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, (std::string("similar_pairs: ") + exceptionText(e)).c_str());
        destroyStates(source, count);
    }
}

void deleteIdKind(void* kind) { delete static_cast<IdKind*>(kind); }

}  // namespace

std::optional<std::string> registerSimilarPairs(duckdb_connection connection, const catalogue::FunctionEntry& entry,
                                                std::shared_ptr<const DatabaseControls> controls) {
    const std::string name(entry.name);
    duckdb_aggregate_function_set set = duckdb_create_aggregate_function_set(name.c_str());
    for (const std::string_view overload : entry.overloads) {
        // An overload starting with 'T' takes VARCHAR ids; any other takes BIGINT.
        const bool textIds = overload.front() == 'T';
        const LogicalType id(textIds ? DUCKDB_TYPE_VARCHAR : DUCKDB_TYPE_BIGINT);
        const LogicalType text(DUCKDB_TYPE_VARCHAR);
        const LogicalType bound(DUCKDB_TYPE_BIGINT);
        // The struct holds the id type twice, for id1 and id2, and BIGINT, the bound's type, for
        // distance.
        duckdb_logical_type members[] = {id.get(), text.get(), id.get(), text.get(), bound.get()};
        const char* memberNames[] = {"id1", "text1", "id2", "text2", "distance"};
        const LogicalType pair(duckdb_create_struct_type(members, memberNames, 5));
        const LogicalType list(duckdb_create_list_type(pair.get()));

        duckdb_aggregate_function function = duckdb_create_aggregate_function();
        duckdb_aggregate_function_set_name(function, name.c_str());
        duckdb_aggregate_function_add_parameter(function, id.get());
        duckdb_aggregate_function_add_parameter(function, text.get());
        duckdb_aggregate_function_add_parameter(function, bound.get());
        duckdb_aggregate_function_set_return_type(function, list.get());
        duckdb_aggregate_function_set_special_handling(function);  // NULL rows reach update (point 2)
        duckdb_aggregate_function_set_functions(function, stateSize, initState, update, combine, finalize);
        duckdb_aggregate_function_set_destructor(function, destroyStates);
        // Each overload gets its own IdKind, all sharing one controls pointer; DuckDB frees it
        // through deleteIdKind.
        duckdb_aggregate_function_set_extra_info(function, new IdKind{textIds, controls}, deleteIdKind);
        duckdb_add_aggregate_function_to_set(set, function);
        duckdb_destroy_aggregate_function(&function);
    }
    const duckdb_state state = duckdb_register_aggregate_function_set(connection, set);
    duckdb_destroy_aggregate_function_set(&set);
    // The set is destroyed before this check, whatever the result.
    if (state == DuckDBError) return "cannot register " + name;
    return std::nullopt;
}

}  // namespace ledgrix::duckdb_adapter
