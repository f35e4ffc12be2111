// ANSI/NIST-ITL transactions (traditional binary encoding): read, show, extract and write back.
//
// Usage:
//     std::vector<uint8_t> bytes = ...;                       // the whole .an2/.eft/.nist file
//     arcvane::nist::Transaction t = arcvane::nist::parse_transaction(bytes);
//     if (!t.error.empty()) ...                                // damage; the records before it stand
//     for (const auto &r : t.records)
//         if (r.image) { arcvane::nist::Image img; std::string why;
//                        arcvane::nist::decode_image(r, img, why); }
//     std::string json = arcvane::nist::info_json(t);          // `arcvane-cli info --json`
//     auto files = arcvane::nist::extract_files(t, "STEM");     // `arcvane-cli extract`
//     std::vector<uint8_t> out;                                 // `arcvane-cli rewrite`
//     arcvane::nist::rewrite(t, {.recompress_wsq = true, .bitrate = 0.75f}, out, why);
//
// Everything here is re-entrant: no global state, nothing on stderr, any thread.
#ifndef ARCVANE_NIST_HPP
#define ARCVANE_NIST_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arcvane/status.hpp"

// Everything declared here is the library's public interface, exported from the shared library.
#pragma GCC visibility push(default)

namespace arcvane::nist {

// How a record's image is stored. Binary Type-3..7 records map their GCA/CGA code onto the first
// seven; Type-8 uses None, G4 and Vector (no image).
enum class Compression { None, Wsq, JpegBaseline, JpegLossless, Jpeg2000, Jpeg2000Lossless, Png, G4, Vector, Other };

// "NONE", "WSQ20", "JPEGB", "JPEGL", "JP2", "JP2L", "PNG", "G4", "VECTOR"; "OTHER" for the rest.
const char *compression_name(Compression c);

// One field of a record. Tagged records keep their fields in file order with their tag text
// ("14.011") and raw value bytes (separators RS and US kept inside; field 999's value is the image
// data). Binary records list their fixed header as named fields (LEN, IDC, IMP, FGP, ...).
struct Field {
    int number = 0;       // 1, 2, ... 999; for binary headers the position in the header
    std::string tag;      // "14.011" or "LEN"
    std::string value;    // raw bytes; for binary headers the decimal value
};

struct ImageInfo {
    Compression compression = Compression::None;
    std::string compression_text; // as the record says it ("WSQ20", "1", ...)
    int width = 0, height = 0;
    int bits_per_pixel = 8;       // 1 for bilevel records; 24 for colour where the record says so
    int ppi = 0;                  // 0 when the record gives no resolution
    size_t data_offset = 0;       // the image data inside Record::bytes
    size_t data_length = 0;
};

struct Record {
    int index = 0;                   // 0-based, file order
    int type = 0;
    bool binary = false;             // Type-3..8 fixed-header records
    std::optional<int> idc;          // absent for Type-1
    uint64_t length = 0;             // the record's own length field
    size_t offset = 0;               // where the record starts in the file
    std::vector<uint8_t> bytes;      // the record exactly as stored
    std::vector<Field> fields;
    std::optional<ImageInfo> image;  // records that carry an image (or Type-8 vectors)

    const Field *field(int number) const; // first field with that number, or null
};

struct Transaction {
    std::vector<Record> records;
    Status status;                   // ok when the whole file was read
    size_t trailing_bytes = 0;       // bytes after the last record the Type-1 lists
};

// Human names for the record list ("Variable-resolution fingerprint", "Right thumb", ...); empty
// when unknown.
std::string record_type_name(int type);
std::string finger_position_name(int code);
std::string impression_type_name(int code);
std::string field_name(int type, int field);

// Reads a whole transaction. Never throws for bad data: damage ends the walk with `status` naming the
// record and field, at the byte where that record starts ("record 3 (Type-14): field 14.001 says 84020
// bytes but 6011 remain (at byte 1180)").
Transaction parse_transaction(std::span<const uint8_t> bytes);

// The transaction's bytes: the records as stored, then any trailing bytes are dropped. A transaction
// parsed without error and not changed gives back exactly the file it came from.
std::vector<uint8_t> write_transaction(const Transaction &t);

// Decoded pixels: rows top first, `channels` 1 (gray) or 3 (RGB, interleaved), 8 bits per sample.
struct Image {
    int width = 0, height = 0, channels = 1;
    int ppi = 0;
    std::vector<uint8_t> pixels;
};

struct DecodeLimits {
    uint64_t max_pixels = uint64_t(1) << 28;
};

// Decodes a record's image by what the record says; a failure is told at its byte in the file.
Status decode_image(const Record &r, Image &out, const DecodeLimits &limits = {});

// `arcvane-cli info --json`: {"format": "ANSI/NIST-ITL", "records": [...]} (one line, no newline).
std::string info_json(const Transaction &t);
// `arcvane-cli info`: one line per record, then the error if any.
std::string info_text(const Transaction &t);

// `arcvane-cli extract`: for each image record "STEM.INDEX.EXT" and its bytes (compressed data as
// stored; uncompressed gray as PGM; bilevel and Type-8 as PBM).
struct ExtractedFile {
    int record_index = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<ExtractedFile> extract_files(const Transaction &t, const std::string &stem, std::vector<std::string> *errors = nullptr);

// Replaces a record's image data and compression, keeping its length field, the compression field and
// the Type-1 record list consistent. `compression` must be one the record type can name.
Status replace_image(Transaction &t, int record_index, Compression compression, std::span<const uint8_t> data);

// `arcvane-cli rewrite [--recompress wsq [--bitrate R]]`. Recompression turns uncompressed 8-bit gray
// fingerprints and palms (Type-4, -14, -15) at 500 ppi into WSQ, the resolution WSQ is defined for; it
// never touches latents (Type-13, kept lossless) nor other depths and resolutions. Those records are
// written as they were, each with a line in `left` ("record 3 (Type-13): ...") when it is given.
struct RewriteOptions {
    bool recompress_wsq = false;
    float bitrate = 0.75f;
};
Status rewrite(const Transaction &t, const RewriteOptions &options, std::vector<uint8_t> &out,
               std::vector<std::string> *left = nullptr);

} // namespace arcvane::nist

#pragma GCC visibility pop

#endif
