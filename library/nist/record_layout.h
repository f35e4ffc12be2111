// What the record types look like: separators, the fixed headers of binary records, where tagged
// records keep their image fields.
#ifndef ARCVANE_NIST_RECORD_LAYOUT_H
#define ARCVANE_NIST_RECORD_LAYOUT_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/nist.hpp"

namespace arcvane::nist {

inline constexpr char kFS = 0x1C, kGS = 0x1D, kRS = 0x1E, kUS = 0x1F;

struct BinaryHeaderField {
    const char *name;
    int offset;
    int size;       // bytes of one value (big-endian)
    int repeat = 1; // FGP: six one-byte values
};

// Type-3..8 are binary in the traditional encoding.
inline bool is_binary_type(int type) { return type >= 3 && type <= 8; }
size_t binary_header_size(int type);
std::span<const BinaryHeaderField> binary_header_fields(int type);

// As parse_transaction, but a tagged record's `bytes` stay empty (its fields hold its values; the
// record is at `offset` in `bytes`, `length` long): a check that reads the file once more holds a big
// value twice, not three times.
Transaction parse_fields_only(std::span<const uint8_t> bytes);
// A binary record's named header fields (and its IDC) from its bytes, which hold at least its header.
void read_binary_fields(Record &r);
// Whether a tagged field's tag reads back as it stands before its colon, and as which type and number.
bool tag_reads_back(const std::string &tag, int &type, int &number);
// A record's bytes as written: its bytes, or for a tagged record held by its fields, its fields
// ("TAG:value" between GS, FS last).
Status put_record(const Record &r, const ByteSink &put);
// A record's image data (r.image's data_length bytes at data_offset), wherever the record holds them;
// empty when the record has no image or its data lie outside it.
std::span<const uint8_t> image_data(const Record &r);
// Decodes a record's image from the record's bytes as stored (r.bytes, or the file's bytes at r.offset).
Status decode_record_image(const Record &r, std::span<const uint8_t> record_bytes, DecodedImage &out,
                           const DecodeLimits &limits = {});

// Fills r.image from the record's fields (and, for binary records, the resolution fields of Type-1).
void describe_image(Record &r, const Transaction &t);

// Compression from a binary record's GCA/CGA code, or from a tagged record's text.
Compression compression_from_code(int code);
Compression compression_from_text(const std::string &text);

// A field value's decimal number, or -1.
long field_number_value(const Record &r, int field);

// Digits only (at most 18) of a value no larger than `limit`; false for anything else.
inline constexpr uint64_t kAnyDigits = 999999999999999999; // the most 18 digits hold
bool parse_digits(std::string_view text, uint64_t limit, uint64_t &out);
// A value set by a caller may hold the separators below its level only: a whole field's value its
// subfields (RS) and items (US), a subfield's value its items, an item none; FS and GS never, for they
// would end the record or start another field. `level` is 0 (field), 1 (subfield) or 2 (item); the
// failure names `where` ("2.018: ...").
Status check_separators(std::string_view value, int level, const std::string &where);
// A field value's subfields (RS) or a subfield's items (US).
std::vector<std::string> split_value(const std::string &value, char separator);
// A JSON string literal (quotes, backslashes and control characters escaped).
void append_json_string(std::string &out, const std::string &text);

// The first field with that number, or null.
Field *mutable_field(Record &r, int number);

// A tagged record's bytes from its fields: field .001 keeps its text when that is the right length and
// is computed otherwise.
std::vector<uint8_t> serialize_tagged(const Record &r);
// A binary record's bytes from its named header fields (LEN computed) and its data.
Status serialize_binary(const Record &r, std::span<const uint8_t> data, std::vector<uint8_t> &out);
// The bytes after a binary record's header or in a tagged record's field 999; empty for none.
std::span<const uint8_t> record_data(const Record &r);

// Makes the Type-1 record list (1.003) name the records that follow (kept as written when it does) and
// reads the whole transaction back, so offsets, lengths and images follow from the bytes. On failure
// `t` holds no records (callers work on a copy).
Status finish_transaction(Transaction &t);

// The file name extension of a record's image data ("wsq", "jpg", "png", "jp2", "j2k", "bin").
std::string data_extension(const Record &r, const uint8_t *data, size_t size);

} // namespace arcvane::nist

#endif
