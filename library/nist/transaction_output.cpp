// What the command line shows and writes of a transaction: the record listing (JSON and text), the
// extracted image files, and the rewritten transaction.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arcvane/image.hpp"
#include "arcvane/nist.hpp"
#include "core/wsq/encoder.h"
#include "core/wsq/status.h"
#include "formats/g4fax.h"
#include "record_layout.h"
#include "user_defined_image.h"

namespace arcvane::nist {

namespace {

// The positions a record names in FGP (binary: six values, 255 unused; tagged: .013 subfields), in order.
std::vector<int> positions(const Record &r)
{
    std::vector<int> out;
    const bool tagged_print = !r.binary && (r.type == 13 || r.type == 14 || r.type == 15);
    if (!(r.binary && r.type >= 3 && r.type <= 6) && !tagged_print)
        return out;
    const Field *f = r.field(r.binary ? 4 : 13);
    if (!f)
        return out;
    std::string token;
    for (size_t i = 0; i <= f->value.size(); ++i) {
        const char c = i < f->value.size() ? f->value[i] : ',';
        if (c == ',' || c == kRS || c == kUS) {
            uint64_t v = 0;
            if (parse_digits(token, 255, v) && v != 255)
                out.push_back(int(v));
            token.clear();
            // A tagged FGP names one position per subfield: the items after the first are not positions.
            if (c == kUS && !r.binary)
                while (i + 1 < f->value.size() && f->value[i + 1] != kRS)
                    ++i;
        } else {
            token += c;
        }
    }
    return out;
}

struct KeyField {
    const char *name;
    std::string tag, value, meaning;
};

// The fields that say what a record is: the transaction's type and date, and for images the impression,
// the position, the source agency and the capture date.
std::vector<KeyField> key_fields(const Record &r)
{
    std::vector<KeyField> out;
    const std::string prefix = std::to_string(r.type) + ".";
    auto add = [&](const char *name, int number, const std::string &meaning) {
        if (const Field *f = r.field(number))
            out.push_back({name, r.binary ? prefix + f->tag : f->tag, f->value, meaning});
    };
    auto date = [&](int number) {
        const Field *f = r.field(number);
        uint64_t v = 0;
        if (!f || f->value.size() != 8 || !parse_digits(f->value, 99999999, v))
            return std::string();
        return f->value.substr(0, 4) + "-" + f->value.substr(4, 2) + "-" + f->value.substr(6, 2);
    };
    auto impression = [&](int number) {
        const long code = field_number_value(r, number);
        return code >= 0 ? impression_type_name(int(code)) : std::string();
    };
    const std::vector<int> where = positions(r);
    std::string places;
    for (int p : where)
        places += (places.empty() ? "" : ", ") + finger_position_name(p);
    if (r.type == 1) {
        const Field *tot = r.field(4);
        add("TOT", 4, tot ? transaction_type_name(tot->value) : "");
        add("DAT", 5, date(5));
    } else if (r.binary && r.type >= 3 && r.type <= 6) {
        add("IMP", 3, impression(3));
        add("FGP", 4, places);
    } else if (r.type == 9) {
        add("IMP", 3, impression(3));
    } else if (r.type == 10 || (r.type >= 13 && r.type <= 17)) {
        if (r.type >= 13 && r.type <= 15)
            add("IMP", 3, impression(3));
        add("SRC", 4, "source agency");
        add("DAT", 5, date(5));
        if (r.type >= 13 && r.type <= 15)
            add(r.type == 15 ? "PLP" : "FGP", 13, places);
    }
    return out;
}

} // namespace

std::string info_json(const Transaction &t)
{
    std::string out = "{\"format\": \"ANSI/NIST-ITL\", \"records\": [";
    for (const Record &r : t.records) {
        if (r.index)
            out += ", ";
        out += "{\"index\": " + std::to_string(r.index) + ", \"type\": " + std::to_string(r.type) + ", \"name\": ";
        append_json_string(out, record_type_name(r.type));
        out += ", \"idc\": " + (r.idc ? std::to_string(*r.idc) : "null") + ", \"length\": " +
               std::to_string(r.length) + ", \"fields\": {";
        const std::vector<KeyField> fields = key_fields(r);
        for (size_t k = 0; k < fields.size(); ++k) {
            out += k ? ", \"" : "\"";
            out += fields[k].name;
            out += "\": {\"tag\": ";
            append_json_string(out, fields[k].tag);
            out += ", \"value\": ";
            append_json_string(out, fields[k].value);
            out += ", \"meaning\": ";
            if (fields[k].meaning.empty())
                out += "null";
            else
                append_json_string(out, fields[k].meaning);
            out += "}";
        }
        out += "}, \"image\": ";
        if (!r.image) {
            out += "null}";
            continue;
        }
        const ImageInfo &i = *r.image;
        out += "{\"compression\": ";
        append_json_string(out, i.compression == Compression::Other ? i.compression_text
                                                                    : std::string(compression_name(i.compression)));
        out += ", \"width\": " + std::to_string(i.width) + ", \"height\": " + std::to_string(i.height) +
               ", \"ppi\": " + (i.ppi ? std::to_string(*i.ppi) : "null") +
               ", \"data_bytes\": " + std::to_string(i.data_length) + "}}";
    }
    out += "]";
    if (!t.status) {
        out += ", \"error\": ";
        append_json_string(out, t.status.message);
    }
    out += "}";
    return out;
}

std::string info_text(const Transaction &t)
{
    std::string out;
    for (const Record &r : t.records) {
        char line[160];
        std::snprintf(line, sizeof line, "%3d  Type-%-2d  IDC %-4s %9llu bytes  ", r.index, r.type,
                      r.idc ? std::to_string(*r.idc).c_str() : "-", static_cast<unsigned long long>(r.length));
        out += line + record_type_name(r.type);
        if (r.image) {
            const ImageInfo &i = *r.image;
            out += ": " + std::string(i.compression == Compression::Other ? i.compression_text.c_str()
                                                                          : compression_name(i.compression));
            out += " " + std::to_string(i.width) + "x" + std::to_string(i.height);
            if (i.ppi)
                out += " " + std::to_string(*i.ppi) + " ppi";
        }
        out += '\n';
    }
    if (!t.status)
        out += "error: " + t.status.message + '\n';
    return out;
}

namespace {

std::string zero_padded(int value, size_t width)
{
    const std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Decoded pixels as a file of a registry format, with the record's resolution; lossless where the
// format can be (JPEG 2000 reversible).
EncodeOptions decoded_options()
{
    EncodeOptions options;
    options.jpeg2000_rate = 1.0;
    return options;
}

// Encodes the decoded pixels; `note` gets what the format has no room for (the resolution).
Status encode_decoded(const DecodedImage &decoded, const Format &format, const EncodeOptions &options,
                      std::vector<uint8_t> &out, std::string &note)
{
    arcvane::Image picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.channels = decoded.channels;
    picture.pixels = decoded.pixels;
    picture.ppi = decoded.ppi;
    for (const Warning &w : write_losses(picture, format, options))
        note += (note.empty() ? "" : "; ") + w.text;
    return encode_image(picture, format, options, out);
}

// For data written as stored: a note when its own stream states another resolution than the record.
std::string stored_ppi_note(const Record &r, std::string_view extension, std::span<const uint8_t> data)
{
    const Format *format = format_by_extension(extension);
    const std::optional<int> record = r.image->ppi;
    const std::optional<int> stream = format && format->keeps_ppi ? stated_ppi(data, *format) : std::nullopt;
    if (!record || !stream || *record == *stream)
        return {};
    return "record " + std::to_string(r.index) + ": the record says " + std::to_string(*record) + " ppi, its " +
           std::string(format->name) + " stream says " + std::to_string(*stream) +
           " ppi; the file is written as stored";
}

} // namespace

std::string extracted_file_base(const Transaction &t, const Record &r, const std::string &stem)
{
    const size_t index_width = std::max<size_t>(2, std::to_string(t.records.empty() ? 0 : t.records.size() - 1).size());
    const std::vector<int> where = positions(r);
    return stem + "." + zero_padded(r.index, index_width) + "." + (where.empty() ? "" : zero_padded(where[0], 2) + ".");
}

std::vector<ExtractedFile> extract_files(const Transaction &t, const std::string &stem, std::vector<std::string> *errors,
                                         const ExtractOptions &options)
{
    std::vector<ExtractedFile> files;
    auto error = [&](const std::string &message) {
        if (errors)
            errors->push_back(message);
    };
    const Format *decode = nullptr;
    if (!options.decode_format.empty()) {
        decode = format_by_id(options.decode_format);
        if (!decode)
            decode = format_by_extension(options.decode_format);
        if (!decode || !decode->writable() || decode->type8_kind >= 0) {
            error("\"" + options.decode_format + "\" is no format images can be decoded into");
            return files;
        }
    }
    for (const Record &r : t.records) {
        const std::string base = extracted_file_base(t, r, stem);
        if (r.binary && r.type == 7) {
            std::string note;
            const std::span<const uint8_t> data = user_defined_image_data(r, note);
            files.push_back({r.index, base + "bin", std::vector<uint8_t>(data.begin(), data.end()), note});
            continue;
        }
        if (!r.image || r.image->compression == Compression::Vector)
            continue;
        const ImageInfo &info = *r.image;
        const uint8_t *data = image_data(r).data();
        const bool lossless_jpeg = info.compression == Compression::JpegLossless;
        if (!decode && info.compression != Compression::None && info.compression != Compression::G4) {
            const std::string extension = lossless_jpeg ? "jpl" : data_extension(r, data, info.data_length);
            files.push_back({r.index, base + extension, std::vector<uint8_t>(data, data + info.data_length),
                             stored_ppi_note(r, extension, {data, info.data_length})});
            if (!lossless_jpeg)
                continue;
        }
        DecodedImage image;
        if (Status s = decode_image(r, image); !s) {
            error("record " + std::to_string(r.index) + ": " + s.message);
            continue;
        }
        // Asked for any Netpbm kind or for none, the pixels choose it: PBM for one bit, PPM for colour.
        const bool netpbm_family = decode && (decode->id == "pgm" || decode->id == "ppm" || decode->id == "pbm");
        const Format *as = !netpbm_family && decode ? decode
                           : !decode && lossless_jpeg ? format_by_id("png")
                           : format_by_id(info.bits_per_pixel == 1 ? "pbm" : image.channels == 3 ? "ppm" : "pgm");
        ExtractedFile file{r.index, base + std::string(as->written_extension()), {}, ""};
        const EncodeOptions encode = options.encode.value_or(decoded_options());
        if (!decode && lossless_jpeg)
            file.note = "lossless JPEG, which few programs read: also written decoded";
        else if (decode && encodes_lossy(*as, arcvane::Image{}, encode))
            file.note = std::string("decoded and written as ") + std::string(as->name) + ", which loses detail";
        if (Status s = encode_decoded(image, *as, encode, file.bytes, file.note); !s) {
            error("record " + std::to_string(r.index) + ": " + s.message);
            continue;
        }
        files.push_back(std::move(file));
    }
    return files;
}

Status replace_image(Transaction &t, int record_index, Compression compression, std::span<const uint8_t> data)
{
    if (record_index < 0 || size_t(record_index) >= t.records.size() || !t.records[size_t(record_index)].image)
        return failure(StatusCode::bad_argument, "record " + std::to_string(record_index) + " holds no image");
    Record &r = t.records[size_t(record_index)];
    if (r.binary) {
        if (r.type != 3 && r.type != 4)
            return failure(StatusCode::unsupported, "only Type-3 and Type-4 binary records take a new image");
        const size_t header = binary_header_size(r.type);
        const uint64_t length = header + data.size();
        if (length > 0xFFFFFFFFu || int(compression) > int(Compression::Png))
            return failure(StatusCode::too_large, "the new image does not fit a binary record");
        std::vector<uint8_t> bytes(r.bytes.begin(), r.bytes.begin() + long(header));
        bytes.insert(bytes.end(), data.begin(), data.end());
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(length >> (24 - 8 * i));
        bytes[17] = uint8_t(compression); // the GCA codes follow the enumeration's order
        r.bytes = std::move(bytes);
    } else {
        Field *cga = mutable_field(r, 11);
        Field *image = mutable_field(r, 999);
        if (!cga || !image || compression == Compression::G4 || compression == Compression::Vector ||
            compression == Compression::Other)
            return failure(StatusCode::unsupported,
                           "record " + std::to_string(record_index) + " cannot name that compression");
        cga->value = compression_name(compression);
        image->value.assign(reinterpret_cast<const char *>(data.data()), data.size());
        r.bytes = serialize_tagged(r);
    }
    // Read the whole transaction again, so every field, offset and length follows from the bytes.
    Transaction again = parse_transaction(write_transaction(t));
    if (!again.status)
        return failure(again.status.code, "the changed transaction does not read back: " + again.status.message);
    t = std::move(again);
    return {};
}

namespace {

// Why --recompress wsq leaves a record of a type other than the fingerprint and palm types.
std::string not_recompressed(int type)
{
    switch (type) {
    case 3: return "a low-resolution print; WSQ is defined for 500 ppi";
    case 5: case 6: return "bilevel pixels; WSQ takes 8-bit gray";
    case 7: return "a user-defined image, whose layout sender and receiver agree on";
    case 8: return "a signature; WSQ is for fingerprints";
    default: return "not a fingerprint or palm print; WSQ is for those";
    }
}

} // namespace

Status rewrite(const Transaction &source, const RewriteOptions &options, std::vector<uint8_t> &out,
               std::vector<std::string> *left)
{
    if (!source.status)
        return failure(source.status.code,
                       "the transaction is damaged, so it is not written back: " + source.status.message);
    Transaction t = source;
    if (options.recompress_wsq) {
        for (size_t i = 0; i < t.records.size(); ++i) {
            const Record &r = t.records[i];
            const bool friction_ridge = r.type == 4 || r.type == 13 || r.type == 14 || r.type == 15;
            if (!r.image && r.type != 7)
                continue; // no image: nothing to recompress
            const std::string why = !friction_ridge ? not_recompressed(r.type)
                                    : r.image->compression != Compression::None
                                        ? "already compressed (" + r.image->compression_text + ")"
                                    : r.type == 13 ? "a latent print stays lossless"
                                    : r.image->bits_per_pixel != 8
                                        ? std::to_string(r.image->bits_per_pixel) + "-bit pixels; WSQ takes 8-bit gray"
                                    : r.image->ppi != 500
                                        ? (r.image->ppi ? std::to_string(*r.image->ppi) + " ppi" : "no stated resolution") +
                                              std::string("; WSQ is defined for 500 ppi")
                                        : std::string();
            if (!why.empty()) {
                if (left)
                    left->push_back("record " + std::to_string(i) + " (Type-" + std::to_string(r.type) +
                                    ") left as it was: " + why);
                continue;
            }
            DecodedImage image;
            if (Status s = decode_image(r, image); !s)
                return s;
            std::vector<uint8_t> stream;
            const wsq::Status status = wsq::encode(image.pixels.data(), image.width, image.height, options.bitrate,
                                                   image.ppi.value_or(-1), nullptr, stream);
            if (status != wsq::kOk)
                return failure(StatusCode::bad_argument,
                               "record " + std::to_string(i) + ": WSQ: " + wsq::status_message(status));
            if (Status s = replace_image(t, int(i), Compression::Wsq, stream); !s)
                return s;
        }
    }
    out = write_transaction(t);
    return {};
}

} // namespace arcvane::nist
