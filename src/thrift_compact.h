// Thrift's compact protocol, the writing half: what Parquet's page headers and
// its footer (the file metadata) are written in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The compact protocol's type codes, as a field header or a list header holds them.
enum ThriftType : int {
    THRIFT_TRUE = 1,  // a bool field that is true (in a field header the type is the value)
    THRIFT_FALSE = 2,
    THRIFT_BYTE = 3,
    THRIFT_I16 = 4,
    THRIFT_I32 = 5,
    THRIFT_I64 = 6,
    THRIFT_DOUBLE = 7,
    THRIFT_BINARY = 8,
    THRIFT_LIST = 9,
    THRIFT_SET = 10,
    THRIFT_MAP = 11,
    THRIFT_STRUCT = 12,
};

// Appends to `out`. A field's header holds the difference of its id from the
// field before it in the same struct, so each open struct keeps its last id.
struct ThriftWriter {
    std::string* out = nullptr;
    std::vector<int> last_id;  // one for each struct open, the innermost last
};

void thrift_start(ThriftWriter& w, std::string& out);

// The bytes of the varint (ULEB128) of `v`, and the zigzag mapping of signed
// numbers onto it (0, -1, 1, -2 ... as 0, 1, 2, 3 ...).
void thrift_varint(std::string& out, std::uint64_t v);
std::uint64_t thrift_zigzag(std::int64_t v);

// A field's header: one byte when the id follows the last by 1 to 15, else
// the type and the id as a zigzag varint.
void thrift_field(ThriftWriter& w, int id, ThriftType type);

void thrift_i32(ThriftWriter& w, int id, std::int32_t v);
void thrift_i64(ThriftWriter& w, int id, std::int64_t v);
void thrift_bool(ThriftWriter& w, int id, bool v);
void thrift_binary(ThriftWriter& w, int id, std::string_view bytes);

// A struct: opened as a field (or, with id 0, as a list's element, which has
// no field header), closed by its stop byte.
void thrift_struct_begin(ThriftWriter& w, int id);
void thrift_struct_end(ThriftWriter& w);
// The outermost struct, which is no field.
void thrift_message_begin(ThriftWriter& w);

// A list field's header; its `size` elements follow, each written with the
// element writers below (or as a struct with thrift_struct_begin(w, 0)).
void thrift_list(ThriftWriter& w, int id, ThriftType element, std::size_t size);
void thrift_list_i32(ThriftWriter& w, std::int32_t v);
void thrift_list_binary(ThriftWriter& w, std::string_view bytes);
