// The working paper: one self-contained HTML file of a run, for an audit
// file.
//
//  1. The header: what ran (the SQL file and its SHA-256), on what (the
//     database and its SHA-256, and files the SQL names by a literal path
//     with theirs), when (start, end, duration, time zone), where (host,
//     user, working directory), with what (Ledgrix, the engine and the
//     function library with their versions), the status and message, and
//     the manifest with its SHA-256 when one was written.
//  2. One section per statement: its text with line numbers, rows, time
//     and outcome, the count of rows it lists at the top, then its rows as
//     a table (numbers right-aligned, every value as the report shows it):
//     the rows the run kept (RunRecord::keepRows), then "… and N more rows
//     in REPORT". A value longer than kCellCharacters shows its beginning
//     and how many characters more the report holds.
//  3. A digit table (digit_table.h) gets its chart (paper_chart.h) and the
//     count of digit groups beyond the z limits; a value of the shape of
//     benford_test's JSON is shown with its figures in a table.
//  4. A sign-off block: prepared by / reviewed by with dates, and a
//     conclusion: fields to type in or to sign on paper; the page says that
//     what is typed there is not saved in the file.
//  5. Self-contained and safe: no script, no external resource of any
//     kind, all CSS inline; every text from the data, the SQL and the file
//     names is made valid UTF-8 and HTML-escaped. For print: table headers
//     repeat on each page, a chart never splits, pages are numbered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/file_hash.h"
#include "runner/run_manifest.h"
#include "runner/run_record.h"

namespace ledgrix {

inline constexpr long kDefaultPaperRows = 1000;
inline constexpr std::size_t kCellCharacters = 2000;

// A file the SQL reads by its literal name (a CSV or Parquet file).
struct PaperInput {
    std::string path;
    FileDigest digest;
};

struct Paper {
    Manifest facts;             // the run's facts and files, as its manifest gives them
    const RunRecord* record = nullptr;  // the statements and their kept rows
    std::string reportPath;     // where the rows not shown are
    std::string host;
    std::string user;
    std::string timeZone;       // the local time zone ("CET, UTC+0100")
    std::string libraryVersion;
    std::vector<PaperInput> inputs;
    std::string manifestPath;   // "" when no manifest was written
    std::string manifestSha256;
};

// The paper as HTML text.
std::string paperHtml(const Paper& paper);

// Text made valid UTF-8 (utf8_text.h) and escaped for HTML text and
// attribute values (& < > " ').
std::string htmlText(std::string_view text);

// The literal file names in an SQL text that name existing regular files
// of the kinds a statement reads as data (.csv, .tsv, .parquet, .json,
// .jsonl, .ndjson, .txt, with an optional .gz), in order, without repeats.
std::vector<std::string> dataFilesNamed(std::string_view sql);

// The facts of a run that the manifest does not hold: this machine's name,
// the user, the local time zone.
void addPlaceFacts(Paper& paper);

// The paper of a run that has ended: its facts as gathered for its manifest,
// its record, the place facts, the data files its SQL names with their
// digests, and the manifest with its digest when one was written there
// ("" for none).
Paper paperOfRun(const Manifest& facts, const RunRecord& record, const std::string& report, std::string_view sql,
                 const std::string& writtenManifest, const std::string& libraryVersion);

// Writes the paper to record.paperPath atomically (run_manifest.h's
// writeFileAtomically), unless the run found that it may not go there
// (record.paperProblem). nullopt when written, else why not.
std::optional<std::string> writePaper(const Paper& paper, const RunRecord& record);

}  // namespace ledgrix
