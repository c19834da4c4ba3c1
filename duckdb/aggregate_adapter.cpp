// Aggregates on DuckDB, mapped onto a catalogue record's routines:
//
//   state_size  24 bytes of header (the routines' address, a failure,
//               its birth),
//               then the record
//   init        the routines' init (the empty record)
//   update      addNumbers, a vector at a time, where the record has it and
//               every argument is a BIGINT or DOUBLE column (catalogue.h
//               point 10); else add, row by row, each row into its group's
//               state
//   combine     merge: DuckDB's per-thread states, and the segments it
//               builds a window frame's state from
//   finalize    result (the record is left as it is)
//   destroy     destroy (once: a finalize that fails ends its states
//               itself, as DuckDB then does not)
//
// DuckDB computes window frames by combining states, never by removing
// rows, so the records' remove routine is not used here.
//
// Errors of add and merge do not fail the statement where they happen (but
// see keepsErrors): the state keeps the message (its record is ended at once, so a failed state
// holds no memory of its rows), a merge passes it on, and the finalize of
// any group or frame that holds the state fails the statement with it.
// DuckDB builds a window's segment tree on several threads, each waiting
// for the others to finish a level; an error raised while building would
// leave the other threads waiting for ever. The finalize is past that
// point, so an error there ends the statement at once.
//
// Window frames with EXCLUDE: DuckDB evaluates a batch of frames as two
// parts, the rows left of the excluded ones into the frame states and the
// rows right of them into a second set of states, merges the second set
// into the first (the very callback before the finalize of the frame
// states, on the same thread), finalizes and destroys the frame states, and
// initializes the second set again for the next batch without destroying
// it. Those states would hold their records for ever. So the finalize ends
// them itself: each state carries its birth (the thread that initialized
// it and that thread's count of initializations), and when the combine
// just before a finalize merged, into exactly the states being finalized,
// states born later on the same thread (a window's own states of this
// batch, never the segment tree's nodes, which are older, nor one frame's
// state shared into the next, which is older too), those states are
// ended. A later destroy of an ended state does nothing.
//
// A stop (the database's controls, database_controls.h) is read by update
// once a call, by combine every kStopPoll merges and by finalize every row:
// DuckDB reads its own interrupt only between the window's tasks, which run
// for seconds over a large partition. Update and combine mark the states
// they were given as failed with DuckDB's word for it ("Interrupted!"),
// dropping their records, so that the remaining merges and adds of the
// statement pass over them; the finalize fails the statement with it.
//
// A result routine's text that means "too few rows to compute"
// (catalogue::meansTooFewRows) is NULL here, as DuckDB's own aggregates
// give for such a group or frame.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "duckdb/exception_text.h"
#include "duckdb/function_binding.h"

namespace ledgrix::duckdb_adapter {
namespace {

using catalogue::AggregateRoutines;
using catalogue::Status;

// The state: the routines, the message of a failed add or merge, then the
// record (recordAlign <= 8, checked at registration). A state is
//   live     routines set, failure null: the record holds the rows;
//   failed   routines set, failure set: the record is ended already;
//   ended    routines null (destroyed, or ended by a failed finalize).
struct StateHeader {
    const AggregateRoutines* routines;
    std::string* failure;
    std::uint64_t birth;  // see Births
};
static_assert(sizeof(StateHeader) == 24);

// Births of states: the initializing thread's tag in the high 24 bits, its
// count of initializations below.
class Births {
public:
    static std::uint64_t next() {
        thread_local Births births;
        return births.tag_ | (births.count_++ & kCountMask);
    }
    // Whether a was born after b on the same thread.
    static bool laterOnSameThread(std::uint64_t a, std::uint64_t b) {
        return (a & ~kCountMask) == (b & ~kCountMask) && (a & kCountMask) > (b & kCountMask);
    }

private:
    static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << 40) - 1;
    Births() : tag_((nextTag().fetch_add(1, std::memory_order_relaxed) + 1) << 40) {}
    static std::atomic<std::uint64_t>& nextTag() {
        static std::atomic<std::uint64_t> tags{0};
        return tags;
    }
    std::uint64_t tag_;
    std::uint64_t count_ = 0;
};

// The last combine on this thread, when no other callback of this adapter
// has run on the thread since: its sources and targets.
struct LastCombine {
    std::vector<duckdb_aggregate_state> sources;
    std::vector<duckdb_aggregate_state> targets;
    bool pending = false;
};
LastCombine& lastCombine() {
    thread_local LastCombine last;
    return last;
}
void forgetLastCombine() { lastCombine().pending = false; }

const FunctionBinding& bindingOf(duckdb_function_info info) {
    return *static_cast<const FunctionBinding*>(duckdb_aggregate_function_get_extra_info(info));
}

StateHeader* headerOf(duckdb_aggregate_state state) { return reinterpret_cast<StateHeader*>(state); }
void* recordOf(duckdb_aggregate_state state) { return headerOf(state) + 1; }

idx_t stateSize(duckdb_function_info info) {
    return sizeof(StateHeader) + bindingOf(info).entry->aggregate->recordSize;
}

void initState(duckdb_function_info info, duckdb_aggregate_state state) {
    const AggregateRoutines* routines = bindingOf(info).entry->aggregate;
    forgetLastCombine();
    headerOf(state)->routines = routines;
    headerOf(state)->failure = nullptr;
    headerOf(state)->birth = Births::next();
    routines->init(recordOf(state));
}

// The message of an exception a routine threw; an allocation that failed
// reads as such rather than as the library's class name, and an exception
// of DuckDB's own (a C API call that failed inside a routine) as DuckDB
// words it.
std::string whatOf(const std::exception& e) { return exceptionText(e); }

constexpr char kInterrupted[] = "Interrupted!";
constexpr idx_t kStopPoll = 64;

// Ends a live state's record and keeps message in its place.
void failState(duckdb_aggregate_state state, const std::string& message) {
    StateHeader* header = headerOf(state);
    if (header->failure != nullptr) return;  // the first failure stands
    header->failure = new std::string(message);
    header->routines->destroy(recordOf(state));
}

// Ends every state not ended yet.
void endStates(duckdb_aggregate_state* states, idx_t count) {
    for (idx_t k = 0; k < count; ++k) {
        StateHeader* header = headerOf(states[k]);
        if (header->routines == nullptr) continue;
        if (header->failure != nullptr) {
            delete header->failure;
            header->failure = nullptr;
        } else {
            header->routines->destroy(recordOf(states[k]));
        }
        header->routines = nullptr;
    }
}

// DuckDB's destroy.
void destroyStates(duckdb_aggregate_state* states, idx_t count) {
    forgetLastCombine();
    endStates(states, count);
}

// Ends the states that the combine just before this finalize merged into
// the finalized states and that were born after them on this thread: the
// second part of a window frame with EXCLUDE, which DuckDB never destroys.
void endExcludedParts(const duckdb_aggregate_state* finalized, idx_t count) {
    LastCombine& last = lastCombine();
    if (!last.pending) return;
    last.pending = false;
    if (last.targets.size() != count || !std::equal(last.targets.begin(), last.targets.end(), finalized)) return;
    for (idx_t k = 0; k < count; ++k) {
        duckdb_aggregate_state source = last.sources[k];
        if (source == finalized[k] || headerOf(source)->routines == nullptr) continue;
        if (Births::laterOnSameThread(headerOf(source)->birth, headerOf(finalized[k])->birth)) endStates(&source, 1);
    }
}

// Whether an add's error in this update is kept in its state (rather than
// failing the statement at once): when the rows go to one state (a segment
// tree's node being built, or a whole table's group) or to states laid out
// one after another (a batch of window frames). Rows of many groups of a
// hash table (laid out with their keys between them) fail at once: DuckDB
// ends every group's state after an update fails, but not after a finalize
// fails, so a kept error would leave the other groups undestroyed.
bool keepsErrors(const duckdb_aggregate_state* states, idx_t count, idx_t stateSize) {
    const auto address = [&](idx_t k) { return reinterpret_cast<std::uintptr_t>(states[k]); };
    std::uintptr_t lowest = address(0);
    for (idx_t k = 1; k < count; ++k) lowest = std::min(lowest, address(k));
    for (idx_t k = 0; k < count; ++k) {
        if ((address(k) - lowest) % stateSize != 0) return false;
    }
    return true;
}

// The vector of rows as number columns; false when an argument is TEXT.
bool numberColumns(const FunctionBinding& binding, duckdb_data_chunk input,
                   std::array<catalogue::NumberColumn, kMaxArguments>& columns) {
    for (std::size_t k = 0; k < binding.arguments.size(); ++k) {
        duckdb_vector vector = duckdb_data_chunk_get_vector(input, k);
        catalogue::NumberColumn& column = columns[k];
        column.validity = duckdb_vector_get_validity(vector);
        switch (binding.arguments[k]) {
            case ColumnType::Integer: column.integers = static_cast<const std::int64_t*>(duckdb_vector_get_data(vector)); break;
            case ColumnType::Real: column.reals = static_cast<const double*>(duckdb_vector_get_data(vector)); break;
            case ColumnType::Text: return false;
        }
    }
    return true;
}

// Point 10 of catalogue.h: the vector's rows in one call, into one record
// when every row goes to the same state (an ungrouped aggregate), else in
// blocks of a record a row.
catalogue::Status addVector(const FunctionBinding& binding, const std::array<catalogue::NumberColumn, kMaxArguments>& columns,
                            idx_t rows, duckdb_aggregate_state* states) {
    const auto addNumbers = binding.entry->aggregate->addNumbers;
    if (rows == 0) return catalogue::kAccepted;
    const bool single = std::all_of(states, states + rows, [&](duckdb_aggregate_state s) { return s == states[0]; });
    if (single) {
        void* record = recordOf(states[0]);
        return addNumbers(&record, 1, columns.data(), rows);
    }
    constexpr idx_t kBlock = 2048;
    std::array<void*, kBlock> records;
    std::array<catalogue::NumberColumn, kMaxArguments> block;
    for (idx_t first = 0; first < rows; first += kBlock) {
        const idx_t count = std::min(kBlock, rows - first);
        for (idx_t r = 0; r < count; ++r) records[r] = recordOf(states[first + r]);
        for (std::size_t k = 0; k < binding.arguments.size(); ++k) {
            // A block past the first starts on a whole validity word (kBlock
            // is a multiple of 64).
            block[k] = columns[k];
            if (block[k].reals != nullptr) block[k].reals += first;
            if (block[k].integers != nullptr) block[k].integers += first;
            if (block[k].validity != nullptr) block[k].validity += first / 64;
        }
        if (auto error = addNumbers(records.data(), count, block.data(), count)) return error;
    }
    return catalogue::kAccepted;
}

void update(duckdb_function_info info, duckdb_data_chunk input, duckdb_aggregate_state* states) {
    forgetLastCombine();
    const FunctionBinding& binding = bindingOf(info);
    try {
        // The vector path adds to every state it is given, so it is taken only
        // when none of them holds a failure (whose record is ended already);
        // the records with it add numbers without an error of their own.
        const idx_t size = duckdb_data_chunk_get_size(input);
        if (size > 0 && binding.stopRequested()) {
            if (!keepsErrors(states, size, stateSize(info))) {
                duckdb_aggregate_function_set_error(info, binding.message(kInterrupted).c_str());
                return;
            }
            for (idx_t r = 0; r < size; ++r) failState(states[r], binding.message(kInterrupted));
            return;
        }
        const bool noneFailed = std::none_of(states, states + size, [](duckdb_aggregate_state s) {
            return headerOf(s)->failure != nullptr;
        });
        std::array<catalogue::NumberColumn, kMaxArguments> columns{};
        if (binding.entry->aggregate->addNumbers != nullptr && noneFailed && numberColumns(binding, input, columns)) {
            if (const auto error = addVector(binding, columns, size, states)) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
            }
            return;
        }
        ChunkRows rows(binding, input);
        const auto add = binding.entry->aggregate->add;
        std::optional<bool> keep;  // keepsErrors, once an error comes
        for (idx_t r = 0; r < rows.size(); ++r) {
            if (headerOf(states[r])->failure != nullptr) continue;
            Status error;
            try {
                error = add(recordOf(states[r]), rows.row(r));
            } catch (const std::exception& e) {
                error = whatOf(e);
            }
            if (!error) continue;
            if (!keep) keep = keepsErrors(states, rows.size(), stateSize(info));
            if (!*keep) {
                duckdb_aggregate_function_set_error(info, binding.message(*error).c_str());
                return;
            }
            failState(states[r], binding.message(*error));
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
    }
}

void combine(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_aggregate_state* target,
             idx_t count) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        LastCombine& last = lastCombine();
        last.pending = false;
        last.sources.assign(source, source + count);
        last.targets.assign(target, target + count);
        last.pending = true;
        const auto merge = binding.entry->aggregate->merge;
        bool stopped = false;
        for (idx_t k = 0; k < count; ++k) {
            if (!stopped && k % kStopPoll == 0) stopped = binding.stopRequested();
            if (stopped) {
                failState(target[k], binding.message(kInterrupted));
                continue;
            }
            if (headerOf(target[k])->failure != nullptr) continue;
            try {
                if (const std::string* failure = headerOf(source[k])->failure) {
                    failState(target[k], *failure);
                } else if (const auto error = merge(recordOf(target[k]), recordOf(source[k]))) {
                    failState(target[k], binding.message(*error));
                }
            } catch (const std::exception& e) {
                failState(target[k], binding.message(whatOf(e)));
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
    }
}

void finalize(duckdb_function_info info, duckdb_aggregate_state* source, duckdb_vector result, idx_t count,
              idx_t offset) {
    const FunctionBinding& binding = bindingOf(info);
    try {
        endExcludedParts(source, count);
        ResultWriter writer(result, binding.entry->result);
        const catalogue::FunctionEntry& entry = *binding.entry;
        for (idx_t k = 0; k < count; ++k) {
            Status error;
            if (const std::string* failure = headerOf(source[k])->failure) {
                error = *failure;
            } else if (binding.stopRequested()) {
                error = binding.message(kInterrupted);
            } else {
                catalogue::Outcome outcome = entry.aggregate->result(recordOf(source[k]));
                if (outcome.kind == catalogue::ValueKind::Text && entry.result != catalogue::ResultType::Text &&
                    catalogue::meansTooFewRows(entry, outcome.text)) {
                    outcome = catalogue::Outcome::null();
                }
                error = writer.write(offset + k, outcome);
                if (error) *error = binding.message(*error);
            }
            if (error) {
                duckdb_aggregate_function_set_error(info, error->c_str());
                // DuckDB does not destroy the states of a finalize that
                // failed; the statement ends here, so they are ended now.
                endStates(source, count);
                return;
            }
        }
    } catch (const std::exception& e) {
        duckdb_aggregate_function_set_error(info, binding.message(whatOf(e)).c_str());
        endStates(source, count);
    }
}

}  // namespace

void setAggregateRoutines(duckdb_aggregate_function function) {
    setAggregateRoutines(function, update, finalize);
}

void setAggregateRoutines(duckdb_aggregate_function function, duckdb_aggregate_update_t rows,
                          duckdb_aggregate_finalize_t report) {
    duckdb_aggregate_function_set_functions(function, stateSize, initState, rows != nullptr ? rows : update, combine,
                                            report);
    duckdb_aggregate_function_set_destructor(function, destroyStates);
}

void* aggregateRecordOf(duckdb_aggregate_state state) { return recordOf(state); }

void endAggregateStates(duckdb_aggregate_state* states, idx_t count) { destroyStates(states, count); }

}  // namespace ledgrix::duckdb_adapter
