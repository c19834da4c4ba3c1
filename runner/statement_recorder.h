// Follows the statements of a run as the engine starts and ends them, and
// notes each one's text, rows written to the report and elapsed time in the
// run's record (run_record.h).
#pragma once

#include <chrono>
#include <string_view>

#include "runner/run_record.h"

namespace ledgrix {

class StatementRecorder {
public:
    // rowCount is the run's count of rows written so far.
    StatementRecorder(RunRecord& record, const long& rowCount) : record_(record), rowCount_(rowCount) {}
    ~StatementRecorder() { end(); }
    StatementRecorder(const StatementRecorder&) = delete;
    StatementRecorder& operator=(const StatementRecorder&) = delete;

    bool running() const { return running_; }

    // A statement begins (an open one is ended first); its text is kept
    // without the white space around it.
    void begin(std::string_view text) {
        end();
        const auto first = text.find_first_not_of(" \t\r\n\f\v");
        const auto last = text.find_last_not_of(" \t\r\n\f\v");
        text = first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first + 1);
        record_.statements.push_back({std::string(text), 0, 0});
        rowsAtStart_ = rowCount_;
        start_ = std::chrono::steady_clock::now();
        running_ = true;
    }

    // The statement that runs has ended, whether it succeeded or not.
    void end() {
        if (!running_) return;
        StatementRecord& statement = record_.statements.back();
        statement.rows = rowCount_ - rowsAtStart_;
        statement.elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        running_ = false;
    }

private:
    RunRecord& record_;
    const long& rowCount_;
    long rowsAtStart_ = 0;
    std::chrono::steady_clock::time_point start_;
    bool running_ = false;
};

}  // namespace ledgrix
