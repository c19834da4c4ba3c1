// similar_pairs on PostgreSQL: a set-returning function that runs the query
// it is given, as SQLite's table-valued form does:
//
//   SELECT * FROM similar_pairs('SELECT id, name FROM vendors', 2);
//   SELECT * FROM similar_pairs('SELECT id, name, country FROM vendors', 1, 0.8);
//
//  1. similar_pairs(query text, max_distance int8, min_similarity float8
//     DEFAULT NULL) returns TABLE(id1 text, text1 text, id2 text, text2
//     text, distance int8, similarity float8, block text). query is run
//     read-only (SPI) and gives 2 or 3 columns: an id, a name and
//     optionally a block key; anything else is an error that says what was
//     expected. Rows whose id or name is NULL take no part, nor, with a
//     block key, rows whose key is NULL.
//  2. Values are PostgreSQL's text of them: the name compared, text1 and
//     text2, and id1, id2 and block (cast id1::int8 to have a number back).
//  3. The pairs are SQLite's, in SQLite's order: every pair of rows of one
//     block whose ids compare strictly less and whose names are at most
//     max_distance edits apart (and, with min_similarity, whose similarity
//     is at least that), ordered by (block, id1, id2), rows of equal ids in
//     the query's order. Ids and keys order as SQLite orders their values:
//     int2/int4/int8 and oid by integer value, float4/float8/numeric by
//     number, anything else by the bytes of its text. The join is
//     core/similarity/ranked_pairs.h, the one every engine runs.
//  4. max_distance is a non-negative integer; a block may give at most
//     10,000,000 pairs, as on SQLite.
//  5. The join polls the backend's cancel and die flags and stops when one
//     is set; the statement then ends with PostgreSQL's own cancel error
//     (statement_timeout, pg_cancel_backend), never with a part of the
//     pairs.
//  6. PostgreSQL reports errors by longjmp: the join runs in a frame of its
//     own that catches every C++ exception and calls nothing of
//     PostgreSQL's; rows are read into palloc'd plain records before it, and
//     its pairs come back in a malloc'd buffer that is freed whatever the
//     writing of the result does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/stop_check.h"
#include "core/similarity/ranked_pairs.h"
#include "core/similarity/similarity_score.h"
#include "postgres/pg_headers.h"

extern "C" {
#include "executor/spi.h"
#include "utils/tuplestore.h"
}

namespace ledgrix::postgres_adapter {
namespace {

constexpr std::size_t kMaxBlockPairs = 10'000'000;
constexpr int kLargestDistance = 1 << 30;

// An id or block key by point 3; text points into the rows' memory.
struct Key {
    enum Kind : int { Integer, Real, Text } kind = Text;
    std::int64_t integer = 0;
    double real = 0;
    const char* text = nullptr;
    std::size_t length = 0;
};

struct NameRow {
    Key id;
    Key block;
    const char* idText;
    const char* name;
    std::size_t nameLength;
    const char* blockText;  // null without a block key
};

struct Pair {
    std::uint32_t first;   // row indices
    std::uint32_t second;
    int distance;
    double similarity;
};

enum class Outcome { Complete, Stopped, NoMemory, TooManyPairs };

int compareKeys(const Key& a, const Key& b) {
    switch (a.kind) {
        case Key::Integer: return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        case Key::Real: return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
        case Key::Text: break;
    }
    const int bytes = std::memcmp(a.text, b.text, std::min(a.length, b.length));
    if (bytes != 0) return bytes;
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

// Point 5: read, never acted on here.
class BackendStop final : public StopCheck {
public:
    bool stopRequested() override { return QueryCancelPending || ProcDiePending; }
};

// The pairs of every block (point 3), in a malloc'd buffer; calls nothing of
// PostgreSQL's (point 6). tooManyRows is the size of a block that gave too
// many pairs.
Outcome findPairs(const NameRow* rows, std::size_t count, bool withBlocks, int k, bool withMinimum, double minimum,
                  Pair** found, std::size_t* foundCount, std::size_t* tooManyRows) noexcept {
    try {
        BackendStop stop;
        StopPoll poll(&stop);
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int byBlock = withBlocks ? compareKeys(rows[a].block, rows[b].block) : 0;
            return byBlock != 0 ? byBlock < 0 : compareKeys(rows[a].id, rows[b].id) < 0;
        });
        JoinControl control;
        control.threads = 1;  // no thread of the module's own in a backend
        control.stop = &stop;
        control.maxPairs = kMaxBlockPairs;
        std::vector<Pair> pairs;
        std::vector<std::string_view> texts;
        std::vector<std::uint32_t> idRank;
        std::size_t begin = 0;
        while (begin < order.size()) {
            std::size_t end = begin + 1;
            while (end < order.size() && withBlocks && compareKeys(rows[order[end]].block, rows[order[begin]].block) == 0) {
                ++end;
            }
            if (!withBlocks) end = order.size();
            const std::span<const std::uint32_t> block(order.data() + begin, end - begin);
            begin = end;
            if (block.size() < 2) continue;
            texts.clear();
            for (const std::uint32_t row : block) texts.emplace_back(rows[row].name, rows[row].nameLength);
            idRank.resize(block.size());
            for (std::size_t i = 0; i < block.size(); ++i) {
                idRank[i] = i > 0 && compareKeys(rows[block[i]].id, rows[block[i - 1]].id) == 0
                                ? idRank[i - 1]
                                : static_cast<std::uint32_t>(i);
            }
            const auto take = [&](const RankedPair& pair) -> JoinOutcome {
                const double similarity = printedScore(texts[pair.first], texts[pair.second], &poll);
                if (similarity == kScoreNoMemory) return JoinOutcome::NoMemory;
                if (similarity == kScoreStopped) return JoinOutcome::Stopped;
                if (withMinimum && !(similarity >= minimum)) return JoinOutcome::Complete;
                pairs.push_back({block[pair.first], block[pair.second], pair.distance, similarity});
                return JoinOutcome::Complete;
            };
            switch (rankedPairsWithinDistance(texts, idRank, k, control, poll, take)) {
                case JoinOutcome::Complete: break;
                case JoinOutcome::Stopped: return Outcome::Stopped;
                case JoinOutcome::NoMemory: return Outcome::NoMemory;
                case JoinOutcome::TooManyPairs: *tooManyRows = block.size(); return Outcome::TooManyPairs;
            }
        }
        *foundCount = pairs.size();
        *found = static_cast<Pair*>(std::malloc(std::max<std::size_t>(1, pairs.size()) * sizeof(Pair)));
        if (*found == nullptr) return Outcome::NoMemory;
        std::copy(pairs.begin(), pairs.end(), *found);
        return Outcome::Complete;
    } catch (...) {
        return Outcome::NoMemory;
    }
}

Key::Kind keyKind(Oid type) {
    switch (type) {
        case INT2OID:
        case INT4OID:
        case INT8OID:
        case OIDOID:
            return Key::Integer;
        case FLOAT4OID:
        case FLOAT8OID:
        case NUMERICOID:
            return Key::Real;
        default:
            return Key::Text;
    }
}

Key keyOf(Key::Kind kind, const char* text) {
    Key key;
    key.kind = kind;
    key.text = text;
    key.length = std::strlen(text);
    if (kind == Key::Integer) key.integer = std::strtoll(text, nullptr, 10);
    if (kind == Key::Real) key.real = std::strtod(text, nullptr);
    return key;
}

[[noreturn]] void fail(const char* message) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
    pg_unreachable();
}

}  // namespace
}  // namespace ledgrix::postgres_adapter

extern "C" {
PG_FUNCTION_INFO_V1(ledgrix_similar_pairs);
}

extern "C" PGDLLEXPORT Datum ledgrix_similar_pairs(PG_FUNCTION_ARGS) {
    using namespace ledgrix::postgres_adapter;
    if (PG_ARGISNULL(0) || PG_ARGISNULL(1)) {
        fail("similar_pairs needs a query and a max_distance: similar_pairs(query, max_distance [, min_similarity])");
    }
    const int64 maxDistance = PG_GETARG_INT64(1);
    if (maxDistance < 0) fail("similar_pairs: max_distance must be a non-negative integer");
    const int k = maxDistance > kLargestDistance ? kLargestDistance : static_cast<int>(maxDistance);
    const bool withMinimum = PG_NARGS() > 2 && !PG_ARGISNULL(2);
    const double minimum = withMinimum ? PG_GETARG_FLOAT8(2) : 0.0;
    char* query = text_to_cstring(PG_GETARG_TEXT_PP(0));

    InitMaterializedSRF(fcinfo, 0);
    auto* result = reinterpret_cast<ReturnSetInfo*>(fcinfo->resultinfo);

    // The rows, read into plain records in a context of their own (point 6).
    MemoryContext rowsContext = AllocSetContextCreate(CurrentMemoryContext, "similar_pairs rows", ALLOCSET_DEFAULT_SIZES);
    if (SPI_connect() != SPI_OK_CONNECT) fail("similar_pairs: cannot run the query");
    const int ran = SPI_execute(query, true, 0);
    if (ran != SPI_OK_SELECT || SPI_tuptable == nullptr) {
        fail("similar_pairs: the query must be a SELECT of an id, a text and an optional block key");
    }
    TupleDesc columns = SPI_tuptable->tupdesc;
    if (columns->natts != 2 && columns->natts != 3) {
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("similar_pairs: the query returns %d columns; expected a SELECT of an id, a text and "
                               "an optional block key (2 or 3 columns)",
                               columns->natts)));
    }
    const bool withBlocks = columns->natts == 3;
    const Key::Kind idKind = keyKind(SPI_gettypeid(columns, 1));
    const Key::Kind blockKind = withBlocks ? keyKind(SPI_gettypeid(columns, 3)) : Key::Text;
    const uint64 total = SPI_processed;
    if (total > std::numeric_limits<std::uint32_t>::max()) fail("similar_pairs: the query gives too many rows");
    MemoryContext spiContext = MemoryContextSwitchTo(rowsContext);
    auto* rows = static_cast<NameRow*>(palloc_extended(std::max<uint64>(1, total) * sizeof(NameRow), MCXT_ALLOC_HUGE));
    std::size_t count = 0;
    for (uint64 i = 0; i < total; ++i) {
        if ((i & 0xfff) == 0) CHECK_FOR_INTERRUPTS();
        HeapTuple tuple = SPI_tuptable->vals[i];
        char* id = SPI_getvalue(tuple, columns, 1);
        char* name = SPI_getvalue(tuple, columns, 2);
        char* block = withBlocks ? SPI_getvalue(tuple, columns, 3) : nullptr;
        if (id == nullptr || name == nullptr || (withBlocks && block == nullptr)) continue;
        NameRow& row = rows[count++];
        row.id = keyOf(idKind, id);
        row.block = block != nullptr ? keyOf(blockKind, block) : Key{};
        row.idText = id;
        row.name = name;
        row.nameLength = std::strlen(name);
        row.blockText = block;
    }
    MemoryContextSwitchTo(spiContext);
    SPI_finish();

    Pair* pairs = nullptr;
    std::size_t pairCount = 0;
    std::size_t tooManyRows = 0;
    const Outcome outcome = findPairs(rows, count, withBlocks, k, withMinimum, minimum, &pairs, &pairCount, &tooManyRows);
    switch (outcome) {
        case Outcome::Complete: break;
        case Outcome::Stopped:
            CHECK_FOR_INTERRUPTS();
            fail("similar_pairs: interrupted");
        case Outcome::NoMemory:
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("similar_pairs: out of memory")));
            break;
        case Outcome::TooManyPairs:
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("similar_pairs: more than %lld pairs within max_distance %d in one block of %lld "
                                   "rows; give the query a block key as a third column (only rows of equal keys are "
                                   "compared), leave out empty or repeated texts, or lower max_distance",
                                   static_cast<long long>(kMaxBlockPairs), k, static_cast<long long>(tooManyRows))));
            break;
    }
    PG_TRY();
    {
        for (std::size_t i = 0; i < pairCount; ++i) {
            if ((i & 0xfff) == 0) CHECK_FOR_INTERRUPTS();
            const Pair& pair = pairs[i];
            const NameRow& a = rows[pair.first];
            const NameRow& b = rows[pair.second];
            Datum values[7];
            bool nulls[7] = {false, false, false, false, false, false, !withBlocks};
            values[0] = CStringGetTextDatum(a.idText);
            values[1] = CStringGetTextDatum(a.name);
            values[2] = CStringGetTextDatum(b.idText);
            values[3] = CStringGetTextDatum(b.name);
            values[4] = Int64GetDatum(pair.distance);
            values[5] = Float8GetDatum(pair.similarity);
            values[6] = withBlocks ? CStringGetTextDatum(a.blockText) : 0;
            tuplestore_putvalues(result->setResult, result->setDesc, values, nulls);
        }
    }
    PG_FINALLY();
    {
        std::free(pairs);
    }
    PG_END_TRY();
    MemoryContextDelete(rowsContext);
    return static_cast<Datum>(0);
}
