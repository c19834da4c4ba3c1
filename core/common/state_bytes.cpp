/*
 * Implements the state format: ByteWriter appends fixed-width little-endian pieces, and ByteReader
 * reads them back and latches failed_ at the first short read, so later reads give 0.
 * stateWithHeader wraps a body in the header. stateBody checks the magic, version, name and length
 * in that order and returns the body as a view into the caller's bytes.
 */
#include "core/common/state_bytes.h"

#include <bit>

namespace ledgrix {
namespace {

constexpr std::string_view kMagic = "LGXS";

}  // namespace

void ByteWriter::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

double ByteReader::f64() { return std::bit_cast<double>(u64()); }

std::uint64_t ByteReader::little(int width) {
    if (failed_ || left() < static_cast<std::size_t>(width)) {
        failed_ = true;
        return 0;
    }
    std::uint64_t v = 0;
    // Byte k lands at bits 8k: the bytes 01 02 read with width 2 give 0x0201.
    for (int k = 0; k < width; ++k) v |= static_cast<std::uint64_t>(bytes_[at_ + k]) << (8 * k);
    at_ += static_cast<std::size_t>(width);
    return v;
}

std::string_view ByteReader::text(std::size_t length) {
    if (failed_ || left() < length) {
        failed_ = true;
        return {};
    }
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += length;
    return {start, length};
}

std::string stateWithHeader(std::string_view function, const std::string& body) {
    ByteWriter out;
    out.text(kMagic);
    out.u8(kStateVersion);
    out.u8(static_cast<std::uint8_t>(function.size()));
    out.text(function);
    out.u32(static_cast<std::uint32_t>(body.size()));
    out.text(body);
    return std::move(out.bytes());
}

StateBody stateBody(std::string_view function, std::span<const std::uint8_t> state) {
    ByteReader in(state);
    // A short input reads as an empty view, which never equals the magic.
    if (in.text(kMagic.size()) != kMagic) return {{}, "the value is no Ledgrix state"};
    const std::uint8_t version = in.u8();
    if (in.failed()) return {{}, "the state is truncated"};
    if (version > kStateVersion) {
        return {{}, "the state has format version " + std::to_string(version) + ", newer than this library's " +
                        std::to_string(kStateVersion)};
    }
    if (version == 0) return {{}, "the state is damaged (format version 0)"};
    const std::uint8_t nameLength = in.u8();
    const std::string_view name = in.text(nameLength);
    if (in.failed()) return {{}, "the state is truncated"};
    if (name != function) return {{}, "the state is one of " + std::string(name) + ", not of " + std::string(function)};
    const std::uint32_t length = in.u32();
    if (in.failed() || in.left() < length) return {{}, "the state is truncated"};
    // The remaining bytes must equal the length exactly: fewer mean truncation, more mean padding.
    if (in.left() > length) return {{}, "the state is damaged (bytes after its end)"};
    // Since the length equals what is left, the body is the last length bytes, and the view lives
    // only as long as state.
    return {state.subspan(state.size() - length), std::nullopt};
}

}  // namespace ledgrix
