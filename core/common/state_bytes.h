// Portable bytes of an aggregate's partial state: what a record has
// gathered, written so that another process, machine or engine reads it
// back into a record that merges and reports exactly as the original.
//
//  1. Layout: the magic "LGXS", one byte of format version (kStateVersion),
//     one byte giving the length of the function's name, the name, a
//     4-byte length of the body, then the body. Every number is written
//     little-endian with a fixed width, a double as its 64 IEEE bits, so
//     the bytes do not depend on the machine or the engine.
//  2. Reading checks the length before every read: a truncated, damaged or
//     padded state, another function's state, and a newer format version
//     are errors that say which, never a crash or a wrong number.
//  3. A record's body is its family's business (core/<family>/*_bytes.h);
//     ByteWriter and ByteReader give the fixed-width pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ledgrix {

inline constexpr std::uint8_t kStateVersion = 1;

class ByteWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { little(v, 2); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f64(double v);
    void text(std::string_view v) { bytes_.append(v); }
    std::string& bytes() { return bytes_; }

private:
    void little(std::uint64_t v, int width) {
        for (int k = 0; k < width; ++k) bytes_.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
    }
    std::string bytes_;
};

// Reads fixed-width pieces; after a read past the end every read gives 0
// and failed() is true, so a body reader checks once at its end (or
// earlier, before it trusts a count it read).
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64();
    std::string_view text(std::size_t length);
    bool failed() const { return failed_; }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    std::uint64_t little(int width);
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// The whole state of a function: header (point 1) and body.
std::string stateWithHeader(std::string_view function, const std::string& body);

// The body of a state made for function, or what is wrong with it (point 2).
struct StateBody {
    std::span<const std::uint8_t> body;
    std::optional<std::string> error;
};
StateBody stateBody(std::string_view function, std::span<const std::uint8_t> state);

}  // namespace ledgrix
