// Writes a DuckDB extension file: the shared library followed by the
// 534-byte metadata block DuckDB reads from the end of every extension
// before it loads one.
//
//   22 bytes  a WebAssembly custom-section header named "duckdb_signature"
//             (0x00, length 531 as LEB128, name length 16, the name,
//             payload length 512 as LEB128), so the same block is valid
//             in a WebAssembly module
//  256 bytes  eight fields of 32 bytes, NUL-padded, stored last to first:
//             field 1 the magic "4", 2 the platform ("linux_amd64"),
//             3 the DuckDB version or, for the C API ABI, the lowest C API
//             version the extension needs ("v1.2.0"), 4 the extension's
//             version, 5 the ABI type ("C_STRUCT"), 6-8 empty
//  256 bytes  the signature; zeros for an unsigned extension, which a host
//             loads only with allow_unsigned_extensions
//
// Usage: ledgrix-duckdb-footer LIBRARY OUTPUT PLATFORM CAPI_VERSION EXTENSION_VERSION
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::array<char, 32> field(const std::string& text) {
    std::array<char, 32> bytes{};
    for (std::size_t k = 0; k < text.size() && k < bytes.size(); ++k) bytes[k] = text[k];
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: ledgrix-duckdb-footer LIBRARY OUTPUT PLATFORM CAPI_VERSION EXTENSION_VERSION\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        std::cerr << "ledgrix-duckdb-footer: cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string name = "duckdb_signature";
    const char header[] = {0x00, static_cast<char>(0x93), 0x04, 0x10};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(static_cast<char>(0x80));
    bytes.push_back(0x04);
    const std::array<std::string, 8> fields = {"4", argv[3], argv[4], argv[5], "C_STRUCT", "", "", ""};
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const auto padded = field(*it);
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }
    bytes.insert(bytes.end(), 256, '\0');

    const std::string partial = std::string(argv[2]) + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::cerr << "ledgrix-duckdb-footer: cannot write " << partial << '\n';
            return 1;
        }
    }
    if (std::rename(partial.c_str(), argv[2]) != 0) {
        std::cerr << "ledgrix-duckdb-footer: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
