#include "engine/sqlite_func.h"
#include "engine/native_func.h"

namespace ledgrix {

int createFunction(sqlite3* database, const ScalarFunctionEntry& entry) {
    if (entry.argumentCount > kMaxArguments) return SQLITE_MISUSE;
    int flags = SQLITE_UTF8;
    if (entry.determinism == Determinism::Deterministic) flags |= SQLITE_DETERMINISTIC;
    if (entry.schemaUse == SchemaUse::Innocuous) flags |= SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(database, entry.name, entry.argumentCount, flags, nullptr,
                                      entry.function, nullptr, nullptr, nullptr);
}

int createAggregate(sqlite3* database, const AggregateFunctionEntry& entry) {
    if (entry.argumentCount > kMaxArguments) return SQLITE_MISUSE;
    // Aggregates see every row of their group; none depends on anything but
    // its arguments, so the engine may treat them as deterministic, and a
    // stored schema may call them (sqlite_func.h, point 8).
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (entry.value != nullptr && entry.inverse != nullptr) {
        return sqlite3_create_window_function(database, entry.name, entry.argumentCount, kFlags,
                                              nullptr, entry.step, entry.finalize, entry.value,
                                              entry.inverse, nullptr);
    }
    return sqlite3_create_function_v2(database, entry.name, entry.argumentCount, kFlags, nullptr,
                                      nullptr, entry.step, entry.finalize, nullptr);
}

int createNativeFunction(sqlite3* database, const NativeFunctionEntry& entry) {
    // None has an effect beyond its call (sqlite_func.h, point 8).
    int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS;
    if (entry.determinism == Determinism::Deterministic) flags |= SQLITE_DETERMINISTIC;
    // The entry's name is the function's user data (nativeFunctionName).
    void* name = const_cast<char*>(entry.name);
    if (entry.function != nullptr) {
        return sqlite3_create_function_v2(database, entry.name, entry.argumentCount, flags, name,
                                          entry.function, nullptr, nullptr, nullptr);
    }
    if (entry.value != nullptr && entry.inverse != nullptr) {
        return sqlite3_create_window_function(database, entry.name, entry.argumentCount, flags,
                                              name, entry.step, entry.finalize, entry.value,
                                              entry.inverse, nullptr);
    }
    return sqlite3_create_function_v2(database, entry.name, entry.argumentCount, flags, name,
                                      nullptr, entry.step, entry.finalize, nullptr);
}

}  // namespace ledgrix
