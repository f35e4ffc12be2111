// ANSI/NIST-ITL transactions (traditional binary encoding): read, show, extract and write back.
//
// Usage:
//     std::vector<uint8_t> bytes = ...;                       // the whole .an2/.eft/.nist file
//     arcvane::nist::Transaction t = arcvane::nist::parse_transaction(bytes);
//     if (!t.status) ...                                       // damage; the records before it stand
//     for (const auto &r : t.records)
//         if (r.image) {
//             arcvane::nist::DecodedImage img;
//             if (arcvane::Status s = arcvane::nist::decode_image(r, img); !s) ... // s.message says why
//         }
//     std::string json = arcvane::nist::info_json(t);          // `arcvane-cli info --json`
//     auto files = arcvane::nist::extract_files(t, "STEM");     // `arcvane-cli extract`
//     std::vector<uint8_t> out;                                 // `arcvane-cli rewrite`
//     arcvane::Status s = arcvane::nist::rewrite(t, {.recompress_wsq = true, .bitrate = 0.75f}, out);
//
// Everything here is re-entrant: no global state, nothing on stderr, any thread.
#ifndef ARCVANE_NIST_HPP
#define ARCVANE_NIST_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/image.hpp"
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
    std::optional<int> ppi;       // empty when the record gives no resolution
    size_t data_offset = 0;       // the image data inside the record as stored (Record::bytes when it holds them)
    size_t data_length = 0;
};

struct Record {
    int index = 0;                   // 0-based, file order
    int type = 0;
    bool binary = false;             // Type-3..8 fixed-header records
    std::optional<int> idc;          // absent for Type-1
    uint64_t length = 0;             // the record's own length field
    size_t offset = 0;               // where the record starts in the file
    std::vector<uint8_t> bytes;      // the record exactly as stored; empty for a tagged record held by its
                                     // fields alone (Holding::fields)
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
// The FBI's name of a type of transaction (1.004: "CAR" is "Criminal Tenprint Submission (Answer Required)").
std::string transaction_type_name(std::string_view tot);
std::string field_name(int type, int field);

// Reads a whole transaction. Never throws for bad data: damage ends the walk with `status` naming the
// record and field, at the byte where that record starts ("record 3 (Type-14): field 14.001 says 84020
// bytes but 6011 remain (at byte 1180)").
Transaction parse_transaction(std::span<const uint8_t> bytes);

// How a transaction holds its tagged records: their bytes as stored and their fields (the default), or
// their fields alone, `Record::bytes` left empty, so that a big value is held once, not twice. A
// transaction held by its fields is written, shown as text, changed (edit_field, insert_record,
// insert_image, delete_record: it stays held by its fields) and its images decoded and extracted as any
// other; its records' offsets, lengths and images are the same, and so are the bytes it writes.
enum class Holding { bytes_and_fields, fields };
Transaction parse_transaction(std::span<const uint8_t> bytes, Holding holding);

// The transaction's bytes: the records as stored, then any trailing bytes are dropped. A transaction
// parsed without error and not changed gives back exactly the file it came from.
std::vector<uint8_t> write_transaction(const Transaction &t);
// The same bytes given to `put` piece by piece, in order, so that they need not be held at once; the
// first failure `put` returns ends the writing and is returned.
using ByteSink = std::function<Status(std::span<const uint8_t>)>;
Status write_transaction(const Transaction &t, const ByteSink &put);

// A record's decoded pixels: rows top first, `channels` 1 (gray) or 3 (RGB, interleaved), 8 bits per
// sample, with the record's resolution (not arcvane::Image: no texts, no warnings).
struct DecodedImage {
    int width = 0, height = 0, channels = 1;
    std::optional<int> ppi; // the record's; empty when it gives none
    std::vector<uint8_t> pixels;
};

struct DecodeLimits {
    uint64_t max_pixels = uint64_t(1) << 28;
};

// Decodes a record's image by what the record says; a failure is told at its byte in the file.
Status decode_image(const Record &r, DecodedImage &out, const DecodeLimits &limits = {});

// `arcvane-cli info --json`: {"format": "ANSI/NIST-ITL", "records": [...]} and, for a transaction not
// read whole, "error" (one line, no newline; callers may add members of their own in front). Each
// record: index, type, its type's "name", idc, length, "fields" (the key fields TOT, DAT, IMP,
// FGP/PLP and SRC the record has, each with its tag, value and meaning) and the "image" block or null.
std::string info_json(const Transaction &t);
// `arcvane-cli info`: one line per record, then the error if any.
std::string info_text(const Transaction &t);

// `arcvane-cli extract`: the image records as files named "STEM.INDEX.FGP.EXT" ("STEM.INDEX.EXT" for
// records without a finger or palm position), INDEX zero-padded to the width of the largest (at least
// two digits) and FGP to two. Without `decode_format`, compressed data is written as stored (lossless
// JPEG as ".jpl", and also decoded to PNG, since few programs read it); uncompressed gray as PGM, colour
// as PPM, bilevel and Type-8 as PBM. With `decode_format` ("png", "tiff", "pgm", any writable format
// id or extension), every image record is decoded and written in that format with its resolution
// (Netpbm, which has no field for it, as PGM, PPM or PBM after the record's pixels, with a "# ppi" comment).
// Type-7 data, whose layout the standard leaves to the parties, is written as ".bin": the image data
// after the FBI's 18-byte header when the record has one (IMP, FGP, ISR, HLL, VLL and GCA all plausible),
// else everything after LEN and IDC; the note says which.
struct ExtractOptions {
    std::string decode_format;
    std::optional<EncodeOptions> encode; // the encoder's settings for decoded records; unset: lossless
                                         // JPEG 2000 and each format's defaults
};
struct ExtractedFile {
    int record_index = 0;
    std::string name;
    std::vector<uint8_t> bytes;
    std::string note; // what the user should know of this file, or empty
};
std::vector<ExtractedFile> extract_files(const Transaction &t, const std::string &stem,
                                         std::vector<std::string> *errors = nullptr, const ExtractOptions &options = {});
// The name extract_files gives record `r`'s file up to its extension: "STEM.INDEX.FGP." or "STEM.INDEX.".
std::string extracted_file_base(const Transaction &t, const Record &r, const std::string &stem);

// Replaces a record's image data and compression, keeping its length field, the compression field and
// the Type-1 record list consistent. `compression` must be one the record type can name.
Status replace_image(Transaction &t, int record_index, Compression compression, std::span<const uint8_t> data);

// `arcvane-cli rewrite [--recompress wsq [--bitrate R]]`. Recompression turns uncompressed 8-bit gray
// fingerprints and palms (Type-4, -14, -15) at 500 ppi into WSQ, the resolution WSQ is defined for; it
// never touches latents (Type-13, kept lossless) nor other depths and resolutions. Every record with
// an image that is written as it was (those, compressed ones, and Type-3, -5, -6, -7, -8, -10 and other
// image records) gets a line in `left` ("record 3 (Type-13) left as it was: ...") when it is given.
struct RewriteOptions {
    bool recompress_wsq = false;
    float bitrate = 0.75f;
};
Status rewrite(const Transaction &t, const RewriteOptions &options, std::vector<uint8_t> &out,
               std::vector<std::string> *left = nullptr);

// ---- making and changing transactions ----

// The text form: one line per field, "RECORD.TAG=value" ("0.1.003=1\U3\R2\U00..."), RECORD the
// record's index in the file, TAG the field's tag as stored ("14.013") or a binary header field's name
// ("4.IMP"). In values "\\" is a backslash, "\R" the subfield separator, "\U" the item separator and
// "\xHH" any other control byte (or any byte of a value that is not UTF-8). Image data (field 999, a
// binary record's DATA) is "RECORD.TAG:base64=..." or "RECORD.TAG:file=NAME" (NAME beside the text
// file). Lines starting with '#' and empty lines are skipped. A whole transaction gives a text that
// reads back into exactly its bytes, and that text is what the transaction gives again.
struct TextOptions {
    std::string side_file_stem; // empty: image data inline as base64; else side files "STEM.RECORD.EXT"
};
Status to_text(const Transaction &t, const TextOptions &options, std::string &text,
               std::vector<ExtractedFile> *side_files = nullptr);
// Reads a side file a text names (a plain file name, never a path).
using SideFileReader = std::function<Status(const std::string &name, std::vector<uint8_t> &bytes)>;
// Lengths (n.001, a binary LEN) and the record list 1.003 are kept as written when they are right and
// computed when they are not (or missing); the result is read back as a whole transaction.
Status from_text(std::string_view text, const SideFileReader &read_side_file, Transaction &out);
// The same, the result held as `holding` says.
Status from_text(std::string_view text, const SideFileReader &read_side_file, Transaction &out, Holding holding);
// A value written with the text form's escapes as its bytes; false for a stray backslash.
bool text_value(std::string_view escaped, std::string &raw);
// A value's bytes with the text form's escapes (what text_value reads back): where a person edits one.
std::string text_escaped(std::string_view raw);

// A place in a transaction: "[RECORD:]TYPE.FIELD[.SUBFIELD[.ITEM]]" ("2.018", "14.013.1", "5:14.013"),
// subfields and items counted from 1; RECORD (the index) is needed when several records have the type.
struct Address {
    int record = -1; // -1: the only record of `type`
    int type = 0;
    int field = 0;
    int subfield = 0; // 0: the whole field
    int item = 0;     // 0: the whole subfield
    std::string name; // a binary header field by name ("4.IMP"); `field` is then -1
};
Status parse_address(std::string_view text, Address &out);
std::string address_text(const Address &a);

// Set replaces (a missing field is added in number order; a subfield or item one past the last is
// appended), Insert puts a new field, subfield or item before the one addressed, Delete removes it.
// Only the record changed is rewritten; its length and the record list follow. Values are raw bytes
// (subfields separated by RS, items by US). Binary header fields take decimal values; LEN and the
// image data are not set this way.
enum class Edit { Set, Insert, Delete };
Status edit_field(Transaction &t, const Address &at, Edit edit, std::string_view value = {});
// A record made from fields (tagged) or header fields and data (binary): lengths computed, the IDC
// given; inserted at `position` (1 .. size) with the record list rewritten.
Status insert_record(Transaction &t, size_t position, int type, int idc, const std::vector<Field> &fields,
                     std::span<const uint8_t> data = {});
Status delete_record(Transaction &t, size_t index);

// Building from images. Fingerprints (Type-4, 14, 15) of 8-bit gray at 500 ppi are WSQ (a WSQ file
// at 500 ppi or less is stored as it is); latents (Type-13), palms and prints of other resolutions are PNG, or JPEG 2000 reversible when asked (lossless either way); faces (Type-10) JPEG (a JPEG file as it is); Type-4 needs gray at
// 500 ppi. An image whose file states no resolution is refused unless `ppi` gives one; a face without
// one is stored without a scale (SLC 0), which states no resolution either. A `ppi` given over another
// the file states is stored, and the note names both.
struct BuildImage {
    int type = 14;
    int position = 0;   // finger/palm position (FGP)
    int impression = -1; // IMP; -1: 0 (live-scan plain), 4 for Type-13 latents, 10 for Type-15 palms
    std::string name;   // shown in messages
    std::vector<uint8_t> file;
    std::optional<int> ppi; // empty: from the file; a given one must be positive
    bool jpeg2000 = false; // what is stored lossless goes in as JPEG 2000 (reversible, JP2L) instead of PNG
};
struct BuildRequest {
    std::string tot;                                       // 1.004
    std::vector<std::pair<std::string, std::string>> fields; // "1.007" / "2.018" -> value
    std::vector<BuildImage> images;
    double wsq_bitrate = 0.75;
    std::string date;                                      // CCYYMMDD for 1.005 and image dates; empty: today (UTC)
};
// `notes` says what was done to each image ("record 3: WSQ at 0.75 bits per pixel (lossy)").
Status build_transaction(const BuildRequest &request, Transaction &out, std::vector<std::string> *notes = nullptr);
// Adds one image record at the end (IDC one more than the largest), as `build_transaction` makes it;
// an empty `date` is today (UTC).
Status insert_image(Transaction &t, const BuildImage &image, const std::string &date, double wsq_bitrate,
                    std::string *note = nullptr);

// Checking against the standard's structure and against a submission profile.
struct Finding {
    bool error = true;  // false: a warning
    int record = -1;    // record index, -1 for the transaction as a whole
    int type = 0;
    std::string field;  // "2.018", "4.GCA" or empty
    std::string rule;   // short name of the rule: "length", "mandatory", "date", "compression", "count", ...
    std::string message;
};
// A submission profile in Arcvane's own text format (see the shipped profiles).
struct Profile;
struct ProfileDeleter { void operator()(Profile *p) const; };
using ProfileHandle = std::unique_ptr<Profile, ProfileDeleter>;
Status parse_profile(std::string_view text, ProfileHandle &out);
// The profiles that come with the library by name ("ebts"), or an empty string.
std::string builtin_profile(std::string_view name);
std::vector<std::string> builtin_profile_names();
// The most a profile file may hold.
inline constexpr uint64_t kMaxProfileBytes = 16u << 20;
// The profile a user names: a shipped one by its name ("ebts"), else the profile file at that path
// (a regular file of at most kMaxProfileBytes). A name that is neither fails with "neither a shipped
// profile (ebts) nor a file".
Status load_profile(std::string_view name_or_path, ProfileHandle &out);
// How far validate looks into the images. By default an image's data are checked by their structure
// (a WSQ stream's headers, tables and blocks, a PNG or JPEG header's size, Type-8 data's size) and
// decoded only where a rule needs the pixels (JPEG 2000, Group 4), up to `max_pixels`; a larger one is a
// warning that it was not decoded.
struct ValidateOptions {
    bool decode_images = false;              // decode every image, whatever its size
    uint64_t max_pixels = uint64_t(1) << 25; // the largest image decoded where a rule needs the pixels
};
// Findings for a transaction as read from `bytes` (damage there is a finding too); a profile adds its
// rules. Sorted by record.
std::vector<Finding> validate(std::span<const uint8_t> bytes, const Profile *profile = nullptr,
                              const ValidateOptions &options = {});
std::string findings_text(const std::vector<Finding> &findings);
std::string findings_json(const std::vector<Finding> &findings); // a JSON array, one line

} // namespace arcvane::nist

#pragma GCC visibility pop

#endif
