// What the command line shows and writes of a transaction: the record listing (JSON and text), the
// extracted image files, and the rewritten transaction.
#include <cstdio>
#include <cstring>

#include "arcvane/nist.hpp"
#include "core/wsq/encoder.h"
#include "core/wsq/status.h"
#include "formats/g4fax.h"
#include "record_layout.h"

namespace arcvane::nist {

namespace {

std::vector<uint8_t> netpbm(const char *magic, const Image &image, const std::vector<uint8_t> &body)
{
    std::string header = std::string(magic) + "\n";
    if (image.ppi > 0)
        header += "# ppi " + std::to_string(image.ppi) + "\n";
    header += std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    if (std::strcmp(magic, "P4") != 0)
        header += "255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// PBM rows: bit 1 is black, each row on a byte boundary.
std::vector<uint8_t> pack_black_bits(const Image &image)
{
    const size_t row = g4_row_bytes(image.width);
    std::vector<uint8_t> packed(row * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[size_t(y) * image.width + size_t(x)] < 128)
                packed[size_t(y) * row + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    return packed;
}

} // namespace

std::string info_json(const Transaction &t)
{
    std::string out = "{\"format\": \"ANSI/NIST-ITL\", \"records\": [";
    for (const Record &r : t.records) {
        if (r.index)
            out += ", ";
        out += "{\"index\": " + std::to_string(r.index) + ", \"type\": " + std::to_string(r.type) + ", \"idc\": " +
               (r.idc ? std::to_string(*r.idc) : "null") + ", \"length\": " + std::to_string(r.length) +
               ", \"image\": ";
        if (!r.image) {
            out += "null}";
            continue;
        }
        const ImageInfo &i = *r.image;
        out += "{\"compression\": ";
        append_json_string(out, i.compression == Compression::Other ? i.compression_text
                                                                    : std::string(compression_name(i.compression)));
        out += ", \"width\": " + std::to_string(i.width) + ", \"height\": " + std::to_string(i.height) +
               ", \"ppi\": " + (i.ppi > 0 ? std::to_string(i.ppi) : "null") +
               ", \"data_bytes\": " + std::to_string(i.data_length) + "}}";
    }
    out += "]}";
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
            if (i.ppi > 0)
                out += " " + std::to_string(i.ppi) + " ppi";
        }
        out += '\n';
    }
    if (!t.status)
        out += "error: " + t.status.message + '\n';
    return out;
}

std::vector<ExtractedFile> extract_files(const Transaction &t, const std::string &stem, std::vector<std::string> *errors)
{
    std::vector<ExtractedFile> files;
    for (const Record &r : t.records) {
        if (!r.image || r.image->compression == Compression::Vector)
            continue;
        const ImageInfo &info = *r.image;
        const std::string base = stem + "." + std::to_string(r.index) + ".";
        const uint8_t *data = r.bytes.data() + info.data_offset;
        if (info.compression != Compression::None && info.compression != Compression::G4) {
            files.push_back({r.index, base + data_extension(r, data, info.data_length),
                             std::vector<uint8_t>(data, data + info.data_length)});
            continue;
        }
        Image image;
        if (Status s = decode_image(r, image); !s) {
            if (errors)
                errors->push_back("record " + std::to_string(r.index) + ": " + s.message);
            continue;
        }
        if (info.bits_per_pixel == 1)
            files.push_back({r.index, base + "pbm", netpbm("P4", image, pack_black_bits(image))});
        else
            files.push_back({r.index, base + (image.channels == 3 ? "ppm" : "pgm"),
                             netpbm(image.channels == 3 ? "P6" : "P5", image, image.pixels)});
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
        image->value.assign(data.begin(), data.end());
        r.bytes = serialize_tagged(r);
    }
    // Read the whole transaction again, so every field, offset and length follows from the bytes.
    Transaction again = parse_transaction(write_transaction(t));
    if (!again.status)
        return failure(again.status.code, "the changed transaction does not read back: " + again.status.message);
    t = std::move(again);
    return {};
}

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
            if (!friction_ridge || !r.image || r.image->compression != Compression::None)
                continue;
            const std::string why = r.type == 13 ? "a latent print stays lossless"
                                    : r.image->bits_per_pixel != 8
                                        ? std::to_string(r.image->bits_per_pixel) + "-bit pixels; WSQ takes 8-bit gray"
                                    : r.image->ppi != 500
                                        ? (r.image->ppi > 0 ? std::to_string(r.image->ppi) + " ppi" : "no stated resolution") +
                                              std::string("; WSQ is defined for 500 ppi")
                                        : std::string();
            if (!why.empty()) {
                if (left)
                    left->push_back("record " + std::to_string(i) + " (Type-" + std::to_string(r.type) +
                                    ") left as it was: " + why);
                continue;
            }
            Image image;
            if (Status s = decode_image(r, image); !s)
                return s;
            std::vector<uint8_t> stream;
            const wsq::Status status = wsq::encode(image.pixels.data(), image.width, image.height, options.bitrate,
                                                   image.ppi > 0 ? image.ppi : -1, nullptr, stream);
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
