// Cutting an SQL text into the statements a PostgreSQL run sends one by one
// (runner/postgres_statements.h): quotes, comments, dollar quotes and SQL
// function bodies hold ';' that end nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/postgres_statements.h"

namespace ledgrix {
namespace {

// Copies each piece into its own string, because the pieces are views into `text` and the expected
// lists hold strings; the views stay valid only while `text` lives, which here covers the whole
// call.
std::vector<std::string> cut(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string_view piece : postgresStatements(text)) out.emplace_back(piece);
    return out;
}

TEST(PostgresStatements, CutsWhereTheServerEndsAStatement) {
    // Each case pairs a text with the exact pieces expected from it; `name` only labels a failure.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"two statements", "SELECT 1; SELECT 2;", {"SELECT 1;", " SELECT 2;"}},
        {"the last without ';'", "SELECT 1;\nSELECT 2", {"SELECT 1;", "\nSELECT 2"}},
        {"nothing but space, comments and ';'", " ; -- x;\n /* y; */ ;", {}},
        {"comments after the last statement", "SELECT 1; -- done;\n", {"SELECT 1;"}},
        {"a string with ';' and a doubled quote", "SELECT 'a;''b;'; SELECT 2;", {"SELECT 'a;''b;';", " SELECT 2;"}},
        {"an escape string's backslash quote", "SELECT E'a\\';b'; SELECT 2;", {"SELECT E'a\\';b';", " SELECT 2;"}},
        {"a backslash in a standard string ends nothing", "SELECT 'a\\'; SELECT 2;", {"SELECT 'a\\';", " SELECT 2;"}},
        {"a word ending in E before a string", "SELECT TYPE'x;'; SELECT 2;", {"SELECT TYPE'x;';", " SELECT 2;"}},
        {"a quoted identifier", "SELECT 1 AS \"a;\"\"b\"; SELECT 2;", {"SELECT 1 AS \"a;\"\"b\";", " SELECT 2;"}},
        {"a line comment", "SELECT 1 -- ;\n; SELECT 2;", {"SELECT 1 -- ;\n;", " SELECT 2;"}},
        {"nested block comments", "SELECT /* a /* b; */ c; */ 1; SELECT 2;", {"SELECT /* a /* b; */ c; */ 1;", " SELECT 2;"}},
        {"a dollar-quoted body", "DO $$ BEGIN PERFORM 1; END $$; SELECT 2;", {"DO $$ BEGIN PERFORM 1; END $$;", " SELECT 2;"}},
        {"a tagged dollar quote holding $$", "SELECT $t$ $$; $t$; SELECT 2;", {"SELECT $t$ $$; $t$;", " SELECT 2;"}},
        {"a positional parameter is no dollar quote", "PREPARE p AS SELECT $1; SELECT 2;",
         {"PREPARE p AS SELECT $1;", " SELECT 2;"}},
        {"an SQL function body", "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END; SELECT 3;",
         {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END;", " SELECT 3;"}},
        {"a procedure body with CASE", "CREATE OR REPLACE PROCEDURE p() BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; END; SELECT 3;",
         {"CREATE OR REPLACE PROCEDURE p() BEGIN ATOMIC SELECT CASE WHEN true THEN 1 END; END;", " SELECT 3;"}},
        {"a transaction's BEGIN is no body", "BEGIN; SELECT 1; COMMIT;", {"BEGIN;", " SELECT 1;", " COMMIT;"}},
        {"an unterminated string runs to the end", "SELECT 1; SELECT 'a;", {"SELECT 1;", " SELECT 'a;"}},
    };
    // Every case runs even after one fails, and the failing case's name is printed with the
    // difference.
    for (const auto& c : cases) {
        EXPECT_EQ(cut(c.text), c.pieces) << c.name;
    }
}

}  // namespace
}  // namespace ledgrix
