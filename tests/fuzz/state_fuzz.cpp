// Portable states from any bytes (catalogue/state_bytes.h): the first byte
// picks an aggregate with a portable state, the rest is read as its state.
// A first byte below 0x80 picks the aggregate the state's header names, when
// it names one, so a seed keeps its function as aggregates are added; any
// other first byte picks by its index (and so reads foreign states too).
// Reading must refuse or succeed without a crash; a state read must report,
// write back to bytes that read again into the same bytes, and merge with
// itself (as f_merge does with two states) and report again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/state_bytes.h"

namespace {

using ledgrix::catalogue::FunctionEntry;

std::vector<const FunctionEntry*> portableEntries() {
    std::vector<const FunctionEntry*> entries;
    for (const FunctionEntry& entry : ledgrix::catalogue::functionCatalogue()) {
        if (entry.kind == ledgrix::catalogue::Kind::Aggregate && ledgrix::catalogue::stateBytesOf(entry) != nullptr) {
            entries.push_back(&entry);
        }
    }
    return entries;
}

class Record {
public:
    explicit Record(const FunctionEntry& entry)
        : entry_(entry), memory_(new std::uint64_t[entry.aggregate->recordSize / 8 + 2]) {
        entry_.aggregate->init(memory_.get());
    }
    ~Record() { entry_.aggregate->destroy(memory_.get()); }
    void* get() { return memory_.get(); }

private:
    const FunctionEntry& entry_;
    std::unique_ptr<std::uint64_t[]> memory_;
};

const FunctionEntry& pick(const std::vector<const FunctionEntry*>& entries, const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kNameAt = 1 + 4 + 1 + 1;  // first byte, magic, version, the name's length
    if (data[0] < 0x80 && size > kNameAt && data[kNameAt - 1] <= size - kNameAt) {
        const std::string_view named(reinterpret_cast<const char*>(data + kNameAt), data[kNameAt - 1]);
        for (const FunctionEntry* entry : entries) {
            if (entry->name == named) return *entry;
        }
    }
    return *entries[data[0] % entries.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<const FunctionEntry*> entries = portableEntries();
    if (size == 0) return 0;
    const FunctionEntry& entry = pick(entries, data, size);
    Record record(entry);
    if (ledgrix::catalogue::readState(entry, record.get(), {data + 1, size - 1})) return 0;
    (void)entry.aggregate->result(record.get());
    const std::string bytes = ledgrix::catalogue::writeState(entry, record.get());
    Record again(entry);
    const std::span<const std::uint8_t> written(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (ledgrix::catalogue::readState(entry, again.get(), written)) std::abort();
    if (ledgrix::catalogue::writeState(entry, again.get()) != bytes) std::abort();
    (void)entry.aggregate->merge(again.get(), record.get());
    (void)entry.aggregate->result(again.get());
    return 0;
}
