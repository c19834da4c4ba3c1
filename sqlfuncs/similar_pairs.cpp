#include "sqlfuncs/similar_pairs.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/native_func.h"
#include "engine/sqlite_stop_check.h"
#include "core/common/value_text.h"
#include "core/similarity/pass_join.h"
#include "core/similarity/ranked_pairs.h"
#include "core/similarity/similarity_score.h"
#include "core/common/stop_check.h"

namespace ledgrix {
namespace {

// Columns of the table; the last three are the hidden arguments.
enum Column { kId1, kText1, kId2, kText2, kDistance, kSimilarity, kBlock, kQuery, kMaxDistance, kMinSimilarity };
constexpr char kSchema[] =
    "CREATE TABLE x(id1, text1, id2, text2, distance INTEGER, similarity REAL, block,"
    " query HIDDEN, max_distance HIDDEN, min_similarity HIDDEN)";
constexpr char kUsage[] =
    "similar_pairs needs a query and a max_distance: similar_pairs(query, max_distance [, min_similarity])";
constexpr char kExpected[] = "a SELECT of an id, a text and an optional block key";
constexpr int kLargestDistance = 1 << 30;
// Pairs one block may give (point 6 of the header).
constexpr std::size_t kMaxBlockPairs = 10'000'000;
// similar_pairs calls reading their queries at once on one connection, one
// inside the other (point 7 of the header).
constexpr std::size_t kMaxNesting = 8;

// Thrown from a sort's comparison when the statement was stopped.
struct Stopped {};

// Sorts [first, last) by less, stably, polling between comparisons.
template <typename Iterator, typename Less>
void stableSortPolled(Iterator first, Iterator last, Less less, StopPoll& poll) {
    std::stable_sort(first, last, [&](const auto& a, const auto& b) {
        if (poll.done(1)) throw Stopped{};
        return less(a, b);
    });
}

// ---- the query's values, kept compactly ------------------------------------

// Bytes of TEXT and BLOB values in blocks that never move.
class Arena {
public:
    const char* keep(const void* bytes, std::size_t length) {
        if (length == 0) return "";
        if (length > room_) {
            const std::size_t size = std::max(length, kBlock);
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        char* const at = next_;
        if (length != 0) std::memcpy(at, bytes, length);
        next_ += length;
        room_ -= length;
        return at;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

struct StoredValue {
    union {
        sqlite3_int64 integer;
        double real;
        const char* bytes;
    };
    std::uint32_t length = 0;  // TEXT and BLOB
    int type = SQLITE_NULL;

    StoredValue() : integer(0) {}

    static StoredValue of(sqlite3_stmt* statement, int column, Arena& arena) {
        StoredValue v;
        v.type = sqlite3_column_type(statement, column);
        switch (v.type) {
            case SQLITE_INTEGER: v.integer = sqlite3_column_int64(statement, column); break;
            case SQLITE_FLOAT: v.real = sqlite3_column_double(statement, column); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void* bytes = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(statement, column))
                                                          : sqlite3_column_blob(statement, column);
                v.length = static_cast<std::uint32_t>(sqlite3_column_bytes(statement, column));
                v.bytes = arena.keep(bytes, v.length);
                break;
            }
            default: break;
        }
        return v;
    }

    std::string_view view() const { return {bytes, length}; }

    void result(sqlite3_context* context) const {
        switch (type) {
            case SQLITE_INTEGER: sqlite3_result_int64(context, integer); break;
            case SQLITE_FLOAT: sqlite3_result_double(context, real); break;
            // Copied: the engine may keep a value after the cursor's next
            // filter has freed the rows (a correlated call re-filters).
            case SQLITE_TEXT: sqlite3_result_text(context, bytes, static_cast<int>(length), SQLITE_TRANSIENT); break;
            case SQLITE_BLOB: sqlite3_result_blob(context, bytes, static_cast<int>(length), SQLITE_TRANSIENT); break;
            default: sqlite3_result_null(context); break;
        }
    }
};

// SQLite's ordering of values (point 3 of the header): NULL, then numbers by
// value (an INTEGER and a REAL compared exactly), then TEXT and BLOB by
// their bytes, a prefix first.
int typeRank(int type) {
    switch (type) {
        case SQLITE_NULL: return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return 1;
        case SQLITE_TEXT: return 2;
        default: return 3;
    }
}

int compareValues(const StoredValue& a, const StoredValue& b) {
    const int ra = typeRank(a.type), rb = typeRank(b.type);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 0: return 0;
        case 1: {
            if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) {
                return a.integer < b.integer ? -1 : a.integer > b.integer;
            }
            const long double x = a.type == SQLITE_INTEGER ? static_cast<long double>(a.integer) : a.real;
            const long double y = b.type == SQLITE_INTEGER ? static_cast<long double>(b.integer) : b.real;
            return x < y ? -1 : x > y;
        }
        default: {
            const int c = std::memcmp(a.bytes, b.bytes, std::min(a.length, b.length));
            if (c != 0) return c < 0 ? -1 : 1;
            return a.length < b.length ? -1 : a.length > b.length;
        }
    }
}

struct InputRow {
    StoredValue id;
    StoredValue text;
    StoredValue block;
    std::string_view compared;  // the text ld sees (point 2)
};

// The text ld would see for the value just read (point 2).
std::string_view comparedText(const StoredValue& text, Arena& arena) {
    switch (text.type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            char digits[kRealTextMax + 1];
            const std::size_t length =
                text.type == SQLITE_FLOAT
                    ? static_cast<std::size_t>(formatReal(text.real, digits) - digits)
                    : static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%lld",
                                                             static_cast<long long>(text.integer)));
            return {arena.keep(digits, length), length};
        }
        default: {
            const void* nul = std::memchr(text.bytes, 0, text.length);
            const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.bytes) : text.length;
            return {text.bytes, length};
        }
    }
}

// ---- checking the query ------------------------------------------------------

// Past white space and comments.
const char* skipBlank(const char* at) {
    for (;;) {
        while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f') ++at;
        if (at[0] == '-' && at[1] == '-') {
            while (*at != '\0' && *at != '\n') ++at;
        } else if (at[0] == '/' && at[1] == '*') {
            const char* end = std::strstr(at + 2, "*/");
            at = end ? end + 2 : at + std::strlen(at);
        } else {
            return at;
        }
    }
}

bool startsWithKeyword(const char* at, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    for (std::size_t i = 0; i < n; ++i) {
        if (at[i] == '\0' || (at[i] & ~0x20) != keyword[i]) return false;
    }
    const unsigned char next = static_cast<unsigned char>(at[n]);
    return !(std::isalnum(next) || next == '_' || next >= 0x80);
}

// ---- the table and its cursor --------------------------------------------------

struct PairRow {
    std::uint32_t first;   // rows, first's id the smaller
    std::uint32_t second;
    int distance;
    double similarity;     // NaN until asked for
};

struct SimilarPairsTable : sqlite3_vtab {
    sqlite3* db = nullptr;
    // The queries being read right now on this connection, outermost
    // first: a query read again inside itself refers to itself (point 7).
    std::vector<std::string> reading;
};

// Marks a query as being read for as long as it lives.
class ReadingMark {
public:
    ReadingMark(SimilarPairsTable& table, std::string query) : table_(table) {
        table_.reading.push_back(std::move(query));
    }
    ~ReadingMark() { table_.reading.pop_back(); }
    ReadingMark(const ReadingMark&) = delete;
    ReadingMark& operator=(const ReadingMark&) = delete;

private:
    SimilarPairsTable& table_;
};

// A value owned by the cursor (the hidden arguments, for columnValue).
using OwnedValue = std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)>;
OwnedValue ownedCopy(sqlite3_value* value) { return {sqlite3_value_dup(value), sqlite3_value_free}; }

struct SimilarPairsCursor : sqlite3_vtab_cursor {
    sqlite3* db = nullptr;
    std::unique_ptr<Arena> arena;
    std::vector<InputRow> rows;
    std::vector<std::uint32_t> byBlock;  // rows in order of (block, id)
    std::size_t nextBlock = 0;           // where in byBlock the next block starts
    std::vector<std::uint32_t> blockRows;
    std::vector<PairRow> pairs;          // the current block's
    std::size_t current = 0;
    sqlite3_int64 rowid = 0;
    int maxDistance = 0;
    bool withBlock = false;
    bool withMinimum = false;
    double minSimilarity = 0.0;
    OwnedValue arguments[3] = {{nullptr, sqlite3_value_free}, {nullptr, sqlite3_value_free},
                               {nullptr, sqlite3_value_free}};
    std::unique_ptr<SqliteStopCheck> stopCheck;  // made with the cursor

    void clear() {
        arena = std::make_unique<Arena>();
        rows.clear();
        byBlock.clear();
        nextBlock = 0;
        blockRows.clear();
        pairs.clear();
        current = 0;
        rowid = 0;
    }
};

void setError(sqlite3_vtab* table, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setError(sqlite3_vtab* table, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_vmprintf(format, arguments);
    va_end(arguments);
}

// The engine's message for the query, named as this function's; a message
// of a similar_pairs call inside the query already is.
void setEngineError(sqlite3_vtab* table, sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    setError(table, "%s%s", std::strncmp(message, "similar_pairs: ", 15) == 0 ? "" : "similar_pairs: ", message);
}

int connectTable(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, kSchema);
    if (rc != SQLITE_OK) return rc;
    // A view or trigger stored in a database may not call it (point 8).
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = new (std::nothrow) SimilarPairsTable();
    if (table == nullptr) return SQLITE_NOMEM;
    table->db = db;
    *out = table;
    return SQLITE_OK;
}

int disconnectTable(sqlite3_vtab* table) {
    delete static_cast<SimilarPairsTable*>(table);
    return SQLITE_OK;
}

// Demands query and max_distance as equality constraints (point 4);
// idxNum bit 1 says min_similarity came too.
int bestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
    int found[3] = {-1, -1, -1};
    bool unusable[3] = {false, false, false};
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        const int argument = constraint.iColumn - kQuery;
        if (argument < 0 || argument > 2 || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (!constraint.usable) {
            unusable[argument] = true;
        } else {
            found[argument] = i;
        }
    }
    // An argument that another table of the join gives is usable only in
    // the plans that visit that table first: a plan without it would leave
    // the argument out (point 4).
    if ((found[0] < 0 && unusable[0]) || (found[1] < 0 && unusable[1]) || (found[2] < 0 && unusable[2])) {
        return SQLITE_CONSTRAINT;
    }
    if (found[0] < 0 || found[1] < 0) {
        setError(table, "%s", kUsage);
        return SQLITE_ERROR;
    }
    int next = 1;
    for (int argument = 0; argument < 3; ++argument) {
        if (found[argument] < 0) continue;
        info->aConstraintUsage[found[argument]].argvIndex = next++;
        info->aConstraintUsage[found[argument]].omit = 1;
    }
    info->idxNum = found[2] >= 0 ? 1 : 0;
    info->estimatedCost = 1e6;
    info->estimatedRows = 1000;
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab* table, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) SimilarPairsCursor();
    if (cursor == nullptr) return SQLITE_NOMEM;
    cursor->db = static_cast<SimilarPairsTable*>(table)->db;
    cursor->stopCheck.reset(new (std::nothrow) SqliteStopCheck(cursor->db));
    if (!cursor->stopCheck) {
        delete cursor;
        return SQLITE_NOMEM;
    }
    *out = cursor;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* cursor) {
    delete static_cast<SimilarPairsCursor*>(cursor);
    return SQLITE_OK;
}

// Reads the query's rows (point 1); SQLITE_OK or an error set on the table.
int readRows(SimilarPairsCursor& cursor, sqlite3_vtab* table, sqlite3_value* queryValue) {
    const char* sql = reinterpret_cast<const char*>(sqlite3_value_text(queryValue));
    if (sqlite3_value_type(queryValue) == SQLITE_NULL || sql == nullptr) {
        setError(table, "similar_pairs: the query is NULL; expected %s", kExpected);
        return SQLITE_ERROR;
    }
    auto& owner = *static_cast<SimilarPairsTable*>(table);
    if (std::find(owner.reading.begin(), owner.reading.end(), sql) != owner.reading.end()) {
        setError(table, "similar_pairs: the query refers to itself (through a view or table-valued call that runs it again)");
        return SQLITE_ERROR;
    }
    if (owner.reading.size() >= kMaxNesting) {
        setError(table, "similar_pairs: calls nested more than %d deep (does the query refer to itself?)",
                 static_cast<int>(kMaxNesting));
        return SQLITE_ERROR;
    }
    const ReadingMark mark(owner, sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(cursor.db, sql, -1, &raw, &tail) != SQLITE_OK) {
        setEngineError(table, cursor.db);
        return SQLITE_ERROR;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (!statement) {
        setError(table, "similar_pairs: the query is empty; expected %s", kExpected);
        return SQLITE_ERROR;
    }
    for (const char* rest = tail; *(rest = skipBlank(rest)) != '\0'; ++rest) {
        if (*rest != ';') {
            setError(table, "similar_pairs: the query holds more than one statement; expected %s", kExpected);
            return SQLITE_ERROR;
        }
    }
    const char* first = skipBlank(sql);
    const bool query = startsWithKeyword(first, "SELECT") || startsWithKeyword(first, "WITH") ||
                       startsWithKeyword(first, "VALUES");
    if (!query || !sqlite3_stmt_readonly(statement.get())) {
        setError(table, "similar_pairs: the query is not a SELECT; expected %s", kExpected);
        return SQLITE_ERROR;
    }
    const int columns = sqlite3_column_count(statement.get());
    if (columns != 2 && columns != 3) {
        setError(table, "similar_pairs: the query returns %d column%s; expected %s (2 or 3 columns)", columns,
                 columns == 1 ? "" : "s", kExpected);
        return SQLITE_ERROR;
    }
    cursor.withBlock = columns == 3;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL ||
            sqlite3_column_type(statement.get(), 1) == SQLITE_NULL ||
            (cursor.withBlock && sqlite3_column_type(statement.get(), 2) == SQLITE_NULL)) {
            continue;
        }
        if (cursor.rows.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
            setError(table, "similar_pairs: the query returns too many rows");
            return SQLITE_ERROR;
        }
        InputRow row;
        row.id = StoredValue::of(statement.get(), 0, *cursor.arena);
        row.text = StoredValue::of(statement.get(), 1, *cursor.arena);
        if (cursor.withBlock) row.block = StoredValue::of(statement.get(), 2, *cursor.arena);
        row.compared = comparedText(row.text, *cursor.arena);
        cursor.rows.push_back(row);
    }
    if (rc == SQLITE_INTERRUPT) return SQLITE_INTERRUPT;
    if (rc != SQLITE_DONE) {
        setEngineError(table, cursor.db);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

// Finds the pairs of the next block that has any (point 3); SQLITE_OK with
// no pairs left when every block is done.
int nextBlockPairs(SimilarPairsCursor& cursor, sqlite3_vtab* table, StopPoll& poll) {
    cursor.pairs.clear();
    cursor.current = 0;
    std::vector<std::string_view> texts;
    std::vector<std::uint32_t> idRank;
    JoinControl control;
    control.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    control.stop = cursor.stopCheck.get();
    control.maxPairs = kMaxBlockPairs;
    while (cursor.pairs.empty() && cursor.nextBlock < cursor.byBlock.size()) {
        if (poll.done(1)) return SQLITE_INTERRUPT;
        const std::size_t begin = cursor.nextBlock;
        std::size_t end = begin + 1;
        while (end < cursor.byBlock.size() &&
               compareValues(cursor.rows[cursor.byBlock[end]].block, cursor.rows[cursor.byBlock[begin]].block) == 0) {
            ++end;
        }
        cursor.nextBlock = end;
        if (end - begin < 2) continue;
        cursor.blockRows.assign(cursor.byBlock.begin() + static_cast<std::ptrdiff_t>(begin),
                                cursor.byBlock.begin() + static_cast<std::ptrdiff_t>(end));
        texts.clear();
        for (const std::uint32_t row : cursor.blockRows) texts.push_back(cursor.rows[row].compared);
        // Positions follow the ids; rows of equal ids are ranked alike
        // (point 3).
        idRank.resize(cursor.blockRows.size());
        for (std::size_t i = 0; i < idRank.size(); ++i) {
            idRank[i] = i > 0 && compareValues(cursor.rows[cursor.blockRows[i]].id,
                                               cursor.rows[cursor.blockRows[i - 1]].id) == 0
                            ? idRank[i - 1]
                            : static_cast<std::uint32_t>(i);
        }
        const auto take = [&](const RankedPair& pair) -> JoinOutcome {
            const InputRow& a = cursor.rows[cursor.blockRows[pair.first]];
            const InputRow& b = cursor.rows[cursor.blockRows[pair.second]];
            double similarity = std::numeric_limits<double>::quiet_NaN();
            if (cursor.withMinimum) {
                similarity = printedScore(a.compared, b.compared, &poll);
                if (similarity == kScoreNoMemory) return JoinOutcome::NoMemory;
                if (similarity == kScoreStopped) return JoinOutcome::Stopped;
                if (!(similarity >= cursor.minSimilarity)) return JoinOutcome::Complete;
            }
            cursor.pairs.push_back(
                {cursor.blockRows[pair.first], cursor.blockRows[pair.second], pair.distance, similarity});
            return JoinOutcome::Complete;
        };
        switch (rankedPairsWithinDistance(texts, idRank, cursor.maxDistance, control, poll, take)) {
            case JoinOutcome::Complete: break;
            case JoinOutcome::Stopped: return SQLITE_INTERRUPT;
            case JoinOutcome::NoMemory: return SQLITE_NOMEM;
            case JoinOutcome::TooManyPairs:
                setError(table,
                         "similar_pairs: more than %lld pairs within max_distance %d in one block of %lld rows; "
                         "give the query a block key as a third column (only rows of equal keys are compared), "
                         "leave out empty or repeated texts, or lower max_distance",
                         static_cast<long long>(kMaxBlockPairs), cursor.maxDistance,
                         static_cast<long long>(cursor.blockRows.size()));
                return SQLITE_ERROR;
        }
    }
    return SQLITE_OK;
}

// The cursor after a filter or next step ends with rc: an error or a stop
// leaves it at its end, with no pair of the block being computed.
int finished(SimilarPairsCursor& cursor, int rc) {
    if (rc != SQLITE_OK) {
        cursor.pairs.clear();
        cursor.current = 0;
    }
    return rc;
}

int filterRows(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto& cursor = *static_cast<SimilarPairsCursor*>(base);
    sqlite3_vtab* table = base->pVtab;
    StopPoll poll(cursor.stopCheck.get());
    try {
        cursor.clear();
        if (argc < 2) {
            setError(table, "%s", kUsage);
            return SQLITE_ERROR;
        }
        for (int i = 0; i < 3; ++i) {
            cursor.arguments[i] = i < argc ? ownedCopy(argv[i]) : OwnedValue(nullptr, sqlite3_value_free);
            if (i < argc && !cursor.arguments[i]) return SQLITE_NOMEM;
        }
        const auto distance = numericArgument(argv[1]);
        if (!distance || !(*distance >= 0) || *distance != std::floor(*distance)) {
            setError(table, "similar_pairs: max_distance must be a non-negative integer");
            return SQLITE_ERROR;
        }
        cursor.maxDistance = *distance > kLargestDistance ? kLargestDistance : static_cast<int>(*distance);
        cursor.withMinimum = (idxNum & 1) != 0 && argc >= 3;
        if (cursor.withMinimum) {
            const auto minimum = numericArgument(argv[2]);
            if (!minimum) {
                setError(table, "similar_pairs: min_similarity must be a number");
                return SQLITE_ERROR;
            }
            cursor.minSimilarity = *minimum;
        }
        const int rc = readRows(cursor, table, argv[0]);
        if (rc != SQLITE_OK) return rc;

        cursor.byBlock.resize(cursor.rows.size());
        for (std::uint32_t i = 0; i < cursor.byBlock.size(); ++i) cursor.byBlock[i] = i;
        stableSortPolled(cursor.byBlock.begin(), cursor.byBlock.end(), [&](std::uint32_t a, std::uint32_t b) {
            const InputRow& x = cursor.rows[a];
            const InputRow& y = cursor.rows[b];
            const int byBlock = compareValues(x.block, y.block);
            return byBlock != 0 ? byBlock < 0 : compareValues(x.id, y.id) < 0;
        }, poll);
        return finished(cursor, nextBlockPairs(cursor, table, poll));
    } catch (const std::bad_alloc&) {
        return finished(cursor, SQLITE_NOMEM);
    } catch (const Stopped&) {
        return finished(cursor, SQLITE_INTERRUPT);
    }
}

int nextRow(sqlite3_vtab_cursor* base) {
    auto& cursor = *static_cast<SimilarPairsCursor*>(base);
    ++cursor.rowid;
    if (++cursor.current < cursor.pairs.size()) return SQLITE_OK;
    StopPoll poll(cursor.stopCheck.get());
    try {
        return finished(cursor, nextBlockPairs(cursor, base->pVtab, poll));
    } catch (const std::bad_alloc&) {
        return finished(cursor, SQLITE_NOMEM);
    } catch (const Stopped&) {
        return finished(cursor, SQLITE_INTERRUPT);
    }
}

int atEnd(sqlite3_vtab_cursor* base) {
    const auto& cursor = *static_cast<SimilarPairsCursor*>(base);
    return cursor.current >= cursor.pairs.size();
}

int columnValue(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    auto& cursor = *static_cast<SimilarPairsCursor*>(base);
    PairRow& pair = cursor.pairs[cursor.current];
    const InputRow& a = cursor.rows[pair.first];
    const InputRow& b = cursor.rows[pair.second];
    switch (column) {
        case kId1: a.id.result(context); break;
        case kText1: a.text.result(context); break;
        case kId2: b.id.result(context); break;
        case kText2: b.text.result(context); break;
        case kDistance: sqlite3_result_int(context, pair.distance); break;
        case kSimilarity: {
            if (std::isnan(pair.similarity)) {
                StopPoll poll(cursor.stopCheck.get());
                const double similarity = printedScore(a.compared, b.compared, &poll);
                if (similarity == kScoreStopped) {
                    resultStopped(context);
                    break;
                }
                pair.similarity = similarity;
            }
            if (pair.similarity == kScoreNoMemory) {
                sqlite3_result_error_nomem(context);
            } else {
                sqlite3_result_double(context, pair.similarity);
            }
            break;
        }
        case kBlock: a.block.result(context); break;
        default: {  // the hidden arguments, as given
            const sqlite3_value* argument = cursor.arguments[column - kQuery].get();
            if (argument != nullptr) {
                sqlite3_result_value(context, const_cast<sqlite3_value*>(argument));
            } else {
                sqlite3_result_null(context);
            }
            break;
        }
    }
    return SQLITE_OK;
}

int rowidOf(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    *out = static_cast<SimilarPairsCursor*>(base)->rowid;
    return SQLITE_OK;
}

}  // namespace

const sqlite3_module similarPairsModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,  // eponymous only
    /* xConnect */ connectTable,
    /* xBestIndex */ bestIndex,
    /* xDisconnect */ disconnectTable,
    /* xDestroy */ nullptr,
    /* xOpen */ openCursor,
    /* xClose */ closeCursor,
    /* xFilter */ filterRows,
    /* xNext */ nextRow,
    /* xEof */ atEnd,
    /* xColumn */ columnValue,
    /* xRowid */ rowidOf,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace ledgrix
