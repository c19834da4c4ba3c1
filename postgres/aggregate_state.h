// An aggregate's state on PostgreSQL: a catalogue record in memory a
// PostgreSQL memory context owns, ended by a reset callback of that
// context (aggregate_adapter.cpp).
#pragma once

#include "catalogue/catalogue.h"
#include "postgres/pg_headers.h"

namespace ledgrix::postgres_adapter {

struct AggregateState {
    MemoryContextCallback ending;
    const catalogue::FunctionEntry* entry;
    void* record;
};

// The aggregate's memory context; an error outside an aggregate call.
MemoryContext aggregateContext(FunctionCallInfo fcinfo);

// A state of an empty record in context, ended with the context.
AggregateState* newState(MemoryContext context, const catalogue::FunctionEntry* entry);

// The state argument k, or a new empty state in the aggregate's context
// when it is NULL.
AggregateState* stateArgument(FunctionCallInfo fcinfo, int k, const catalogue::FunctionEntry* entry);

}  // namespace ledgrix::postgres_adapter
