// An aggregate's record made and ended in a scope, for the adapters that
// read a state into a record of their own, or report the empty record of a
// group that saw no row.
#pragma once

#include <cstdint>
#include <memory>

#include "catalogue/catalogue.h"

namespace ledgrix::catalogue {

class ScopedRecord {
public:
    explicit ScopedRecord(const AggregateRoutines& routines)
        : routines_(routines), memory_(new std::uint64_t[(routines.recordSize + 7) / 8 + 1]) {
        routines_.init(memory_.get());
    }
    ~ScopedRecord() { routines_.destroy(memory_.get()); }
    ScopedRecord(const ScopedRecord&) = delete;
    ScopedRecord& operator=(const ScopedRecord&) = delete;
    void* get() const { return memory_.get(); }

private:
    const AggregateRoutines& routines_;
    std::unique_ptr<std::uint64_t[]> memory_;
};

}  // namespace ledgrix::catalogue
