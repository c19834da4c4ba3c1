// examples/audit_paper.sh on the generated sample ledger: one command writes
// the working paper and the workbook, and the two agree on every test's rows.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/sql_fixture.h"

namespace {

using ledgrix::testing::makeTempDir;
using ledgrix::testing::readFile;

TEST(AuditPaperExample, OneCommandWritesThePaperAndTheWorkbook) {
    const std::string dir = makeTempDir();
    const std::string run = LEDGRIX_RUN;
    const std::string generator = run.substr(0, run.rfind('/') + 1) + "ledgrix-make-sample";
    const std::string command = "LEDGRIX_RUN='" + run + "' LEDGRIX_MAKE_SAMPLE='" + generator + "' LEDGER='" + dir +
                                "/ledger.db' bash '" LEDGRIX_SOURCE_DIR "/examples/audit_paper.sh' '" + dir +
                                "/out' >'" + dir + "/stdout.txt' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir + "/stdout.txt");
    const std::string html = readFile(dir + "/out/paper.html");
    ASSERT_FALSE(html.empty());
    EXPECT_NE(html.find("<span class=\"status ok\">OK</span>"), std::string::npos);

    // Each test's row count in the paper, and in the workbook's sheets.
    std::vector<long> paperRows;
    static const std::regex kCount("<p class=\"count\">Lists ([0-9,]+) rows?");
    for (auto m = std::sregex_iterator(html.begin(), html.end(), kCount); m != std::sregex_iterator(); ++m) {
        paperRows.push_back(std::stol(std::regex_replace((*m)[1].str(), std::regex(","), "")));
    }
    ASSERT_EQ(paperRows.size(), 6u);
    const std::string counts = dir + "/counts.txt";
    const std::string reader = "/usr/bin/python3 -c \"import openpyxl,sys; b=openpyxl.load_workbook(sys.argv[1]); "
                               "print(' '.join(str(s.max_row - 1) for s in b.worksheets[1:]))\" '" +
                               dir + "/out/report.xlsx' >'" + counts + "'";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    std::string expected;
    for (long rows : paperRows) expected += (expected.empty() ? "" : " ") + std::to_string(rows);
    EXPECT_EQ(readFile(counts), expected + "\n");
    // The travel account's digit chart: nine first digits, the 4 far beyond its z limit.
    EXPECT_NE(html.find("class=\"bar z-highly\" x="), std::string::npos);
    static const std::regex kBar("<rect class=\"bar[^\"]*\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), kBar), std::sregex_iterator()), 9);
    EXPECT_NE(html.find("data-digits=\"4\" data-share=\"0.327202\""), std::string::npos);
}

}  // namespace
