// Changing a transaction: records rebuilt from their fields, the Type-1 record list kept in step, and
// fields, subfields and items set, inserted and deleted by address.
#include <algorithm>
#include <cstdio>

#include "arcvane/nist.hpp"
#include "record_layout.h"

namespace arcvane::nist {

namespace {

std::string join(const std::vector<std::string> &parts, char separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string two_digits(int idc)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", idc);
    return text;
}

// The IDC as the record list names it: a tagged record's .002 text when it is a number, else two digits.
std::string listed_idc(const Record &r)
{
    uint64_t v = 0;
    if (!r.binary)
        if (const Field *f = r.field(2); f && parse_digits(f->value, 999999, v))
            return f->value;
    return two_digits(r.idc.value_or(0));
}

// Whether a record list value names exactly these records.
bool list_matches(const std::string &value, const Transaction &t)
{
    const std::vector<std::string> subfields = split_value(value, kRS);
    if (subfields.size() != t.records.size())
        return false;
    for (size_t i = 0; i < subfields.size(); ++i) {
        const std::vector<std::string> items = split_value(subfields[i], kUS);
        uint64_t a = 0, b = 0;
        if (items.size() != 2 || !parse_digits(items[0], 999, a) || !parse_digits(items[1], 999999, b))
            return false;
        if (i == 0 ? (a != 1 || b != t.records.size() - 1)
                   : (int(a) != t.records[i].type || (t.records[i].idc && int(b) != *t.records[i].idc)))
            return false;
    }
    return true;
}

std::string record_list(const Transaction &t)
{
    std::string value = "1";
    value += kUS;
    value += std::to_string(t.records.size() - 1);
    for (size_t i = 1; i < t.records.size(); ++i) {
        value += kRS;
        value += std::to_string(t.records[i].type);
        value += kUS;
        value += listed_idc(t.records[i]);
    }
    return value;
}

Status find_record(const Transaction &t, const Address &a, size_t &index)
{
    if (a.record >= 0) {
        if (size_t(a.record) >= t.records.size() || t.records[size_t(a.record)].type != a.type)
            return failure(StatusCode::bad_argument, "there is no Type-" + std::to_string(a.type) + " record " +
                                                         std::to_string(a.record));
        index = size_t(a.record);
        return {};
    }
    std::vector<size_t> found;
    for (const Record &r : t.records)
        if (r.type == a.type)
            found.push_back(size_t(r.index));
    if (found.empty())
        return failure(StatusCode::bad_argument, "the transaction has no Type-" + std::to_string(a.type) + " record");
    if (found.size() > 1) {
        std::string which;
        for (size_t i : found)
            which += (which.empty() ? "" : ", ") + std::to_string(i);
        return failure(StatusCode::bad_argument, "several Type-" + std::to_string(a.type) + " records (" + which +
                                                     "): name one as RECORD:" + address_text(a));
    }
    index = found.front();
    return {};
}

// A binary header field's value from its text: one number, or six for FGP.
bool binary_value(const BinaryHeaderField &f, const std::string &text, std::vector<uint8_t> &bytes)
{
    const std::vector<std::string> parts = f.repeat > 1 ? split_value(text, ',') : std::vector<std::string>{text};
    if (parts.size() != size_t(f.repeat))
        return false;
    const uint64_t limit = f.size >= 4 ? 0xFFFFFFFFu : (uint64_t(1) << (8 * f.size)) - 1;
    bytes.clear();
    for (const std::string &p : parts) {
        uint64_t v = 0;
        if (!parse_digits(p, limit, v))
            return false;
        for (int i = f.size - 1; i >= 0; --i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    return true;
}

Status edit_binary(Record &r, const Address &a, Edit edit, std::string_view value)
{
    const std::string where = address_text(a);
    if (edit != Edit::Set || a.subfield || a.item)
        return failure(StatusCode::bad_argument, where + ": a binary record's header fields can only be set");
    const auto fields = binary_header_fields(r.type);
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool named = a.field <= 0 ? a.name == fields[i].name : size_t(a.field) == i + 1;
        if (!named)
            continue;
        if (i == 0)
            return failure(StatusCode::bad_argument, where + ": the length is computed");
        std::vector<uint8_t> bytes;
        if (!binary_value(fields[i], std::string(value), bytes))
            return failure(StatusCode::bad_argument, where + ": \"" + std::string(value) + "\" is not a value for " +
                                                         fields[i].name);
        std::vector<uint8_t> data(record_data(r).begin(), record_data(r).end());
        r.fields[i].value = value;
        std::vector<uint8_t> out;
        if (Status s = serialize_binary(r, data, out); !s)
            return s;
        r.bytes = std::move(out);
        return {};
    }
    return failure(StatusCode::bad_argument, where + ": Type-" + std::to_string(r.type) + " has no such header field");
}

// Changes one part (subfield or item) list: set, insert before, or delete the 1-based `at`.
Status edit_parts(std::vector<std::string> &parts, int at, Edit edit, const std::string &value, const std::string &where)
{
    const size_t n = parts.size();
    const size_t i = size_t(at) - 1;
    if (edit == Edit::Delete) {
        if (i >= n)
            return failure(StatusCode::bad_argument, where + " is not there");
        parts.erase(parts.begin() + long(i));
    } else if (i > n) {
        return failure(StatusCode::bad_argument, where + ": there are only " + std::to_string(n));
    } else if (edit == Edit::Set && i < n) {
        parts[i] = value;
    } else {
        parts.insert(parts.begin() + long(i), value);
    }
    return {};
}

Status edit_tagged(Record &r, const Address &a, Edit edit, std::string_view value_view)
{
    const std::string where = address_text(a);
    const std::string value(value_view);
    if (a.field <= 0)
        return failure(StatusCode::bad_argument, where + ": tagged records number their fields");
    if (a.field == 1 || (r.type == 1 && a.field == 3))
        return failure(StatusCode::bad_argument, where + " is computed from the records");
    // Image data (field 999) runs to the record's end and may hold any byte.
    if (edit != Edit::Delete && a.field != 999)
        if (Status s = check_separators(value, a.subfield == 0 ? 0 : a.item == 0 ? 1 : 2, where); !s)
            return s;
    auto it = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field &f) { return f.number == a.field; });
    const bool present = it != r.fields.end();
    if (a.subfield == 0) {
        if (edit == Edit::Delete) {
            if (!present)
                return failure(StatusCode::bad_argument, where + " is not there");
            r.fields.erase(it);
        } else if (present && edit == Edit::Insert) {
            return failure(StatusCode::bad_argument, where + " is there already (set it instead)");
        } else if (present) {
            it->value = value;
        } else {
            // In number order; the image data stays last.
            auto before = std::find_if(r.fields.begin(), r.fields.end(), [&](const Field &f) {
                return f.number > a.field || (f.number == 999 && a.field != 999);
            });
            char tag[32];
            std::snprintf(tag, sizeof tag, "%d.%03d", r.type, a.field);
            r.fields.insert(before, Field{a.field, tag, value});
        }
    } else {
        if (!present) {
            if (edit == Edit::Delete || a.subfield != 1 || a.item > 1)
                return failure(StatusCode::bad_argument, where + ": the field is not there");
            return edit_tagged(r, {a.record, a.type, a.field, 0, 0, {}}, Edit::Set, value);
        }
        std::vector<std::string> subfields = split_value(it->value, kRS);
        if (a.item == 0) {
            if (Status s = edit_parts(subfields, a.subfield, edit, value, where); !s)
                return s;
        } else {
            if (size_t(a.subfield) > subfields.size())
                return failure(StatusCode::bad_argument, where + ": the subfield is not there");
            std::vector<std::string> items = split_value(subfields[size_t(a.subfield) - 1], kUS);
            if (Status s = edit_parts(items, a.item, edit, value, where); !s)
                return s;
            if (items.empty())
                subfields.erase(subfields.begin() + a.subfield - 1);
            else
                subfields[size_t(a.subfield) - 1] = join(items, kUS);
        }
        if (subfields.empty())
            r.fields.erase(it);
        else
            it->value = join(subfields, kRS);
    }
    if (!r.bytes.empty()) // else held by its fields
        r.bytes = serialize_tagged(r);
    return {};
}

} // namespace

std::vector<std::string> split_value(const std::string &value, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i)
        if (i == value.size() || value[i] == separator) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

void append_json_string(std::string &out, const std::string &text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

Field *mutable_field(Record &r, int number)
{
    for (Field &f : r.fields)
        if (f.number == number)
            return &f;
    return nullptr;
}

namespace {

// A tagged record's length field (the first field numbered 1) and the text it is written with: its
// own text when that is the record's length, else the length computed; null when there is none.
const Field *tagged_length(const Record &r, std::string &length)
{
    const Field *field = nullptr;
    size_t rest = 1; // all but the length's digits, FS included
    for (size_t i = 0; i < r.fields.size(); ++i) {
        const Field &f = r.fields[i];
        rest += (i ? 1 : 0) + f.tag.size() + 1;
        if (f.number == 1 && !field)
            field = &f;
        else
            rest += f.value.size();
    }
    if (!field)
        return nullptr;
    // The length counts its own digits; a written length that is right stays as written.
    uint64_t stated = 0;
    length = field->value;
    if (!parse_digits(length, uint64_t(1) << 62, stated) || stated != rest + length.size()) {
        size_t n = rest;
        for (int i = 0; i < 3; ++i)
            n = rest + std::to_string(n).size();
        length = std::to_string(n);
    }
    return field;
}

Status not_read_back(size_t index, const Record &r, const std::string &why)
{
    return failure(StatusCode::corrupt, "the changed transaction does not read back: record " + std::to_string(index) +
                                            " (Type-" + std::to_string(r.type) + "): " + why);
}

// A transaction held by its fields made whole as reading its bytes back would make it, without making
// them: each tagged record's length field written as serialize_tagged writes it, every field checked to
// read back as it stands, and indexes, offsets, lengths, IDCs and images set from the records.
Status settle_fields(Transaction &t)
{
    size_t at = 0;
    for (size_t i = 0; i < t.records.size(); ++i) {
        Record &r = t.records[i];
        r.index = int(i);
        r.offset = at;
        if (r.binary != is_binary_type(r.type))
            return not_read_back(i, r, "its type is read the other way");
        if (r.binary) {
            read_binary_fields(r);
            r.length = r.bytes.size();
        } else {
            std::string length;
            const Field *length_field = tagged_length(r, length);
            int type = 0, number = 0;
            if (!length_field || length_field != &r.fields.front() || !tag_reads_back(length_field->tag, type, number) ||
                number != 1 || type != r.type)
                return not_read_back(i, r, "it does not start with its length field");
            r.fields.front().value = length;
            for (size_t k = 0; k < r.fields.size(); ++k) {
                Field &f = r.fields[k];
                if (!tag_reads_back(f.tag, type, number) || type != r.type)
                    return not_read_back(i, r, "field tag \"" + text_escaped(f.tag.substr(0, 24)) + "\" does not read back");
                if ((number == 999 && k + 1 != r.fields.size()) ||
                    (number != 999 && f.value.find(kGS) != std::string::npos))
                    return not_read_back(i, r, "field " + f.tag + " does not end where it reads back");
                f.number = number;
            }
            uint64_t stated = 0;
            parse_digits(length, kAnyDigits, stated);
            r.length = stated;
            std::vector<uint8_t>().swap(r.bytes);
            uint64_t idc = 0;
            if (const Field *f = r.field(2); i > 0 && f && parse_digits(f->value, 999999, idc))
                r.idc = int(idc);
            else
                r.idc.reset();
        }
        at += size_t(r.length);
    }
    for (Record &r : t.records)
        describe_image(r, t);
    t.status = {};
    t.trailing_bytes = 0;
    return {};
}

} // namespace

std::vector<uint8_t> serialize_tagged(const Record &r)
{
    // Built in place (a big value is copied once), the length's digits with the rest.
    std::string length;
    const Field *length_field = tagged_length(r, length);
    size_t total = 1;
    for (const Field &f : r.fields)
        total += f.tag.size() + 2 + (&f == length_field ? length.size() : f.value.size());
    std::vector<uint8_t> body;
    body.reserve(total);
    const auto append = [&body](std::string_view text) { body.insert(body.end(), text.begin(), text.end()); };
    for (const Field &f : r.fields) {
        if (!body.empty())
            body.push_back(uint8_t(kGS));
        append(f.tag);
        body.push_back(':');
        append(&f == length_field ? std::string_view(length) : std::string_view(f.value));
    }
    body.push_back(uint8_t(kFS));
    return body;
}

Status serialize_binary(const Record &r, std::span<const uint8_t> data, std::vector<uint8_t> &out)
{
    const auto fields = binary_header_fields(r.type);
    const size_t header = binary_header_size(r.type);
    const uint64_t length = uint64_t(header) + data.size();
    if (length > 0xFFFFFFFFu)
        return failure(StatusCode::too_large, "the record's data does not fit a binary record");
    out.assign(header, 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        const BinaryHeaderField &f = fields[i];
        std::vector<uint8_t> bytes;
        const Field *given = nullptr;
        for (const Field &g : r.fields)
            if (g.tag == f.name)
                given = &g;
        if (i == 0) {
            binary_value(f, std::to_string(length), bytes);
        } else if (!given || !binary_value(f, given->value, bytes)) {
            return failure(StatusCode::bad_argument, "Type-" + std::to_string(r.type) + " field " + f.name + ": " +
                                                         (given ? "\"" + given->value + "\" is not a value" : "missing"));
        }
        std::copy(bytes.begin(), bytes.end(), out.begin() + f.offset);
    }
    out.insert(out.end(), data.begin(), data.end());
    return {};
}

std::span<const uint8_t> record_data(const Record &r)
{
    if (r.binary) {
        const size_t header = binary_header_size(r.type);
        return r.bytes.size() > header ? std::span<const uint8_t>(r.bytes).subspan(header) : std::span<const uint8_t>();
    }
    const Field *f = r.field(999);
    return f ? std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(f->value.data()), f->value.size())
             : std::span<const uint8_t>();
}

std::span<const uint8_t> image_data(const Record &r)
{
    if (!r.image)
        return {};
    const ImageInfo &info = *r.image;
    if (!r.binary && r.bytes.empty()) {
        const Field *f = r.field(999);
        return f && f->value.size() == info.data_length
                   ? std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(f->value.data()), f->value.size())
                   : std::span<const uint8_t>();
    }
    if (info.data_offset > r.bytes.size() || info.data_length > r.bytes.size() - info.data_offset)
        return {};
    return std::span<const uint8_t>(r.bytes).subspan(info.data_offset, info.data_length);
}

Status finish_transaction(Transaction &t)
{
    if (t.records.empty() || t.records.front().type != 1 || t.records.front().binary)
        return failure(StatusCode::bad_argument, "a transaction starts with its Type-1 record");
    const bool by_fields = t.records.front().bytes.empty();
    for (size_t i = 1; i < t.records.size(); ++i) {
        Record &r = t.records[i];
        if (r.type == 1)
            return failure(StatusCode::bad_argument, "record " + std::to_string(i) + ": only the first record is Type-1");
        uint64_t idc = 0;
        if (r.binary)
            r.idc = r.bytes.size() > 4 ? r.bytes[4] : 0;
        else if (const Field *f = r.field(2); f && parse_digits(f->value, 999999, idc))
            r.idc = int(idc);
        else
            r.idc.reset();
    }
    Record &first = t.records.front();
    Field *list = mutable_field(first, 3);
    if (!list || !list_matches(list->value, t)) {
        if (list) {
            list->value = record_list(t);
        } else {
            auto before = std::find_if(first.fields.begin(), first.fields.end(),
                                       [](const Field &f) { return f.number > 3; });
            first.fields.insert(before, Field{3, "1.003", record_list(t)});
        }
        if (!by_fields)
            first.bytes = serialize_tagged(first);
    }
    if (by_fields)
        return settle_fields(t);
    // The records are read back from their bytes alone: what `t` held goes first, so that a big value
    // is held twice at most (the bytes and the record read from them), not four times.
    std::vector<uint8_t> bytes = write_transaction(t);
    t.records.clear();
    t.records.shrink_to_fit();
    Transaction again = parse_transaction(bytes);
    std::vector<uint8_t>().swap(bytes);
    if (!again.status)
        return failure(again.status.code, "the changed transaction does not read back: " + again.status.message);
    t = std::move(again);
    return {};
}

std::string data_extension(const Record &r, const uint8_t *data, size_t size)
{
    switch (r.image ? r.image->compression : Compression::Other) {
    case Compression::Wsq: return "wsq";
    case Compression::JpegBaseline:
    case Compression::JpegLossless: return "jpg";
    case Compression::Jpeg2000:
    case Compression::Jpeg2000Lossless: return size >= 8 && data[3] == 12 && data[4] == 'j' ? "jp2" : "j2k";
    case Compression::Png: return "png";
    default: return "bin";
    }
}

Status parse_address(std::string_view text, Address &out)
{
    Address a;
    const std::string original(text);
    const auto bad = [&] {
        return failure(StatusCode::bad_argument,
                       "\"" + original + "\" is not an address ([RECORD:]TYPE.FIELD[.SUBFIELD[.ITEM]])");
    };
    uint64_t v = 0;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (!parse_digits(text.substr(0, colon), 999999, v))
            return bad();
        a.record = int(v);
        text.remove_prefix(colon + 1);
    }
    std::vector<std::string> parts = split_value(std::string(text), '.');
    if (parts.size() < 2 || parts.size() > 4 || !parse_digits(parts[0], 999, v))
        return bad();
    a.type = int(v);
    if (parse_digits(parts[1], 999999, v) && v > 0) {
        a.field = int(v);
    } else {
        // A binary header field by its name ("4.IMP").
        if (parts.size() != 2 || parts[1].empty() || parts[1].size() > 8 ||
            !std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return bad();
        a.field = -1;
        a.name = parts[1];
    }
    if (parts.size() > 2) {
        if (!parse_digits(parts[2], 999999, v) || v == 0)
            return bad();
        a.subfield = int(v);
    }
    if (parts.size() > 3) {
        if (!parse_digits(parts[3], 999999, v) || v == 0)
            return bad();
        a.item = int(v);
    }
    out = a;
    return {};
}

std::string address_text(const Address &a)
{
    std::string text = a.record >= 0 ? std::to_string(a.record) + ":" : "";
    char field[32];
    if (a.field > 0)
        std::snprintf(field, sizeof field, "%d.%03d", a.type, a.field);
    else
        std::snprintf(field, sizeof field, "%d.%s", a.type, a.name.c_str());
    text += field;
    if (a.subfield)
        text += "." + std::to_string(a.subfield);
    if (a.item)
        text += "." + std::to_string(a.item);
    return text;
}

Status edit_field(Transaction &t, const Address &at, Edit edit, std::string_view value)
{
    if (!t.status)
        return failure(t.status.code, "the transaction is damaged, so it is not changed: " + t.status.message);
    size_t index = 0;
    if (Status s = find_record(t, at, index); !s)
        return s;
    Transaction changed = t;
    Record &r = changed.records[index];
    if (Status s = r.binary ? edit_binary(r, at, edit, value) : edit_tagged(r, at, edit, value); !s)
        return s;
    if (Status s = finish_transaction(changed); !s)
        return s;
    t = std::move(changed);
    return {};
}

Status insert_record(Transaction &t, size_t position, int type, int idc, const std::vector<Field> &fields,
                     std::span<const uint8_t> data)
{
    if (!t.status)
        return failure(t.status.code, "the transaction is damaged, so it is not changed: " + t.status.message);
    if (position < 1 || position > t.records.size())
        return failure(StatusCode::bad_argument, "a record goes after the Type-1 record and at most at the end");
    if (type < 2 || type > 99 || idc < 0 || idc > (is_binary_type(type) ? 255 : 99))
        return failure(StatusCode::bad_argument, "Type-" + std::to_string(type) + " IDC " + std::to_string(idc) +
                                                     " cannot be inserted");
    Record r;
    r.type = type;
    r.binary = is_binary_type(type);
    r.idc = idc;
    if (r.binary) {
        r.fields = fields;
        r.fields.insert(r.fields.begin(), {Field{1, "LEN", "0"}, Field{2, "IDC", std::to_string(idc)}});
        if (Status s = serialize_binary(r, data, r.bytes); !s)
            return s;
    } else {
        const auto tag = [type](int number) {
            char text[32];
            std::snprintf(text, sizeof text, "%d.%03d", type, number);
            return std::string(text);
        };
        r.fields = {Field{1, tag(1), ""}, Field{2, tag(2), two_digits(idc)}};
        for (const Field &f : fields)
            if (f.number > 2 && f.number != 999) {
                if (Status s = check_separators(f.value, 0, tag(f.number)); !s)
                    return s;
                r.fields.push_back(f.tag.empty() ? Field{f.number, tag(f.number), f.value} : f);
            }
        std::stable_sort(r.fields.begin(), r.fields.end(),
                         [](const Field &x, const Field &y) { return x.number < y.number; });
        if (!data.empty())
            r.fields.push_back({999, tag(999), std::string(data.begin(), data.end())});
        r.bytes = serialize_tagged(r);
    }
    Transaction changed = t;
    changed.records.insert(changed.records.begin() + long(position), std::move(r));
    if (Status s = finish_transaction(changed); !s)
        return s;
    t = std::move(changed);
    return {};
}

Status delete_record(Transaction &t, size_t index)
{
    if (!t.status)
        return failure(t.status.code, "the transaction is damaged, so it is not changed: " + t.status.message);
    if (index == 0 || index >= t.records.size())
        return failure(StatusCode::bad_argument, "there is no record " + std::to_string(index) +
                                                     " to delete (the Type-1 record stays)");
    Transaction changed = t;
    changed.records.erase(changed.records.begin() + long(index));
    if (Status s = finish_transaction(changed); !s)
        return s;
    t = std::move(changed);
    return {};
}

} // namespace arcvane::nist
