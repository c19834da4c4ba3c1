// The report reader behind the results grid, against a plain reading of the
// whole file: header and rows for reports of every shape, rows indexed in
// steps and read back across block and scan-chunk boundaries, the reasons
// of files that cannot be read, and which values count as numbers.
#include "app/report_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ledgrix {
namespace {

namespace fs = std::filesystem;

// The reference: the whole text split into lines at LF (a last line without
// LF counts), each line into fields at TAB.
std::vector<std::vector<std::string>> plainLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> fields;
        std::size_t from = start;
        while (true) {
            const auto tab = text.find('\t', from);
            if (tab == std::string::npos || tab >= end) {
                fields.push_back(text.substr(from, end - from));
                break;
            }
            fields.push_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        lines.push_back(fields);
        start = end + 1;
    }
    return lines;
}

class ReportReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ledgrix-report-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string write(const std::string& text) {
        const fs::path file = dir_ / "report.tab";
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
    // Reads everything through the reader, `step` rows at a time, and
    // compares with the reference.
    void expectSameAsPlain(const std::string& text, long step) {
        std::string reason;
        auto reader = ReportReader::open(write(text), reason);
        ASSERT_NE(reader, nullptr) << reason;
        const auto lines = plainLines(text);
        if (lines.empty()) {
            EXPECT_TRUE(reader->header().empty());
        } else {
            EXPECT_EQ(reader->header(), lines[0]);
        }
        const long rows = lines.empty() ? 0 : static_cast<long>(lines.size()) - 1;
        long known = 0;
        while (!reader->atEnd()) {
            const long now = reader->indexRows(known + step);
            ASSERT_GE(now, known);
            ASSERT_LE(now, known + step);
            if (now == known) break;
            known = now;
        }
        reader->indexRows(rows + 10);
        ASSERT_TRUE(reader->atEnd());
        ASSERT_EQ(reader->indexedRows(), rows);
        // Read back out of order: last rows first, then from the start.
        for (long r = rows - 1; r >= 0 && r >= rows - 300; --r)
            ASSERT_EQ(reader->row(r), lines[static_cast<std::size_t>(r) + 1]) << "row " << r;
        for (long r = 0; r < rows; ++r) ASSERT_EQ(reader->row(r), lines[static_cast<std::size_t>(r) + 1]) << "row " << r;
        EXPECT_TRUE(reader->row(rows).empty());
        EXPECT_TRUE(reader->row(-1).empty());
    }

    fs::path dir_;
};

TEST_F(ReportReaderTest, ReportsOfEveryShape) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"header only", "a\tb\n"},
        {"header without LF", "a\tb"},
        {"two rows", "a\tb\n1\tx\n2\t(null)\n"},
        {"last row without LF", "a\tb\n1\tx\n2\ty"},
        {"empty fields and lines", "a\tb\tc\n\t\t\n\n1\t\t3\n"},
        {"one column", "n\n1\n2\n3\n"},
        {"CR kept in values", "a\r\n1\r\n"},
        {"long header", std::string(200000, 'h') + "\tz\n1\t2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (long step : {1L, 3L, 1000L}) expectSameAsPlain(c.text, step);
    }
}

TEST_F(ReportReaderTest, ManyRowsAcrossBlocksAndScanChunks) {
    // Rows of random lengths (some longer than a scan chunk) so that rows,
    // cache blocks and 64 KiB reads fall on each other's edges.
    std::mt19937 random(7);
    std::string text = "id\tvalue\tnote\n";
    for (int r = 0; r < 3000; ++r) {
        const std::size_t length = r % 997 == 0 ? 70000 : random() % 40;
        text += std::to_string(r) + "\t" + std::to_string(r * 0.25) + "\t" + std::string(length, char('a' + r % 26)) + "\n";
    }
    for (long step : {1000L, 257L, 5000L}) {
        SCOPED_TRACE(step);
        expectSameAsPlain(text, step);
    }
}

TEST_F(ReportReaderTest, IndexesOnlyWhatIsAskedFor) {
    std::string text = "n\n";
    for (int r = 0; r < 10000; ++r) text += std::to_string(r) + "\n";
    std::string reason;
    auto reader = ReportReader::open(write(text), reason);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->indexedRows(), 0);
    EXPECT_EQ(reader->indexRows(1000), 1000);
    EXPECT_FALSE(reader->atEnd());
    EXPECT_EQ(reader->row(999), std::vector<std::string>{"999"});
    EXPECT_TRUE(reader->row(1000).empty());  // not indexed yet
    EXPECT_EQ(reader->indexRows(2000), 2000);
    EXPECT_EQ(reader->row(1000), std::vector<std::string>{"1000"});
    // A block cached while only part of it was indexed is read again whole.
    EXPECT_EQ(reader->row(1023), std::vector<std::string>{"1023"});
    EXPECT_EQ(reader->indexRows(1000000), 10000);
    EXPECT_TRUE(reader->atEnd());
}

// The whole index made by a second reader (as the grid's indexing thread
// does) and adopted: the same rows as the plain reading, rows read before
// the adoption still right; a stop ends a scan early; another report's
// index is not taken.
TEST_F(ReportReaderTest, AnIndexMadeApartIsAdoptedWhole) {
    std::string text = "a\tb\n";
    for (int r = 0; r < 70000; ++r) text += std::to_string(r) + "\t" + std::string(r % 13, 'x') + "\n";
    text += "last\twithout line end";
    const std::string path = write(text);
    const auto lines = plainLines(text);
    std::string reason;
    auto shown = ReportReader::open(path, reason);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->indexRows(1000), 1000);
    EXPECT_EQ(shown->row(999), lines[1000]);

    auto stopped = ReportReader::open(path, reason);
    std::atomic<bool> stop{true};
    EXPECT_EQ(stopped->indexRows(100000, &stop), 0);
    EXPECT_FALSE(stopped->atEnd());

    auto whole = ReportReader::open(path, reason);
    stop = false;
    EXPECT_EQ(whole->indexRows(100000, &stop), 70001);
    ASSERT_TRUE(shown->adoptIndex(std::move(*whole)));
    EXPECT_TRUE(shown->atEnd());
    ASSERT_EQ(shown->indexedRows(), 70001);
    for (long r = 70000; r >= 0; r -= 997) ASSERT_EQ(shown->row(r), lines[static_cast<std::size_t>(r) + 1]);
    EXPECT_EQ(shown->row(999), lines[1000]);
    EXPECT_EQ(shown->row(70000), (std::vector<std::string>{"last", "without line end"}));

    const fs::path other = dir_ / "other.tab";
    std::ofstream(other, std::ios::binary) << "c\td\n1\t2\n";
    auto foreign = ReportReader::open(other.string(), reason);
    foreign->indexRows(10);
    auto fresh = ReportReader::open(path, reason);
    EXPECT_FALSE(fresh->adoptIndex(std::move(*foreign)));
    EXPECT_EQ(fresh->indexedRows(), 0);
}

TEST_F(ReportReaderTest, UnreadableFilesGiveTheSystemsReason) {
    std::string reason;
    EXPECT_EQ(ReportReader::open((dir_ / "missing.tab").string(), reason), nullptr);
    EXPECT_EQ(reason, "No such file or directory");
    reason.clear();
    EXPECT_EQ(ReportReader::open(dir_.string(), reason), nullptr);
    EXPECT_EQ(reason, "Is a directory");
}

TEST(ReportValues, NumbersAsTheRunnerWritesThem) {
    const struct {
        const char* text;
        bool number;
    } cases[] = {
        {"0", true},         {"-17", true},       {"1.5", true},       {"-2e-07", true},   {"1.23456789012345e+15", true},
        {"0.01563", true},   {"inf", true},       {"-inf", true},      {"1e999", true},    {"", false},
        {"(null)", false},   {"12a", false},      {" 12", false},      {"12 ", false},     {"N/A 3", false},
        {"2024-01-31", false}, {"Monday", false}, {"0x1F", false},     {"1,5", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isNumberText(c.text), c.number) << "'" << c.text << "'";
}

}  // namespace
}  // namespace ledgrix
