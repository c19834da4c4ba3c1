/*
 * Registers catalogue functions with SQLite. Each scalar or aggregate entry becomes one SQLite
 * function per distinct argument count among its overloads, and an aggregate with portable state
 * bytes can also get f_state, f_merge and f_final. Every registration carries a heap Binding;
 * SQLite hands it back as user data on each call. Calls turn SQLite values into catalogue Values,
 * run the entry's routines inside guarded, and map the Outcome back through setResult. An
 * aggregate record lives in SQLite's aggregate context behind an 8-byte RecordSlot flag that tells
 * whether init has run. The final callbacks use that flag, destroying a record only when it is set
 * and clearing it afterwards.
 */
#include "engine/catalogue_functions.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "catalogue/state_bytes.h"
#include "catalogue/scoped_record.h"

namespace ledgrix {
namespace {

using catalogue::AggregateRoutines;
using catalogue::Arguments;
using catalogue::FunctionEntry;
using catalogue::Kind;
using catalogue::Outcome;
using catalogue::ResultType;
using catalogue::Value;
using catalogue::ValueKind;

// The most arguments an overload may have. Registration refuses longer overloads, and
// CallArguments and the Binding's positions are sized by this number.
constexpr std::size_t kMaxArguments = 8;

// How an argument position reads SQLite's values (point 2).
struct PositionReading {
    // Set when some overload of this argument count has T at this position.
    bool text = false;
    // Set when some overload has any other letter at this position. Both flags are set when
    // overloads differ there.
    bool number = false;
};

// What one registered SQLite function knows: its entry and how it reads
// each argument. SQLite owns it and deletes it with the function.
struct Binding {
    const FunctionEntry* entry;
    int count;
    std::array<PositionReading, kMaxArguments> positions{};

    std::string message(std::string_view what) const { return entry->message(what); }
};

void deleteBinding(void* binding) { delete static_cast<Binding*>(binding); }

const Binding& bindingOf(sqlite3_context* context) { return *static_cast<const Binding*>(sqlite3_user_data(context)); }

Value textValue(sqlite3_value* value) {
    // The text is fetched before the byte count, so the count is that of the UTF-8 text. A null
    // pointer reads as an empty text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (text == nullptr) return Value::ofText({});
    return Value::ofText({text, static_cast<std::size_t>(sqlite3_value_bytes(value))});
}

Value numberOrText(sqlite3_value* value, int type) {
    switch (type) {
        case SQLITE_INTEGER: return Value::ofInteger(sqlite3_value_int64(value));
        case SQLITE_FLOAT: return Value::ofReal(sqlite3_value_double(value));
        default: return textValue(value);
    }
}

// One argument by point 2.
Value argumentOf(sqlite3_value* value, PositionReading reading) {
    // A text-only position takes the value's text whatever its class. A number-only position turns
    // the text '42' into INTEGER 42, while non-numeric text stays text. A position read both ways
    // keeps each value's own class.
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return Value::null();
    if (!reading.number) return textValue(value);
    if (type == SQLITE_TEXT && !reading.text) return numberOrText(value, sqlite3_value_numeric_type(value));
    return numberOrText(value, type);
}

// A call's arguments as catalogue values, valid for the call. Only the
// call's own arguments are made: an aggregate's step runs once a row, and
// setting up all kMaxArguments values each time would cost more than
// reading the row.
class CallArguments {
public:
    // Values are placement-constructed in raw storage so that only argc of them are built. argc
    // cannot exceed kMaxArguments, because registration refuses longer overloads.
    CallArguments(const Binding& binding, int argc, sqlite3_value** argv)
        : count_(static_cast<std::size_t>(argc)) {
        for (std::size_t k = 0; k < count_; ++k) {
            new (slots_ + k * sizeof(Value)) Value(argumentOf(argv[k], binding.positions[k]));
        }
    }
    // std::launder gives a usable pointer to the Values placed in the byte buffer.
    Arguments row() const { return {std::launder(reinterpret_cast<const Value*>(slots_)), count_}; }

private:
    // Nothing ever destroys the placed Values, so Value must stay trivially destructible.
    static_assert(std::is_trivially_destructible_v<Value>);
    alignas(Value) unsigned char slots_[kMaxArguments * sizeof(Value)];
    std::size_t count_;
};

void fail(sqlite3_context* context, const Binding& binding, std::string_view what) {
    const std::string message = binding.message(what);
    // The SQLite error call copies the message, so the local string may go when fail returns.
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

// Sets the outcome as the function's value (point 3).
void setResult(sqlite3_context* context, const Binding& binding, const Outcome& outcome) {
    // Each case that fits returns. A mismatch breaks to the generic failure at the end, for
    // example a Real outcome of an Integer function.
    if (outcome.error) return fail(context, binding, *outcome.error);
    const ResultType type = binding.entry->result;
    switch (outcome.kind) {
        case ValueKind::Null: return sqlite3_result_null(context);
        case ValueKind::Integer:
            if (type == ResultType::Integer) return sqlite3_result_int64(context, outcome.integer);
            if (type == ResultType::Real) return sqlite3_result_double(context, static_cast<double>(outcome.integer));
            break;
        case ValueKind::Real:
            if (type != ResultType::Real) break;
            if (std::isnan(outcome.real)) return sqlite3_result_null(context);
            return sqlite3_result_double(context, outcome.real);
        case ValueKind::Text:
            if (type == ResultType::Text) {
                // SQLITE_TRANSIENT makes SQLite copy the text before the outcome goes.
                return sqlite3_result_text64(context, outcome.text.data(), outcome.text.size(), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
            }
            // A text where a number belongs is the message it carries:
            // the value itself in the classic wording, else an error.
            if (binding.entry->wording == catalogue::Wording::Classic) {
                return sqlite3_result_text64(context, outcome.text.data(), outcome.text.size(), SQLITE_TRANSIENT,
                                             SQLITE_UTF8);
            }
            return fail(context, binding, outcome.text);
    }
    fail(context, binding, "a result of the wrong type");
}

// Runs body, turning what it throws into the call's error (point 3).
template <typename Body>
void guarded(sqlite3_context* context, const Binding& binding, Body&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception& e) {
        fail(context, binding, e.what());
    }
}

void runScalar(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const Binding& binding = bindingOf(context);
    guarded(context, binding, [&] {
        const CallArguments arguments(binding, argc, argv);
        setResult(context, binding, binding.entry->scalar(arguments.row()));
    });
}

// ---- aggregates (point 4) -----------------------------------------------

struct RecordSlot {
    std::uint64_t made;  // 0 in SQLite's zero-filled context until init ran
};
// The record is placed right after the 8-byte slot. For that reason records that need more than
// 8-byte alignment are refused at registration.
static_assert(sizeof(RecordSlot) == 8);

void* recordIn(RecordSlot* slot) { return slot + 1; }

// The group's record, made on first use; null when SQLite is out of memory.
void* groupRecord(sqlite3_context* context, const AggregateRoutines& routines) {
    // On the group's first call SQLite allocates a zero-filled block of this size; later calls
    // return the same block. The made flag, not the allocation, tells whether init has run.
    auto* slot = static_cast<RecordSlot*>(
        sqlite3_aggregate_context(context, static_cast<int>(sizeof(RecordSlot) + routines.recordSize)));
    if (slot == nullptr) return nullptr;
    if (slot->made == 0) {
        routines.init(recordIn(slot));
        slot->made = 1;
    }
    return recordIn(slot);
}

// The group's record if a row made one; null otherwise.
RecordSlot* existingSlot(sqlite3_context* context) {
    // A size of 0 asks for the block without allocating one, so a group that saw no row gets null
    // here.
    auto* slot = static_cast<RecordSlot*>(sqlite3_aggregate_context(context, 0));
    return slot != nullptr && slot->made != 0 ? slot : nullptr;
}

// With Adding set this is the step; otherwise it is the window inverse, which calls remove. The
// record is made, if needed, before the arguments are read.
template <bool Adding>
void changeRow(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const Binding& binding = bindingOf(context);
    const AggregateRoutines& routines = *binding.entry->aggregate;
    guarded(context, binding, [&] {
        void* record = groupRecord(context, routines);
        // Out of memory is reported and the row is not applied.
        if (record == nullptr) return sqlite3_result_error_nomem(context);
        const CallArguments arguments(binding, argc, argv);
        const auto error = Adding ? routines.add(record, arguments.row()) : routines.remove(record, arguments.row());
        if (error) fail(context, binding, *error);
    });
}

// The report of a group that saw no row: an empty record made for it.
Outcome emptyReport(const AggregateRoutines& routines) {
    struct Ended {
        const AggregateRoutines& routines;
        void* record;
        ~Ended() { routines.destroy(record); }
    };
    // The storage is counted in 8-byte words, rounded up, plus one spare word. recordSize 20 gives
    // (20+7)/8 = 3, plus 1, so 4 words or 32 bytes. uint64 words give the 8-byte alignment that
    // registration allows.
    const std::unique_ptr<std::uint64_t[]> memory(new std::uint64_t[(routines.recordSize + 7) / 8 + 1]);
    routines.init(memory.get());
    // Ended destroys the record after result has made the outcome, and also when result throws. If
    // init throws, only the memory is freed.
    const Ended ended{routines, memory.get()};
    return routines.result(memory.get());
}

template <bool Final>
void report(sqlite3_context* context) {
    const Binding& binding = bindingOf(context);
    const AggregateRoutines& routines = *binding.entry->aggregate;
    RecordSlot* slot = existingSlot(context);
    guarded(context, binding, [&] {
        // A group with no row reports the result of a fresh empty record and allocates no
        // aggregate context.
        setResult(context, binding, slot != nullptr ? routines.result(recordIn(slot)) : emptyReport(routines));
    });
    if (Final && slot != nullptr) {
        routines.destroy(recordIn(slot));
        slot->made = 0;
    }
}

// How each position reads its values among the overloads of `count`
// arguments (point 2).
Binding bindingFor(const FunctionEntry& entry, std::size_t count) {
    Binding binding{&entry, static_cast<int>(count), {}};
    for (const std::string_view overload : entry.overloads) {
        if (overload.size() != count) continue;
        for (std::size_t k = 0; k < count; ++k) {
            (overload[k] == 'T' ? binding.positions[k].text : binding.positions[k].number) = true;
        }
    }
    return binding;
}

// Point 1, by the entry's effects (catalogue.h point 5).
int flagsOf(const FunctionEntry& entry) {
    // Only a pure entry is marked deterministic. An entry that reads the clock stays innocuous,
    // and a shared-state entry gets neither flag.
    switch (entry.effects) {
        case catalogue::Effects::Pure: return SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        case catalogue::Effects::ReadsClock: return SQLITE_UTF8 | SQLITE_INNOCUOUS;
        case catalogue::Effects::SharedState: return SQLITE_UTF8;
    }
    return SQLITE_UTF8;
}

int createForCount(sqlite3* database, const FunctionEntry& entry, std::size_t count) {
    const int kFlags = flagsOf(entry);
    const std::string name(entry.name);
    // From here SQLite owns the Binding.
    auto* binding = new Binding(bindingFor(entry, count));
    const int argc = static_cast<int>(count);
    // SQLite calls deleteBinding also when the registration fails.
    if (entry.kind == Kind::Scalar) {
        return sqlite3_create_function_v2(database, name.c_str(), argc, kFlags, binding, runScalar, nullptr,
                                          nullptr, deleteBinding);
    }
    // An aggregate registers as a window function. The step adds a row, final reports and
    // destroys, value reports and keeps the record, and inverse removes a row.
    return sqlite3_create_window_function(database, name.c_str(), argc, kFlags, binding, changeRow<true>,
                                          report<true>, report<false>, changeRow<false>, deleteBinding);
}

}  // namespace

int createCatalogueFunction(sqlite3* database, const FunctionEntry& entry) {
    if (entry.kind == Kind::Table) return SQLITE_MISUSE;
    // The aggregate routines are dereferenced only for Aggregate entries. The check matches
    // RecordSlot's 8-byte placement.
    if (entry.kind == Kind::Aggregate && entry.aggregate->recordAlign > alignof(RecordSlot)) return SQLITE_MISUSE;
    // Indexed by argument count, 0 to kMaxArguments. Overloads sharing a count, such as "NN" and
    // "TT", register once, with the merged Binding from bindingFor.
    std::array<bool, kMaxArguments + 1> registered{};
    for (const std::string_view overload : entry.overloads) {
        // The length is checked before it indexes registered.
        if (overload.size() > kMaxArguments) return SQLITE_MISUSE;
        if (registered[overload.size()]) continue;
        registered[overload.size()] = true;
        // The first failure stops registration; counts already registered stay registered.
        if (const int rc = createForCount(database, entry, overload.size()); rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

}  // namespace ledgrix

// ---- portable states (point 5) --------------------------------------------

namespace ledgrix {
namespace {

using catalogue::ScopedRecord;

std::span<const std::uint8_t> blobOf(sqlite3_value* value) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    // A null blob pointer, as a zero-length BLOB may give, is taken as size 0.
    return {bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// Fails the call with a message that is whole already (it names the
// function, catalogue/state_bytes.h point 2).
void failWhole(sqlite3_context* context, const std::string& message) {
    // Unlike fail, this adds no prefix to the message.
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

// f_state and f_merge: the group's record as its portable bytes.
template <bool Final>
void stateReport(sqlite3_context* context) {
    // This has the same shape as report, but the result is the record's portable bytes. A group
    // with no row gives the bytes of a fresh empty record. It also serves as f_merge's final.
    const Binding& binding = bindingOf(context);
    const AggregateRoutines& routines = *binding.entry->aggregate;
    RecordSlot* slot = existingSlot(context);
    guarded(context, binding, [&] {
        std::string bytes;
        if (slot != nullptr) {
            bytes = catalogue::writeState(*binding.entry, recordIn(slot));
        } else {
            const ScopedRecord empty(routines);
            bytes = catalogue::writeState(*binding.entry, empty.get());
        }
        // SQLITE_TRANSIENT copies the bytes before the string goes.
        sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    });
    if (Final && slot != nullptr) {
        routines.destroy(recordIn(slot));
        slot->made = 0;
    }
}

// f_merge: one row's state merged into the group's record; NULL merges as
// nothing.
void mergeStep(sqlite3_context* context, int, sqlite3_value** argv) {
    const Binding& binding = bindingOf(context);
    const AggregateRoutines& routines = *binding.entry->aggregate;
    guarded(context, binding, [&] {
        // The record is made before the NULL check. A group of NULLs only therefore writes an
        // initialised record rather than taking the no-row path; both start from init.
        void* record = groupRecord(context, routines);
        if (record == nullptr) return sqlite3_result_error_nomem(context);
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
        // Each row's bytes are read into their own temporary record, which is then merged into the
        // group's. readState's message already names the function, while merge's error gets fail's
        // prefix.
        const ScopedRecord state(routines);
        if (const auto error = catalogue::readState(*binding.entry, state.get(), blobOf(argv[0]))) {
            return failWhole(context, *error);
        }
        if (const auto error = routines.merge(record, state.get())) fail(context, binding, *error);
    });
}

// f_final: what f gives over the rows behind a state.
void stateResult(sqlite3_context* context, int, sqlite3_value** argv) {
    const Binding& binding = bindingOf(context);
    const AggregateRoutines& routines = *binding.entry->aggregate;
    // A NULL state answers NULL before any record is made.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    guarded(context, binding, [&] {
        const ScopedRecord state(routines);
        if (const auto error = catalogue::readState(*binding.entry, state.get(), blobOf(argv[0]))) {
            return failWhole(context, *error);
        }
        setResult(context, binding, routines.result(state.get()));
    });
}

}  // namespace

int createStateFunctions(sqlite3* database, const FunctionEntry& entry) {
    // Only aggregate entries with a state-bytes description get these functions. The alignment
    // check matches that of createCatalogueFunction.
    if (entry.kind != Kind::Aggregate || catalogue::stateBytesOf(entry) == nullptr) return SQLITE_MISUSE;
    if (entry.aggregate->recordAlign > alignof(RecordSlot)) return SQLITE_MISUSE;
    // All three functions are registered deterministic and innocuous, whatever the entry's effects
    // are.
    const int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const std::string name(entry.name);
    std::array<bool, kMaxArguments + 1> registered{};
    for (const std::string_view overload : entry.overloads) {
        if (overload.size() > kMaxArguments) return SQLITE_MISUSE;
        if (registered[overload.size()]) continue;
        registered[overload.size()] = true;
        // f_state repeats the aggregate's own registration for each argument count, with its final
        // and value callbacks giving bytes.
        const int rc = sqlite3_create_window_function(
            database, (name + "_state").c_str(), static_cast<int>(overload.size()), kFlags,
            new Binding(bindingFor(entry, overload.size())), changeRow<true>, stateReport<true>, stateReport<false>,
            changeRow<false>, deleteBinding);
        if (rc != SQLITE_OK) return rc;
    }
    // f_merge takes one BLOB and is an ordinary aggregate, with no value or inverse callback.
    // mergeStep reads its argument itself, so the Binding's reading flags stay unset.
    if (const int rc = sqlite3_create_function_v2(database, (name + "_merge").c_str(), 1, kFlags,
                                                  new Binding{&entry, 1, {}}, nullptr, mergeStep, stateReport<true>,
                                                  deleteBinding);
        rc != SQLITE_OK) {
        return rc;
    }
    // f_final is a scalar of one BLOB.
    return sqlite3_create_function_v2(database, (name + "_final").c_str(), 1, kFlags, new Binding{&entry, 1, {}},
                                      stateResult, nullptr, nullptr, deleteBinding);
}

}  // namespace ledgrix
