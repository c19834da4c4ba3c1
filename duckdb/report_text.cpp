/*
 * Turns the values of a DuckDB result column into the report's text. ReportColumn owns the
 * column's logical type and points into the vector's data and validity memory. appendValue prints
 * NULLs as "(null)" and writes booleans, integers of every width, reals, strings, blobs and enums
 * straight from that memory. It hands every other type to appendCast, which rebuilds a
 * duckdb_value and lets DuckDB cast it to VARCHAR. nestedColumnProblem is the check made on a
 * whole result: it names the first column whose type the report cannot show.
 */
#include "duckdb/report_text.h"

#include <charconv>
#include <cstring>

#include "core/common/value_text.h"

namespace ledgrix::duckdb_adapter {
namespace {

// __extension__ keeps a pedantic GCC or Clang build from warning about the non-standard 128-bit
// type.
__extension__ typedef unsigned __int128 Unsigned128;

template <class Integer>
void appendInteger(Integer v, std::string& out) {
    // 24 bytes hold any 64-bit integer: at most 20 digits, or 19 digits and a sign.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

void appendUnsigned128(Unsigned128 v, std::string& out) {
    // 2^128 - 1 has 39 digits, so 40 bytes suffice. Digits are written backwards from the end: 105
    // stores '5', '0', '1' and appends "105". The do-while writes "0" for zero.
    char text[40];
    char* at = text + sizeof text;
    do {
        *--at = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    out.append(at, text + sizeof text);
}

// Two's complement: the magnitude of the most negative value is exact too.
void appendHugeint(duckdb_hugeint v, std::string& out) {
    // The signed upper half and unsigned lower half are joined as raw bits. A negative value is
    // negated in two's complement: -1 has every bit set, and ~bits + 1 is 1, printed after '-'.
    // The most negative value, 2^127, stays 2^127 as an unsigned number.
    Unsigned128 bits = (static_cast<Unsigned128>(static_cast<std::uint64_t>(v.upper)) << 64) | v.lower;
    if (v.upper < 0) {
        out.push_back('-');
        bits = ~bits + 1;
    }
    appendUnsigned128(bits, out);
}

void appendReal(double v, std::string& out) {
    char text[kRealTextMax];
    out.append(text, formatReal(v, text));
}

// Bytes up to the first NUL, as the SQLite report shows TEXT and BLOB.
void appendBytes(const char* bytes, std::size_t length, std::string& out) {
    // "ab\0cd" of length 5 appends "ab"; with no NUL every byte is appended.
    const void* nul = std::memchr(bytes, '\0', length);
    out.append(bytes, nul != nullptr ? static_cast<const char*>(nul) : bytes + length);
}

template <class T>
T at(const void* data, idx_t row) {
    // memcpy reads a T at byte offset row * sizeof(T) without relying on the pointer's alignment
    // or type.
    T value;
    std::memcpy(&value, static_cast<const char*>(data) + row * sizeof(T), sizeof(T));
    return value;
}

// A string the engine allocated, freed with duckdb_free.
struct OwnedText {
    char* text;
    ~OwnedText() { duckdb_free(text); }
};

// A value made for its cast to text.
struct OwnedValue {
    duckdb_value value;
    ~OwnedValue() {
        if (value != nullptr) duckdb_destroy_value(&value);
    }
};

// The bytes of a string-stored value (VARCHAR, BLOB, BIT, BIGNUM).
std::string_view stringAt(const void* data, idx_t row) {
    // The const_cast is needed because duckdb_string_t_data takes a non-const pointer; the bytes
    // are only read here.
    auto* strings = static_cast<duckdb_string_t*>(const_cast<void*>(data));
    duckdb_string_t* string = strings + row;
    return {duckdb_string_t_data(string), duckdb_string_t_length(*string)};
}

// A BIGNUM as DuckDB stores it: three bytes of header (the top bit set for
// a number >= 0, the rest the count of data bytes), then the magnitude's
// bytes from the most significant; a negative number has every bit of
// header and data inverted. The value API takes the magnitude in the same
// order (its header's "little endian" notwithstanding, which the type-list
// test holds it to).
duckdb_value bignumValue(std::string_view stored) {
    // Fewer than three bytes leaves no header; null makes appendCast append nothing.
    if (stored.size() < 3) return nullptr;
    const bool negative = (static_cast<unsigned char>(stored[0]) & 0x80) == 0;
    // The magnitude is copied because a negative one is inverted in place and the bignum takes a
    // non-const pointer. For example, a header with its top bit clear and data byte 0xFE becomes
    // magnitude 0x01 with negative set, that is -1.
    std::string magnitude(stored.substr(3));
    if (negative) {
        for (char& byte : magnitude) byte = static_cast<char>(~static_cast<unsigned char>(byte));
    }
    duckdb_bignum bignum{reinterpret_cast<std::uint8_t*>(magnitude.data()), magnitude.size(), negative};
    return duckdb_create_bignum(bignum);
}

// UUIDs are stored with the top bit flipped, so that they sort as text.
duckdb_value uuidValue(duckdb_hugeint stored) {
    // Flipping the top bit of the upper half undoes the stored order: a stored upper half of 0
    // becomes 0x8000000000000000.
    duckdb_uhugeint uuid{stored.lower, static_cast<std::uint64_t>(stored.upper) ^ (std::uint64_t{1} << 63)};
    return duckdb_create_uuid(uuid);
}

duckdb_value decimalValue(const void* data, idx_t row, duckdb_logical_type type) {
    // Width and scale come from the column type; the internal type tells which integer width holds
    // the unscaled value.
    duckdb_decimal decimal{duckdb_decimal_width(type), duckdb_decimal_scale(type), {0, 0}};
    std::int64_t small = 0;
    switch (duckdb_decimal_internal_type(type)) {
        case DUCKDB_TYPE_SMALLINT: small = at<std::int16_t>(data, row); break;
        case DUCKDB_TYPE_INTEGER: small = at<std::int32_t>(data, row); break;
        case DUCKDB_TYPE_BIGINT: small = at<std::int64_t>(data, row); break;
        case DUCKDB_TYPE_HUGEINT: decimal.value = at<duckdb_hugeint>(data, row); return duckdb_create_decimal(decimal);
        default: return nullptr;
    }
    // A 16-, 32- or 64-bit value is sign-extended into the hugeint. -5 gives lower
    // 0xFFFFFFFFFFFFFFFB and upper -1, which is -5 in 128 bits. An unknown internal type returns
    // null and so no text.
    decimal.value = {static_cast<std::uint64_t>(small), small < 0 ? -1 : 0};
    return duckdb_create_decimal(decimal);
}

// Null for every type that is not nested, which is how nestedColumnProblem tells the two apart.
const char* nestedTypeName(duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_LIST: return "LIST";
        case DUCKDB_TYPE_ARRAY: return "ARRAY";
        case DUCKDB_TYPE_STRUCT: return "STRUCT";
        case DUCKDB_TYPE_MAP: return "MAP";
        case DUCKDB_TYPE_UNION: return "UNION";
        default: return nullptr;
    }
}

}  // namespace

// The type handle is owned from here and destroyed with the column. The data and validity pointers
// point into the vector's own memory.
ReportColumn::ReportColumn(duckdb_vector vector, duckdb_logical_type type)
    : type_(type),
      id_(duckdb_get_type_id(type)),
      data_(duckdb_vector_get_data(vector)),
      validity_(duckdb_vector_get_validity(vector)) {}

ReportColumn::~ReportColumn() {
    if (type_ != nullptr) duckdb_destroy_logical_type(&type_);
}

// Moving clears the source's type so that exactly one destructor frees it.
ReportColumn::ReportColumn(ReportColumn&& other) noexcept
    : type_(other.type_), id_(other.id_), data_(other.data_), validity_(other.validity_) {
    other.type_ = nullptr;
}

void ReportColumn::appendValue(idx_t row, std::string& out) const {
    // A SQLNULL column is null in every row, and a null validity mask means no row is null.
    if (id_ == DUCKDB_TYPE_SQLNULL ||
        (validity_ != nullptr && !duckdb_validity_row_is_valid(const_cast<std::uint64_t*>(validity_), row))) {
        out.append("(null)");
        return;
    }
    switch (id_) {
        // Booleans print as 1 and 0, not true and false.
        case DUCKDB_TYPE_BOOLEAN: out.push_back(at<bool>(data_, row) ? '1' : '0'); return;
        case DUCKDB_TYPE_TINYINT: appendInteger(at<std::int8_t>(data_, row), out); return;
        case DUCKDB_TYPE_SMALLINT: appendInteger(at<std::int16_t>(data_, row), out); return;
        case DUCKDB_TYPE_INTEGER: appendInteger(at<std::int32_t>(data_, row), out); return;
        case DUCKDB_TYPE_BIGINT: appendInteger(at<std::int64_t>(data_, row), out); return;
        case DUCKDB_TYPE_UTINYINT: appendInteger(at<std::uint8_t>(data_, row), out); return;
        case DUCKDB_TYPE_USMALLINT: appendInteger(at<std::uint16_t>(data_, row), out); return;
        case DUCKDB_TYPE_UINTEGER: appendInteger(at<std::uint32_t>(data_, row), out); return;
        case DUCKDB_TYPE_UBIGINT: appendInteger(at<std::uint64_t>(data_, row), out); return;
        case DUCKDB_TYPE_HUGEINT: appendHugeint(at<duckdb_hugeint>(data_, row), out); return;
        case DUCKDB_TYPE_UHUGEINT: {
            const auto v = at<duckdb_uhugeint>(data_, row);
            appendUnsigned128((static_cast<Unsigned128>(v.upper) << 64) | v.lower, out);
            return;
        }
        case DUCKDB_TYPE_FLOAT: appendReal(at<float>(data_, row), out); return;
        case DUCKDB_TYPE_DOUBLE: appendReal(at<double>(data_, row), out); return;
        case DUCKDB_TYPE_VARCHAR:
        case DUCKDB_TYPE_BLOB: {
            const std::string_view bytes = stringAt(data_, row);
            appendBytes(bytes.data(), bytes.size(), out);
            return;
        }
        case DUCKDB_TYPE_ENUM: {
            idx_t index = 0;
            // The index width follows the enum's internal type; anything other than UTINYINT or
            // USMALLINT is read as 32 bits. The dictionary string is freed when text leaves scope,
            // and a null one appends nothing.
            switch (duckdb_enum_internal_type(type_)) {
                case DUCKDB_TYPE_UTINYINT: index = at<std::uint8_t>(data_, row); break;
                case DUCKDB_TYPE_USMALLINT: index = at<std::uint16_t>(data_, row); break;
                default: index = at<std::uint32_t>(data_, row); break;
            }
            const OwnedText text{duckdb_enum_dictionary_value(type_, index)};
            if (text.text != nullptr) out.append(text.text);
            return;
        }
        // Dates, times, intervals, decimals, UUIDs, bits and bignums go through DuckDB's cast; any
        // type not listed there appends nothing.
        default: appendCast(row, out); return;
    }
}

// Point 2: the value made again through the value API, and cast to VARCHAR.
void ReportColumn::appendCast(idx_t row, std::string& out) const {
    // value starts null, so a type without a case, or a builder that returns null, leaves out
    // untouched.
    OwnedValue value{nullptr};
    switch (id_) {
        case DUCKDB_TYPE_DATE: value.value = duckdb_create_date(at<duckdb_date>(data_, row)); break;
        case DUCKDB_TYPE_TIME: value.value = duckdb_create_time(at<duckdb_time>(data_, row)); break;
        case DUCKDB_TYPE_TIME_NS: value.value = duckdb_create_time_ns(at<duckdb_time_ns>(data_, row)); break;
        case DUCKDB_TYPE_TIME_TZ: value.value = duckdb_create_time_tz_value(at<duckdb_time_tz>(data_, row)); break;
        case DUCKDB_TYPE_TIMESTAMP: value.value = duckdb_create_timestamp(at<duckdb_timestamp>(data_, row)); break;
        case DUCKDB_TYPE_TIMESTAMP_TZ:
            // TIMESTAMP_TZ is read with the same layout as TIMESTAMP.
            value.value = duckdb_create_timestamp_tz(at<duckdb_timestamp>(data_, row));
            break;
        case DUCKDB_TYPE_TIMESTAMP_S:
            value.value = duckdb_create_timestamp_s(at<duckdb_timestamp_s>(data_, row));
            break;
        case DUCKDB_TYPE_TIMESTAMP_MS:
            value.value = duckdb_create_timestamp_ms(at<duckdb_timestamp_ms>(data_, row));
            break;
        case DUCKDB_TYPE_TIMESTAMP_NS:
            value.value = duckdb_create_timestamp_ns(at<duckdb_timestamp_ns>(data_, row));
            break;
        case DUCKDB_TYPE_INTERVAL: value.value = duckdb_create_interval(at<duckdb_interval>(data_, row)); break;
        case DUCKDB_TYPE_DECIMAL: value.value = decimalValue(data_, row, type_); break;
        case DUCKDB_TYPE_UUID: value.value = uuidValue(at<duckdb_hugeint>(data_, row)); break;
        case DUCKDB_TYPE_BIT: {
            // The bits are copied because duckdb_create_bit takes a non-const pointer.
            std::string bits(stringAt(data_, row));
            value.value = duckdb_create_bit({reinterpret_cast<std::uint8_t*>(bits.data()), bits.size()});
            break;
        }
        case DUCKDB_TYPE_BIGNUM: value.value = bignumValue(stringAt(data_, row)); break;
        default: break;
    }
    if (value.value == nullptr) return;
    // DuckDB's own VARCHAR cast gives the text, which OwnedText frees after it has been appended.
    const OwnedText text{duckdb_get_varchar(value.value)};
    if (text.text != nullptr) out.append(text.text);
}

std::optional<std::string> nestedColumnProblem(duckdb_result* result) {
    // Every column is checked and the first unshowable one is named. Nested types get their kind
    // in the message.
    for (idx_t k = 0; k < duckdb_column_count(result); ++k) {
        duckdb_logical_type type = duckdb_column_logical_type(result, k);
        const duckdb_type id = duckdb_get_type_id(type);
        // The logical type is destroyed as soon as its id is read, since only the id is needed.
        duckdb_destroy_logical_type(&type);
        const std::string name = duckdb_column_name(result, k);
        if (const char* nested = nestedTypeName(id)) {
            return std::string("the report cannot show the ") + nested + " column " + name +
                   " yet: cast it to VARCHAR (" + name + "::VARCHAR)";
        }
        // These ids have no case in appendValue or appendCast, so their rows would show as
        // nothing; the message asks for a cast instead.
        if (id == DUCKDB_TYPE_INVALID || id == DUCKDB_TYPE_ANY || id == DUCKDB_TYPE_STRING_LITERAL ||
            id == DUCKDB_TYPE_INTEGER_LITERAL) {
            return "the report cannot show the column " + name + ": cast it to VARCHAR (" + name + "::VARCHAR)";
        }
    }
    return std::nullopt;
}

}  // namespace ledgrix::duckdb_adapter
