// The text form of a transaction: a line per field, values escaped so that every byte comes back,
// image data as base64 or a side file.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arcvane/nist.hpp"
#include "record_layout.h"

namespace arcvane::nist {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends the base64 of `data` to `out`.
void base64_encode(std::span<const uint8_t> data, std::string &out)
{
    out.reserve(out.size() + (data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += kBase64[(v >> s) & 63];
    }
    if (const size_t rest = data.size() - i) {
        const uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += rest == 2 ? kBase64[v >> 6 & 63] : '=';
        out += '=';
    }
}

bool base64_decode(std::string_view text, std::string &out)
{
    if (text.size() % 4)
        return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            const char *p = c ? std::strchr(kBase64, c) : nullptr;
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            if (!p || pad)
                return false;
            v = v << 6 | uint32_t(p - kBase64);
        }
        out += char(v >> 16);
        if (pad < 2)
            out += char(v >> 8);
        if (pad < 1)
            out += char(v);
    }
    return true;
}

bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size() || (n == 2 && c < 0xC2))
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Appends `value` with the text form's escapes to `out`.
void escape(const std::string &value, std::string &out)
{
    const bool utf8 = valid_utf8(value);
    out.reserve(out.size() + value.size());
    for (unsigned char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == uint8_t(kRS)) {
            out += "\\R";
        } else if (c == uint8_t(kUS)) {
            out += "\\U";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool unescape(std::string_view text, std::string &out)
{
    out.clear();
    out.reserve(text.size()); // escapes only shorten: a big value is never copied as it grows
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'R': out += kRS; break;
        case 'U': out += kUS; break;
        case 'x': {
            if (i + 2 >= text.size())
                return false;
            const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += char(hi << 4 | lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// A plain file name: no directory part, not "." or "..".
bool plain_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

bool text_value(std::string_view escaped, std::string &raw) { return unescape(escaped, raw); }

std::string text_escaped(std::string_view raw)
{
    std::string out;
    escape(std::string(raw), out);
    return out;
}

Status to_text(const Transaction &t, const TextOptions &options, std::string &text,
               std::vector<ExtractedFile> *side_files)
{
    if (!t.status)
        return failure(t.status.code, "the transaction is damaged, so it has no exact text form: " + t.status.message);
    if (!options.side_file_stem.empty() && (!side_files || !plain_name(options.side_file_stem)))
        return failure(StatusCode::bad_argument, "side files need a plain file name stem and a place to go");
    // Room for the whole text at once, so that a big value is not copied again as the text grows.
    size_t room = 128;
    for (const Record &r : t.records) {
        for (const Field &f : r.fields)
            room += 16 + f.tag.size() + (!r.binary && f.number == 999 ? (f.value.size() + 2) / 3 * 4 : f.value.size());
        if (r.binary)
            room += 32 + (record_data(r).size() + 2) / 3 * 4;
    }
    text.clear();
    text.reserve(room);
    text = "# ANSI/NIST-ITL transaction, Arcvane text form: RECORD.TYPE.FIELD=value\n";
    for (const Record &r : t.records) {
        const std::string prefix = std::to_string(r.index) + ".";
        const auto data_line = [&](const std::string &tag) {
            const std::span<const uint8_t> data = record_data(r);
            if (options.side_file_stem.empty()) {
                text += prefix + tag + ":base64=";
                base64_encode(data, text);
                text += '\n';
                return;
            }
            const std::string name = options.side_file_stem + "." + std::to_string(r.index) + "." +
                                     data_extension(r, data.data(), data.size());
            side_files->push_back({r.index, name, std::vector<uint8_t>(data.begin(), data.end()), ""});
            text += prefix + tag + ":file=" + name + "\n";
        };
        for (const Field &f : r.fields) {
            const std::string tag = r.binary ? std::to_string(r.type) + "." + f.tag : f.tag;
            if (!r.binary && f.number == 999) {
                data_line(tag);
            } else {
                text += prefix + tag + "=";
                escape(f.value, text);
                text += '\n';
            }
        }
        if (r.binary)
            data_line(std::to_string(r.type) + ".DATA");
    }
    return {};
}

Status from_text(std::string_view text, const SideFileReader &read_side_file, Transaction &out)
{
    return from_text(text, read_side_file, out, Holding::bytes_and_fields);
}

Status from_text(std::string_view text, const SideFileReader &read_side_file, Transaction &out, Holding holding)
{
    Transaction t;
    std::vector<std::string> data; // a binary record's data, by record
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto bad = [&](const std::string &why) {
            return failure(StatusCode::corrupt, "line " + std::to_string(line_number) + ": " + why);
        };
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return bad("no '=' (lines are RECORD.TYPE.FIELD=value)");
        std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        std::string_view encoding;
        if (const size_t colon = key.find(':'); colon != std::string_view::npos) {
            encoding = key.substr(colon + 1);
            key = key.substr(0, colon);
        }
        const size_t dot1 = key.find('.');
        const size_t dot2 = dot1 == std::string_view::npos ? dot1 : key.find('.', dot1 + 1);
        uint64_t index = 0, type = 0;
        if (dot2 == std::string_view::npos || !parse_digits(key.substr(0, dot1), 999999, index) ||
            !parse_digits(key.substr(dot1 + 1, dot2 - dot1 - 1), 999, type))
            return bad("\"" + std::string(key) + "\" is not RECORD.TYPE.FIELD");
        const std::string tag(key.substr(dot1 + 1));
        const std::string field_text(key.substr(dot2 + 1));
        if (index == t.records.size()) {
            Record r;
            r.index = int(index);
            r.type = int(type);
            r.binary = is_binary_type(r.type);
            t.records.push_back(std::move(r));
            data.emplace_back();
        } else if (index + 1 != t.records.size()) {
            return bad("record " + std::to_string(index) + " out of order (records are numbered 0, 1, 2, ...)");
        }
        Record &r = t.records.back();
        if (int(type) != r.type)
            return bad("record " + std::to_string(index) + " is Type-" + std::to_string(r.type) + ", not Type-" +
                       std::to_string(type));
        if (!r.fields.empty() && !r.binary && r.fields.back().number == 999)
            return bad("field " + std::to_string(type) + ".999 (the image data) comes last in its record");
        uint64_t number = 0;
        if (!r.binary && (!parse_digits(field_text, 999999, number) || number == 0))
            return bad("\"" + tag + "\" is not TYPE.FIELD");
        const bool data_field = r.binary ? field_text == "DATA" : number == 999;
        std::string bytes;
        if (encoding == "base64") {
            if (!data_field || !base64_decode(value, bytes))
                return bad(data_field ? "the base64 data does not decode" : "only image data is base64");
        } else if (encoding == "file") {
            const std::string name(value);
            if (!data_field || !plain_name(name))
                return bad(data_field ? "a side file is a plain file name beside the text" : "only image data is a side file");
            std::vector<uint8_t> content;
            if (!read_side_file)
                return bad("side files cannot be read here");
            if (Status s = read_side_file(name, content); !s)
                return bad(name + ": " + s.message);
            bytes.assign(reinterpret_cast<const char *>(content.data()), content.size()); // one copy, not two
        } else if (!encoding.empty()) {
            return bad("\"" + std::string(encoding) + "\" is not an encoding (base64 or file)");
        } else if (!unescape(value, bytes)) {
            return bad("a backslash that is not \\\\, \\R, \\U or \\xHH");
        }
        if (r.binary) {
            if (data_field) {
                data.back() = std::move(bytes);
                continue;
            }
            const auto fields = binary_header_fields(r.type);
            const auto known = std::find_if(fields.begin(), fields.end(),
                                            [&](const BinaryHeaderField &f) { return field_text == f.name; });
            if (known == fields.end())
                return bad("Type-" + std::to_string(type) + " has no header field " + field_text);
            r.fields.push_back({int(known - fields.begin()) + 1, field_text, bytes});
            continue;
        }
        if (number != 999)
            if (Status s = check_separators(bytes, 0, tag); !s)
                return bad(s.message);
        r.fields.push_back({int(number), tag, std::move(bytes)});
    }
    if (t.records.empty())
        return failure(StatusCode::corrupt, "the text holds no fields");
    for (size_t i = 0; i < t.records.size(); ++i) {
        Record &r = t.records[i];
        if (r.binary) {
            if (Status s = serialize_binary(r, {reinterpret_cast<const uint8_t *>(data[i].data()), data[i].size()},
                                            r.bytes); !s)
                return failure(s.code, "record " + std::to_string(i) + ": " + s.message);
            std::string().swap(data[i]);
            continue;
        }
        if (r.fields.front().number != 1) {
            char tag[32];
            std::snprintf(tag, sizeof tag, "%d.001", r.type);
            r.fields.insert(r.fields.begin(), Field{1, tag, ""});
        }
        if (holding == Holding::bytes_and_fields)
            r.bytes = serialize_tagged(r);
    }
    if (Status s = finish_transaction(t); !s)
        return s;
    out = std::move(t);
    return {};
}

} // namespace arcvane::nist
