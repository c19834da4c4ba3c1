// The aggregates whose partial state is portable (core/common/state_bytes.h),
// and their states written and read with the function's name in the header:
// the same bytes on every engine and machine, so a state made anywhere
// merges anywhere.
//
//  1. stateBytesOf names the routines of an aggregate whose record has a
//     portable form; null for the others (their states stay in the engine
//     that made them).
//  2. readState fills a record made by the entry's init; a state that is
//     not a whole state of this function is an error whose message names
//     the function as its other messages do ("sigma: ...",
//     "benford_mad(): ..."), and the record is then only fit to be ended.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "catalogue/catalogue.h"

namespace ledgrix {
class ByteWriter;
class ByteReader;
}  // namespace ledgrix

namespace ledgrix::catalogue {

struct StateBytesRoutines {
    void (*write)(const void* record, ByteWriter& out);
    bool (*read)(void* record, ByteReader& in);  // false: the body is no record's
};

const StateBytesRoutines* stateBytesOf(const FunctionEntry& entry);

std::string writeState(const FunctionEntry& entry, const void* record);
Status readState(const FunctionEntry& entry, void* record, std::span<const std::uint8_t> state);

}  // namespace ledgrix::catalogue
