/*
 * Finds, once per call site, the catalogue entry and SQL argument types of the PostgreSQL function
 * being called, and caches them in the FmgrInfo's fn_extra. The first call reads pg_proc through
 * the syscache, strips prefix and suffix from the SQL name, and finds the catalogue function by
 * what is left. Later calls return the cached binding.
 */
#include "postgres/function_binding.h"


namespace ledgrix::postgres_adapter {

const FunctionBinding& bindingOf(FunctionCallInfo fcinfo, std::string_view prefix, std::string_view suffix) {
    FmgrInfo* flinfo = fcinfo->flinfo;
    // Returning the cached binding means pg_proc is read only once for each FmgrInfo.
    if (flinfo->fn_extra != nullptr) return *static_cast<const FunctionBinding*>(flinfo->fn_extra);

    HeapTuple tuple = SearchSysCache1(PROCOID, ObjectIdGetDatum(flinfo->fn_oid));
    if (!HeapTupleIsValid(tuple)) elog(ERROR, "ledgrix: no function of OID %u", flinfo->fn_oid);
    const auto* proc = reinterpret_cast<Form_pg_proc>(GETSTRUCT(tuple));
    std::string_view name = NameStr(proc->proname);
    // The strict > keeps the middle non-empty. For example, "ledgrix_x_step" with "ledgrix_" and
    // "_step" gives "x". With both empty, any non-empty name is kept whole.
    if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
        name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    } else {
        name = {};
    }
    const catalogue::FunctionEntry* entry = name.empty() ? nullptr : catalogue::findFunction(name);
    const int count = proc->pronargs;
    // Up to kMaxArguments + 1 (9) arguments fit: the state plus 8.
    if (entry == nullptr || count > static_cast<int>(kMaxArguments) + 1) {
        // The tuple is released before raising, because elog(ERROR) does not return.
        ReleaseSysCache(tuple);
        elog(ERROR, "ledgrix: function %u is no function of the library", flinfo->fn_oid);
    }
    // The binding goes in fn_mcxt so it lasts as long as flinfo and its fn_extra pointer.
    auto* binding = static_cast<FunctionBinding*>(MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(FunctionBinding)));
    binding->entry = entry;
    binding->argumentCount = count;
    // Types are copied out before the release, because proc points into the cached tuple.
    for (int k = 0; k < count; ++k) binding->argumentTypes[k] = proc->proargtypes.values[k];
    ReleaseSysCache(tuple);
    flinfo->fn_extra = binding;
    return *binding;
}

}  // namespace ledgrix::postgres_adapter
