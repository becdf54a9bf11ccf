// Thrift's compact protocol: varints, zigzag numbers, field headers by the
// difference of ids, list headers, and structs ended by a stop byte.
#include "thrift_compact.h"

void thrift_start(ThriftWriter& w, std::string& out) {
    w.out = &out;
    // Leaves no struct open, even if the writer was used before. thrift_message_begin has to come
    // next, because thrift_field reads last_id.back(), which needs an entry.
    w.last_id.clear();
}

// Low seven bits go first, and the high bit says that more follow: 300 becomes 0xAC 0x02, and 0 is
// the single byte 0x00.
void thrift_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::uint64_t thrift_zigzag(std::int64_t v) {
    // In unsigned arithmetic: a left shift of a negative number is not defined before C++20 everywhere.
    const auto u = static_cast<std::uint64_t>(v);
    // The xor flips all bits of a negative number: -3 doubles to -6, whose complement is 5.
    return (u << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

void thrift_field(ThriftWriter& w, int id, ThriftType type) {
    int& last = w.last_id.back();
    const int delta = id - last;
    // A high half of zero marks the long form, so a repeated or smaller id must go there too.
    // After id 1, an i32 field 3 is the byte 0x25, while field 20 is 0x05 0x28.
    if (delta > 0 && delta <= 15) {
        w.out->push_back(static_cast<char>((delta << 4) | type));
    } else {
        w.out->push_back(static_cast<char>(type));
        thrift_varint(*w.out, thrift_zigzag(id));
    }
    last = id;
}

void thrift_i32(ThriftWriter& w, int id, std::int32_t v) {
    thrift_field(w, id, THRIFT_I32);
    thrift_varint(*w.out, thrift_zigzag(v));
}

void thrift_i64(ThriftWriter& w, int id, std::int64_t v) {
    thrift_field(w, id, THRIFT_I64);
    thrift_varint(*w.out, thrift_zigzag(v));
}

void thrift_bool(ThriftWriter& w, int id, bool v) { thrift_field(w, id, v ? THRIFT_TRUE : THRIFT_FALSE); }

void thrift_binary(ThriftWriter& w, int id, std::string_view bytes) {
    thrift_field(w, id, THRIFT_BINARY);
    thrift_varint(*w.out, bytes.size());
    w.out->append(bytes);
}

void thrift_message_begin(ThriftWriter& w) { w.last_id.push_back(0); }

void thrift_struct_begin(ThriftWriter& w, int id) {
    if (id != 0) thrift_field(w, id, THRIFT_STRUCT);
    // Starting from 0 makes the first field's difference its own id. The parent's last id stays
    // beneath and counts again after thrift_struct_end.
    w.last_id.push_back(0);
}

void thrift_struct_end(ThriftWriter& w) {
    w.out->push_back(0);  // stop
    w.last_id.pop_back();
}

void thrift_list(ThriftWriter& w, int id, ThriftType element, std::size_t size) {
    thrift_field(w, id, THRIFT_LIST);
    // 15 in the high half marks a size that follows as a varint, so 14 is the largest short size.
    if (size < 15) {
        w.out->push_back(static_cast<char>((size << 4) | element));
    } else {
        w.out->push_back(static_cast<char>(0xF0 | element));
        thrift_varint(*w.out, size);
    }
}

void thrift_list_i32(ThriftWriter& w, std::int32_t v) { thrift_varint(*w.out, thrift_zigzag(v)); }

void thrift_list_binary(ThriftWriter& w, std::string_view bytes) {
    thrift_varint(*w.out, bytes.size());
    w.out->append(bytes);
}
