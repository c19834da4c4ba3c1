// The files an SQL text has DuckDB write, read from the text before a run:
// each writer with its target as DuckDB reads the literal, and the texts
// that write nothing.
#include "runner/duckdb_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ledgrix {
namespace {

std::vector<std::string> described(const std::string& sql) {
    std::vector<std::string> out;
    for (const WrittenFile& file : duckDbWrittenFiles(sql)) {
        out.push_back(file.writer + ": " + file.path + (file.directory ? "/" : ""));
    }
    return out;
}

TEST(DuckDbWrittenFiles, FindsEachWriterWithItsTargetAsDuckDbReadsIt) {
    const struct {
        const char* sql;
        std::vector<std::string> written;
    } cases[] = {
        // COPY ... TO, whatever comes before TO, in every form of literal.
        {"COPY t TO 'a.csv'", {"COPY target: a.csv", "temporary file of the COPY target: tmp_a.csv"}},
        {"copy (SELECT 'TO' AS x, f(1) TO_X FROM t) to 'it''s.csv' (HEADER)",
         {"COPY target: it's.csv", "temporary file of the COPY target: tmp_it's.csv"}},
        {"COPY t(a, b) TO \"q\"\"uoted\"",
         {"COPY target: q\"uoted", "temporary file of the COPY target: tmp_q\"uoted"}},
        {"COPY t TO Plain",
         {"COPY target: Plain", "temporary file of the COPY target: tmp_Plain"}},  // an identifier keeps its case
        {"COPY t TO E'a\\'b\\\\c\\n'", {"COPY target: a'b\\c\n", "temporary file of the COPY target: tmp_a'b\\c\n"}},
        {"COPY t TO e'x.csv'", {"COPY target: x.csv", "temporary file of the COPY target: tmp_x.csv"}},
        {"COPY t TO $$d;d.csv$$; COPY t TO $q$e$$.csv$q$",
         {"COPY target: d;d.csv", "temporary file of the COPY target: tmp_d;d.csv", "COPY target: e$$.csv",
          "temporary file of the COPY target: tmp_e$$.csv"}},
        {"PREPARE p AS COPY t TO 'p.csv'", {"COPY target: p.csv", "temporary file of the COPY target: tmp_p.csv"}},
        // EXPORT DATABASE, with or without the database's name.
        {"EXPORT DATABASE 'dir'", {"EXPORT DATABASE directory: dir/"}},
        {"EXPORT DATABASE other TO 'dir2' (FORMAT parquet)", {"EXPORT DATABASE directory: dir2/"}},
        // ATTACH in each of its forms, with its write-ahead log.
        {"ATTACH 'x.duckdb'", {"ATTACH target: x.duckdb", "write-ahead log of the ATTACH target: x.duckdb.wal"}},
        {"ATTACH DATABASE IF NOT EXISTS 'sqlite:y.db' AS y (TYPE sqlite)",
         {"ATTACH target: y.db", "write-ahead log of the ATTACH target: y.db.wal"}},
        // Settings that name a file DuckDB writes.
        {"SET log_query_path = 'q.log'", {"file of the setting log_query_path: q.log"}},
        {"SET GLOBAL profiling_output TO 'p.json'", {"file of the setting profiling_output: p.json"}},
        {"PRAGMA profile_output='o.txt'", {"file of the setting profile_output: o.txt"}},
        // Statements after others, each found in order.
        {"SELECT 1; COPY t TO 'a'; SELECT ';'; COPY t TO 'b';",
         {"COPY target: a", "temporary file of the COPY target: tmp_a", "COPY target: b",
          "temporary file of the COPY target: tmp_b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(described(c.sql), c.written) << c.sql;
}

TEST(DuckDbWrittenFiles, TextsThatOnlyMentionAWriterWriteNothing) {
    const char* cases[] = {
        "COPY t FROM 'in.csv'",
        "COPY FROM DATABASE a TO b",
        "SELECT 'COPY t TO ''x''' AS s",
        "SELECT E'\\'; COPY t TO ''x''' AS s",
        "SELECT $$; COPY t TO 'x'$$ AS s",
        "-- COPY t TO 'x'\nSELECT 1",
        "/* COPY t /* nested */ TO 'x'; */ SELECT 1",
        "SELECT \"COPY\" FROM t",
        "SET threads = 2",
        "SET profiling_mode = 'detailed'",
        "COPY t TO ?",
        "COPY t TO $1",
        "ATTACH",
        "",
    };
    for (const char* sql : cases) EXPECT_EQ(described(sql), std::vector<std::string>{}) << sql;
}

}  // namespace
}  // namespace ledgrix
