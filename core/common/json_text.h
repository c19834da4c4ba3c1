// JSON text for the structured results of the digit-analysis suite, read
// back by SQLite's json functions (json_each, ->>).
//
//  1. Numbers are written in the shortest form that reads back as the same
//     double; an infinity or NaN is written as null (JSON has neither).
//  2. The writer adds the commas; keys and text values are escaped.
#pragma once

#include <cstdint>
#include <string>

namespace ledgrix {

class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    JsonWriter& key(const char* name);  // the value follows
    void number(double v);
    void integer(std::int64_t v);
    void text(const char* v);  // null for a null pointer
    void null();

    const std::string& str() const { return text_; }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();

    std::string text_;
    bool first_ = true;     // no value yet at this level
    bool afterKey_ = false; // a key waits for its value
};

}  // namespace ledgrix
