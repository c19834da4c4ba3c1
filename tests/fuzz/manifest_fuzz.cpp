// libFuzzer harness: fuzzer-chosen bytes as a string of a run manifest and
// as a whole manifest read back by --verify.
//
//  1. appendJsonString gives, for any bytes, a JSON string that SQLite's
//     json_valid accepts, and bytes that are valid UTF-8 without a NUL read
//     back as themselves.
//  2. The bytes, written to a file, go through readManifest: it answers Ok
//     or Malformed, never Unreadable (the file is there); when Ok, every
//     listed path is non-empty and every digest 64 lower-case hex digits.
//     No file is hashed: the paths are the fuzzer's.
//
// Any other outcome is a finding (abort).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runner/json_text.h"
#include "runner/manifest_verify.h"

namespace {

std::string scratchFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/ledgrix-manifest-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/m.json";
    }();
    return path;
}

std::string jsonRoundTrip(const std::string& json, bool& valid) {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        if (sqlite3_open(":memory:", &opened) != SQLITE_OK) std::abort();
        return opened;
    }();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT json_valid(?1), json_extract(?1, '$.v')", -1, &statement, nullptr) != SQLITE_OK) {
        std::abort();
    }
    sqlite3_bind_text(statement, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
    std::string value;
    valid = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        valid = sqlite3_column_int(statement, 0) == 1;
        if (const auto* text = sqlite3_column_text(statement, 1)) {
            value.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, 1)));
        }
    }
    sqlite3_finalize(statement);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string json = "{\"v\": ";
    ledgrix::appendJsonString(json, bytes);
    json += "}";
    bool valid = false;
    const std::string back = jsonRoundTrip(json, valid);
    if (!valid) std::abort();
    if (ledgrix::isValidUtf8(bytes) && bytes.find('\0') == std::string::npos && back != bytes) std::abort();

    std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << bytes;
    std::vector<ledgrix::ListedFile> files;
    std::string why;
    switch (ledgrix::readManifest(scratchFile(), files, why)) {
        case ledgrix::ManifestRead::Unreadable: std::abort();
        case ledgrix::ManifestRead::Malformed:
            if (why.empty()) std::abort();
            break;
        case ledgrix::ManifestRead::Ok:
            for (const ledgrix::ListedFile& file : files) {
                if (file.path.empty()) std::abort();
                if (file.sha256 && (file.sha256->size() != 64 ||
                                    file.sha256->find_first_not_of("0123456789abcdef") != std::string::npos)) {
                    std::abort();
                }
            }
            break;
    }
    return 0;
}
