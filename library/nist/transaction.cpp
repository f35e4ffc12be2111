// Walking the traditional encoding: Type-1 first, then the records its CNT field lists, each tagged
// (fields "T.NNN:value" separated by GS, ended by FS, length in field .001, binary data in .999) or
// binary (a fixed big-endian header whose first four bytes are the record length).
#include "arcvane/nist.hpp"

#include <algorithm>
#include <cstring>

#include "record_layout.h"

namespace arcvane::nist {

namespace {

std::string record_label(int index, int type)
{
    return "record " + std::to_string(index) + " (Type-" + std::to_string(type) + ")";
}

// "T.NNN:" at `at`; sets the type and field numbers and moves past the colon.
bool parse_tag(const uint8_t *data, size_t end, size_t &at, int &type, int &number, std::string &tag)
{
    size_t p = at;
    const size_t limit = std::min(end, at + 24);
    while (p < limit && data[p] != ':')
        ++p;
    if (p >= limit)
        return false;
    const std::string_view text(reinterpret_cast<const char *>(data + at), p - at);
    const size_t dot = text.find('.');
    uint64_t t = 0, n = 0;
    if (dot == std::string_view::npos || !parse_digits(text.substr(0, dot), 999, t) ||
        !parse_digits(text.substr(dot + 1), 999999, n))
        return false;
    type = int(t);
    number = int(n);
    tag.assign(text);
    at = p + 1;
    return true;
}

// The list of (type, IDC) pairs in a Type-1 CNT value after the first subfield.
struct Listed {
    int type;
    int idc;
};

bool parse_cnt(const std::string &value, std::vector<Listed> &listed, std::string &why)
{
    std::vector<std::string> subfields;
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i)
        if (i == value.size() || value[i] == kRS) {
            subfields.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    uint64_t declared = 0;
    for (size_t s = 0; s < subfields.size(); ++s) {
        const std::string &sub = subfields[s];
        const size_t us = sub.find(kUS);
        uint64_t a = 0, b = 0;
        if (us == std::string::npos || !parse_digits(sub.substr(0, us), 999, a) ||
            !parse_digits(sub.substr(us + 1), 999999, b)) {
            why = "subfield " + std::to_string(s + 1) + " is not \"type<US>number\"";
            return false;
        }
        if (s == 0) {
            if (a != 1) {
                why = "the first subfield does not start with 1";
                return false;
            }
            declared = b;
        } else {
            listed.push_back({int(a), int(b)});
        }
    }
    if (declared != listed.size()) {
        why = "says " + std::to_string(declared) + " records but lists " + std::to_string(listed.size());
        return false;
    }
    return true;
}

uint32_t be(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// A tagged record at `at`. On damage sets `error` and returns false.
bool read_tagged(std::span<const uint8_t> file, size_t at, int index, int expected_type, Record &r,
                 std::string &error, bool keep_bytes)
{
    const uint8_t *data = file.data();
    const size_t remain = file.size() - at;
    std::string label = record_label(index, expected_type);
    size_t p = at;
    int type = 0, number = 0;
    std::string tag;
    if (!parse_tag(data, file.size(), p, type, number, tag) || number != 1) {
        error = label + ": does not start with its length field " + std::to_string(expected_type) + ".001";
        return false;
    }
    if (expected_type >= 0 && type != expected_type) {
        error = label + ": the Type-1 record list says Type-" + std::to_string(expected_type) +
                " but the record starts with field " + tag;
        return false;
    }
    label = record_label(index, type);
    size_t q = p;
    while (q < file.size() && q - p < 20 && data[q] >= '0' && data[q] <= '9')
        ++q;
    uint64_t length = 0;
    if (!parse_digits(std::string_view(reinterpret_cast<const char *>(data + p), q - p), kAnyDigits, length) ||
        q >= file.size() || (data[q] != kGS && data[q] != kFS)) {
        error = label + ": field " + tag + " is not a length";
        return false;
    }
    if (length > remain) {
        error = label + ": field " + tag + " says " + std::to_string(length) + " bytes but " +
                std::to_string(remain) + " remain";
        return false;
    }
    if (length < q + 1 - at) {
        error = label + ": field " + tag + " says " + std::to_string(length) +
                " bytes, fewer than the field itself takes";
        return false;
    }
    const size_t end = at + size_t(length);
    if (data[end - 1] != kFS) {
        error = label + ": the " + std::to_string(length) + " bytes field " + tag +
                " gives do not end with a file separator (FS)";
        return false;
    }
    r.type = type;
    r.binary = false;
    r.length = length;
    r.offset = at;
    if (keep_bytes)
        r.bytes.assign(data + at, data + end);

    // Fields, each up to the next GS; the last one ends at the record's FS; 999 takes the rest.
    p = at;
    while (p < end) {
        int ftype = 0, fnumber = 0;
        std::string ftag;
        const size_t field_start = p;
        if (!parse_tag(data, end, p, ftype, fnumber, ftag) || ftype != type) {
            error = label + ": no field tag at byte " + std::to_string(field_start - at) + " of the record";
            return false;
        }
        size_t value_end = p;
        if (fnumber == 999) {
            value_end = end - 1;
        } else {
            while (value_end < end - 1 && data[value_end] != kGS)
                ++value_end;
        }
        r.fields.push_back({fnumber, std::move(ftag), std::string(reinterpret_cast<const char *>(data + p),
                                                                  value_end - p)});
        p = value_end + 1;
        if (fnumber == 999 && p != end)
            break;
    }
    if (const Field *idc = r.field(2)) {
        uint64_t v = 0;
        if (parse_digits(idc->value, 999999, v))
            r.idc = int(v);
    }
    return true;
}

bool read_binary(std::span<const uint8_t> file, size_t at, int index, int type, Record &r, std::string &error)
{
    const std::string label = record_label(index, type);
    const size_t remain = file.size() - at;
    const size_t header = binary_header_size(type);
    if (remain < 4) {
        error = label + ": field LEN needs 4 bytes but " + std::to_string(remain) + " remain";
        return false;
    }
    const uint32_t length = be(file.data() + at, 4);
    if (length > remain) {
        error = label + ": field LEN says " + std::to_string(length) + " bytes but " + std::to_string(remain) +
                " remain";
        return false;
    }
    if (length < header) {
        error = label + ": field LEN says " + std::to_string(length) + " bytes, fewer than the " +
                std::to_string(header) + "-byte header";
        return false;
    }
    r.type = type;
    r.binary = true;
    r.length = length;
    r.offset = at;
    r.bytes.assign(file.data() + at, file.data() + at + length);
    read_binary_fields(r);
    return true;
}

} // namespace

void read_binary_fields(Record &r)
{
    const uint8_t *h = r.bytes.data();
    r.fields.clear();
    for (const BinaryHeaderField &f : binary_header_fields(r.type)) {
        std::string value;
        if (f.repeat > 1) {
            for (int i = 0; i < f.repeat; ++i)
                value += (i ? "," : "") + std::to_string(h[f.offset + i]);
        } else {
            value = std::to_string(be(h + f.offset, f.size));
        }
        r.fields.push_back({int(r.fields.size()) + 1, f.name, value});
    }
    r.idc = h[4];
}

bool tag_reads_back(const std::string &tag, int &type, int &number)
{
    // As the tag stands before its colon at the start of a field.
    const std::string text = tag + ':';
    size_t at = 0;
    std::string read;
    return parse_tag(reinterpret_cast<const uint8_t *>(text.data()), text.size(), at, type, number, read) &&
           at == text.size();
}

const Field *Record::field(int number) const
{
    for (const Field &f : fields)
        if (f.number == number)
            return &f;
    return nullptr;
}

namespace {

Transaction parse_records(std::span<const uint8_t> bytes, bool keep_bytes)
{
    Transaction t;
    // Damage ends the walk, told at the byte where the record that could not be read starts.
    const auto stop = [&t](StatusCode code, std::string message, size_t at) {
        t.status = failure(code, std::move(message), at);
        return t;
    };
    if (bytes.empty())
        return stop(StatusCode::truncated, "the file is empty", 0);
    Record first;
    first.index = 0;
    std::string error;
    if (!read_tagged(bytes, 0, 0, 1, first, error, keep_bytes))
        return stop(StatusCode::corrupt, std::move(error), 0);
    first.idc.reset();
    std::vector<Listed> listed;
    std::string why;
    const Field *cnt = first.field(3);
    if (!cnt)
        return stop(StatusCode::corrupt, "record 0 (Type-1): field 1.003 (the record list) is missing", 0);
    if (!parse_cnt(cnt->value, listed, why))
        return stop(StatusCode::corrupt, "record 0 (Type-1): field 1.003 " + why, 0);
    size_t at = size_t(first.length);
    t.records.push_back(std::move(first));
    describe_image(t.records.back(), t);

    for (size_t i = 0; i < listed.size(); ++i) {
        const int index = int(i) + 1;
        if (at >= bytes.size())
            return stop(StatusCode::truncated,
                        record_label(index, listed[i].type) + ": the file ends before it (" +
                            std::to_string(listed.size() - i) + " of the listed records missing)",
                        at);
        Record r;
        r.index = index;
        const bool ok = is_binary_type(listed[i].type) ? read_binary(bytes, at, index, listed[i].type, r, error)
                                                       : read_tagged(bytes, at, index, listed[i].type, r, error, keep_bytes);
        if (!ok)
            return stop(StatusCode::corrupt, std::move(error), at);
        at += size_t(r.length);
        t.records.push_back(std::move(r));
        describe_image(t.records.back(), t);
    }
    t.trailing_bytes = bytes.size() - at;
    if (t.trailing_bytes)
        t.status = failure(StatusCode::corrupt,
                           std::to_string(t.trailing_bytes) + " bytes follow the last record the Type-1 record lists",
                           at);
    return t;
}

} // namespace

Transaction parse_transaction(std::span<const uint8_t> bytes) { return parse_records(bytes, true); }

Transaction parse_transaction(std::span<const uint8_t> bytes, Holding holding)
{
    return parse_records(bytes, holding == Holding::bytes_and_fields);
}

Transaction parse_fields_only(std::span<const uint8_t> bytes) { return parse_records(bytes, false); }

Status put_record(const Record &r, const ByteSink &put)
{
    if (r.binary || !r.bytes.empty())
        return put(r.bytes);
    const auto text = [&put](std::string_view piece) {
        return put({reinterpret_cast<const uint8_t *>(piece.data()), piece.size()});
    };
    const char gs = kGS, colon = ':', fs = kFS;
    for (size_t i = 0; i < r.fields.size(); ++i) {
        const Field &f = r.fields[i];
        if (i)
            if (Status s = text({&gs, 1}); !s)
                return s;
        if (Status s = text(f.tag); !s)
            return s;
        if (Status s = text({&colon, 1}); !s)
            return s;
        if (Status s = text(f.value); !s)
            return s;
    }
    return text({&fs, 1});
}

std::vector<uint8_t> write_transaction(const Transaction &t)
{
    std::vector<uint8_t> out;
    size_t total = 0;
    for (const Record &r : t.records)
        total += r.bytes.empty() ? size_t(r.length) : r.bytes.size();
    out.reserve(total);
    write_transaction(t, [&out](std::span<const uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return Status{};
    });
    return out;
}

Status write_transaction(const Transaction &t, const ByteSink &put)
{
    for (const Record &r : t.records)
        if (Status s = put_record(r, put); !s)
            return s;
    return {};
}

} // namespace arcvane::nist
