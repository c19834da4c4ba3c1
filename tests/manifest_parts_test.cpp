// The parts of the run manifest: JSON strings of any bytes, texts without
// statements as SQLite tells them, file digests at block edges against
// sha256sum, the rule that spares a second read of an unchanged database,
// the atomic write, and the held text of a log or error file read back by
// --verify.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runner/file_hash.h"
#include "runner/json_text.h"
#include "runner/manifest_verify.h"
#include "runner/run_manifest.h"
#include "runner/sql_comments.h"
#include "tests/support/manifest_json.h"
#include "tests/support/run_dir.h"
#include "tests/support/sql_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledgrix::testing::jsonAt;
using ledgrix::testing::jsonValid;
using ledgrix::testing::makeTempDir;
using ledgrix::testing::readFile;
using ledgrix::testing::sha256sumOf;
using ledgrix::testing::writeFile;

std::string jsonString(std::string_view text) {
    std::string out;
    ledgrix::appendJsonString(out, text);
    return out;
}

TEST(JsonText, EscapesWhatJsonRequiresAndReplacesBytesThatAreNoUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff", "\"\xef\xbf\xbd\""},                 // never a UTF-8 byte
        {"\xc3", "\"\xef\xbf\xbd\""},                 // a sequence cut short
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},  // an overlong '/'
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
        {"a\xe2\x82z", "\"a\xef\xbf\xbd\xef\xbf\xbdz\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json) << ledgrix::toHex(c.text);
        EXPECT_EQ(ledgrix::isValidUtf8(c.text), c.json.find("\xef\xbf\xbd") == std::string::npos)
            << ledgrix::toHex(c.text);
    }
}

TEST(JsonText, AnyBytesGiveValidJsonThatReadsBackAsTheText) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            // Mostly ASCII and control characters, some high bytes.
            const int b = byte(random);
            text.push_back(static_cast<char>(b < 160 ? b % 128 : b));
        }
        const std::string json = "{\"v\": " + jsonString(text) + "}";
        ASSERT_TRUE(jsonValid(json)) << ledgrix::toHex(text);
        if (ledgrix::isValidUtf8(text) && text.find('\0') == std::string::npos) {
            EXPECT_EQ(jsonAt(json, "$.v"), text) << ledgrix::toHex(text);
        }
        std::string back;
        ASSERT_TRUE(ledgrix::fromHex(ledgrix::toHex(text), back));
        EXPECT_EQ(back, text);
    }
    std::string ignored;
    for (const char* bad : {"0", "abc", "zz", "0g"}) EXPECT_FALSE(ledgrix::fromHex(bad, ignored)) << bad;
}

// SQLite's own split: the text from each statement's start to its tail, as
// sqlite3_prepare_v2 finds them running the text on a database with t(x).
std::vector<std::string> sqliteSplit(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(x); CREATE TABLE log(y);", nullptr, nullptr, nullptr);
    std::vector<std::string> pieces;
    const char* next = sql.c_str();
    while (*next != '\0') {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &statement, &tail) != SQLITE_OK) {
            pieces.push_back("error: " + std::string(sqlite3_errmsg(db)));
            break;
        }
        if (statement != nullptr) {
            pieces.emplace_back(next, tail);
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
            sqlite3_finalize(statement);
        }
        next = tail;
    }
    sqlite3_close(db);
    return pieces;
}

TEST(SqlComments, ATextWithoutStatementsIsToldAsSQLiteTellsIt) {
    const char* texts[] = {
        "", "   \n\t", ";", ";;  ;", "-- a comment", "-- a comment; with a semicolon\n",
        "/* a; block */", "/* unclosed", "-- one\n/* two */ ; -- three", "SELECT 1", " ;SELECT 1;",
        "-- c\nSELECT 2", "/* c */ SELECT 3 /* d */", "'-- a string'", "x",
    };
    for (const char* text : texts) {
        EXPECT_EQ(ledgrix::onlySpaceAndComments(text), sqliteSplit(text).empty()) << text;
    }
}

// The statements of a text, cut as SQLite cuts them when it prepares them
// one after another (quotes of every kind, doubled quotes, comments with
// semicolons, empty statements, a comment after the last one).
TEST(SqlComments, StatementsAreCutWhereSQLiteCutsThem) {
    const char* texts[] = {
        "SELECT 1;", "SELECT 1", "SELECT 1; SELECT 2;", " ;; SELECT 1;;\n;SELECT 2 ; -- end; really\n",
        "SELECT 'a;b', \"c;d\", `e;f` FROM (SELECT 1 AS \"c;d\", 2 AS `e;f`);",
        "SELECT 'it''s;' AS \"q\"\"x;\"; SELECT 2;", "-- one; two\nSELECT 1; /* three; */ SELECT 2 /* ; */;",
        "SELECT 1 -- no end; here", "/* only; a comment */", "SELECT 1; /* unclosed; comment",
    };
    for (const char* text : texts) {
        const std::vector<std::string> reference = sqliteSplit(text);
        std::vector<std::string> cut;
        for (const std::string_view piece : ledgrix::statementTexts(text)) cut.emplace_back(piece);
        EXPECT_EQ(cut, reference) << text;
    }
    // Dollar-quoted texts, which SQLite does not know, hold their ';'.
    EXPECT_EQ(ledgrix::statementTexts("SELECT $$a;b$$; SELECT $t$ $$; $t$;").size(), 2u);
    EXPECT_EQ(ledgrix::statementTexts("SELECT $1; SELECT 2;").size(), 2u);
}

TEST(FileHash, DigestsEqualSha256sumAtTheEdgesOfTheReadBlock) {
    const std::string dir = makeTempDir();
    const std::size_t block = ledgrix::kHashBlock;
    std::mt19937 random(7);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64}, block - 1, block,
                                   block + 1, 3 * block + 17}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const std::string path = dir + "/f" + std::to_string(size);
        writeFile(path, bytes);
        const ledgrix::FileDigest digest = ledgrix::hashFile(path);
        EXPECT_TRUE(digest.exists);
        EXPECT_EQ(digest.size, size);
        EXPECT_EQ(digest.sha256, sha256sumOf(path)) << size;
        EXPECT_EQ(ledgrix::hashText(bytes).sha256, digest.sha256) << size;
    }
    const ledgrix::FileDigest missing = ledgrix::hashFile(dir + "/absent");
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.hashed());
    // What is not a regular file is not read (a FIFO would block the read).
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    for (const std::string& other : {dir + "/fifo", dir, std::string("/dev/null")}) {
        const ledgrix::FileDigest digest = ledgrix::hashFile(other);
        EXPECT_TRUE(digest.exists) << other;
        EXPECT_FALSE(digest.hashed()) << other;
        EXPECT_FALSE(digest.error.empty()) << other;
    }
}

TEST(FileHash, AFileIsTakenAsUnchangedOnlyWhenItsTimesProveIt) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/db";
    const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    const auto oldFile = [&](const std::string& bytes) {
        writeFile(path, bytes);
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    };

    // An old file, not written since it was hashed.
    oldFile("abcdef");
    ledgrix::FileDigest digest = ledgrix::hashFile(path);
    // Its ctime is new (utimensat set it), so it is hashed again...
    EXPECT_FALSE(ledgrix::unchangedSince(digest, path));

    // ...unless that too lies back: a digest taken long after its last
    // change counts, as long as nothing about the file moved.
    digest.hashedAtNs = digest.stamp.changedNs + ledgrix::kRacyNs;
    EXPECT_TRUE(ledgrix::unchangedSince(digest, path));

    // The same size, other bytes, the mtime put back: the ctime shows it.
    ledgrix::FileDigest rewritten = digest;
    writeFile(path, "abcdeX");
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    EXPECT_FALSE(ledgrix::unchangedSince(rewritten, path));

    // Replaced by another file (a new inode), or gone.
    oldFile("abcdef");
    digest = ledgrix::hashFile(path);
    digest.hashedAtNs = digest.stamp.changedNs + ledgrix::kRacyNs;
    ASSERT_TRUE(ledgrix::unchangedSince(digest, path));
    ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
    EXPECT_FALSE(ledgrix::unchangedSince(digest, path));
    writeFile(path, "abcdef");
    EXPECT_FALSE(ledgrix::unchangedSince(digest, path));

    // A file written just before it was hashed: a write in the same tick of
    // the file system's clock would leave its times alike.
    const ledgrix::FileDigest fresh = ledgrix::hashFile(path);
    EXPECT_FALSE(ledgrix::unchangedSince(fresh, path));
}

TEST(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/m.json";
    std::string why;
    ASSERT_TRUE(ledgrix::writeFileAtomically(path, "first", why)) << why;
    EXPECT_EQ(readFile(path), "first");
    ASSERT_TRUE(ledgrix::writeFileAtomically(path, "second, longer", why)) << why;
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    // A link at the path is replaced, its target left alone.
    writeFile(dir + "/target", "keep");
    ASSERT_EQ(symlink("target", (dir + "/link.json").c_str()), 0);
    ASSERT_TRUE(ledgrix::writeFileAtomically(dir + "/link.json", "new", why)) << why;
    EXPECT_EQ(readFile(dir + "/target"), "keep");
    EXPECT_EQ(readFile(dir + "/link.json"), "new");
    EXPECT_FALSE(fs::is_symlink(dir + "/link.json"));

    // A directory that does not exist, a path that is a directory.
    EXPECT_FALSE(ledgrix::writeFileAtomically(dir + "/none/m.json", "x", why));
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0700), 0);
    EXPECT_FALSE(ledgrix::writeFileAtomically(dir + "/adir", "x", why));
    EXPECT_TRUE(fs::is_directory(dir + "/adir"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 4);  // m, target, link, adir
}

// A log or error file's held text, of any bytes, reads back as it was
// written, and tells a rewritten file from a changed one only for those
// two roles and only when it is the text the digest names.
TEST(HeldContent, ReadsBackAsWrittenAndMarksOnlyARewrittenLogOrErrorFile) {
    const std::string dir = makeTempDir();
    const std::string held = std::string("Statement 1 failed: \xff\xfe bytes\0and a NUL\n", 39);
    ledgrix::Manifest manifest;
    manifest.workingDirectory = dir;
    for (const char* role : {"log", "errors", "report"}) {
        const std::string path = dir + "/" + role + ".txt";
        writeFile(path, held);
        ledgrix::ManifestFile file{role, path, ledgrix::hashFile(path), std::nullopt, std::nullopt, true, std::nullopt};
        file.content = held;
        manifest.files.push_back(std::move(file));
    }
    const std::string json = ledgrix::manifestJson(manifest);
    ASSERT_TRUE(jsonValid(json)) << json;
    EXPECT_EQ(json.find("\"content\":"), std::string::npos) << "not UTF-8: given in hex only";
    writeFile(dir + "/m.json", json);

    std::vector<ledgrix::ListedFile> files;
    std::string why;
    ASSERT_EQ(ledgrix::readManifest(dir + "/m.json", files, why), ledgrix::ManifestRead::Ok) << why;
    ASSERT_EQ(files.size(), 3u);
    for (const auto& file : files) {
        ASSERT_TRUE(file.content.has_value()) << file.role;
        EXPECT_EQ(*file.content, held) << file.role;
        EXPECT_EQ(ledgrix::verifyFile(file), ledgrix::FileState::Unchanged) << file.role;
        writeFile(file.path, "the next run's text\n");
    }
    EXPECT_EQ(ledgrix::verifyFile(files[0]), ledgrix::FileState::Rewritten);
    EXPECT_EQ(ledgrix::verifyFile(files[1]), ledgrix::FileState::Rewritten);
    EXPECT_EQ(ledgrix::verifyFile(files[2]), ledgrix::FileState::Changed) << "a report is never rewritten";
    files[0].content = held + "x";
    EXPECT_EQ(ledgrix::verifyFile(files[0]), ledgrix::FileState::Changed) << "a held text the digest does not name";
    files[1].content.reset();
    EXPECT_EQ(ledgrix::verifyFile(files[1]), ledgrix::FileState::Changed) << "no held text";

    // Held content that is valid UTF-8 is written as text.
    manifest.files.resize(1);
    manifest.files[0].content = "Normal end of process, no errors\n";
    const std::string plain = ledgrix::manifestJson(manifest);
    EXPECT_EQ(jsonAt(plain, "$.files[0].content"), "Normal end of process, no errors\n");
    EXPECT_EQ(jsonAt(plain, "$.files[0].content_hex"), "");
}

TEST(IsoTime, GivesUtcToTheMillisecond) {
    using namespace std::chrono;
    const struct {
        long long ms;
        const char* text;
    } cases[] = {{0, "1970-01-01T00:00:00.000Z"},
                 {1'798'000'000'123, "2026-12-23T04:26:40.123Z"},
                 {951'782'400'999, "2000-02-29T00:00:00.999Z"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ledgrix::isoUtc(system_clock::time_point(milliseconds(c.ms))), c.text) << c.ms;
    }
}

}  // namespace
