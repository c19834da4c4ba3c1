#include "tests/support/manifest_json.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace ledgrix::testing {
namespace {

std::string query(const char* sql, const std::string& json, const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return "";
    sqlite3_bind_text(statement, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        value.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return value;
}

}  // namespace

std::string jsonAt(const std::string& json, const std::string& path) {
    return query("SELECT json_extract(?1, ?2)", json, path);
}

std::string jsonTypeAt(const std::string& json, const std::string& path) {
    return query("SELECT json_type(?1, ?2)", json, path);
}

bool jsonValid(const std::string& json) { return query("SELECT json_valid(?1)", json, "") == "1"; }

std::string fileEntry(const std::string& json, const std::string& role) {
    const std::string index =
        query("SELECT key FROM json_each(?1, '$.files') WHERE json_extract(value, '$.role') = ?2", json, role);
    return index.empty() ? "" : "$.files[" + index + "]";
}

std::string sha256sumOf(const std::string& path) {
    const std::string command = "sha256sum < '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, got);
}

}  // namespace ledgrix::testing
