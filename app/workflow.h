// The main dialog's workflow: "Process" and the file commands, written
// against the window layer (app/window_layer.h) so that it runs without a
// window system.
//
//  1. Fields and controls. The dialog keeps five texts (report name, SQL
//     file name, database name, SQL text, results text). They fill the
//     controls when the dialog opens and are filled from the controls when
//     "Finished" closes it; between those moments the commands read and
//     write the controls directly.
//  2. The database named on screen is the database that runs: "Process"
//     reads the database field every time, so a name typed after a choice
//     with the "DataBase" button is honoured.
//  3. No length limits: names, SQL text, lines of an SQL file and preview
//     lines are taken whole. The preview shows the report's header and its
//     first 50 rows, each line ending in CR LF.
//  4. A report name ending in ")" runs (and is chosen) without that one
//     character.
#pragma once

#include <functional>
#include <string>

#include "app/window_layer.h"

namespace ledgrix {

// The batch runner's signature: stem of the log and error files, SQL text,
// report path, database path, count shown in the trace. Returns the status.
using BatchRunner = std::function<int(const std::string& qvxFile, const std::string& sql,
                                      const std::string& report, const std::string& database,
                                      long obs)>;

// The fixed arguments the dialog passes to the runner.
inline constexpr const char* kRunStem = "test.qvx";
inline constexpr long kRunObservations = 9999999;
// The preview: the header line and the first 50 rows.
inline constexpr int kPreviewLines = 51;

// The dialog's messages.
inline constexpr const char* kMissingReportName = "Missing specification for report name";
inline constexpr const char* kMissingDatabaseName = "Missing specification for db name";
inline constexpr const char* kMissingSqlStatements = "Missing SQL statements";
inline constexpr const char* kCannotOpenReport = "Couldn't open outputfile";
inline constexpr const char* kNoFileSelected = "No File selected";
inline constexpr const char* kNoDatabaseSelected = "No Database selected";
inline constexpr const char* kCannotOpenSqlFile = " can't open input SQL File";
inline constexpr const char* kCannotSaveSqlFile = "Can't open SQLFile for output";
inline constexpr const char* kCannotWriteSqlFile = "Couldn't write the whole SQL text to SQLFile";

// The three choosers as the commands set them up.
FileChooser sqlFileChooser();
FileChooser reportFileChooser();
FileChooser databaseFileChooser();

// Text of an SQL statements file as the SQL text field shows it: every line
// ends in CR LF. A line's own end (LF, or CR LF as a file from Windows has
// it) is replaced; a last line without a line feed is kept whole.
std::string sqlFileText(const std::string& fileBytes);

// The preview of a report: its first `lines` lines, each whole and ending in
// CR LF.
std::string reportPreview(const std::string& reportBytes, int lines = kPreviewLines);

class DialogWorkflow {
public:
    // runner defaults to the batch runner SQLiteQ.
    explicit DialogWorkflow(WindowLayer& window, BatchRunner runner = {});

    // The dialog opens: controls are filled from the fields.
    void open();
    // "Finished": fields are filled from the controls.
    void finish();

    void process();         // command 1010
    void chooseSqlFile();   // command 1000
    void chooseReport();    // command 1008
    void chooseDatabase();  // command 1013
    void saveSqlText();     // command 1015

    // Runs the command with that identifier; false for an unknown one.
    bool command(int id);

    const std::string& reportName() const { return reportName_; }
    const std::string& sqlFileName() const { return sqlFileName_; }
    const std::string& databaseName() const { return databaseName_; }
    const std::string& sqlText() const { return sqlText_; }
    const std::string& resultsText() const { return resultsText_; }

private:
    WindowLayer& window_;
    BatchRunner runner_;
    std::string reportName_;
    std::string sqlFileName_;
    std::string databaseName_;
    std::string sqlText_;
    std::string resultsText_;
};

}  // namespace ledgrix
