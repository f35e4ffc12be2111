// Arbitrary bytes as an ANSI/NIST-ITL transaction: the walk, every image decode, the listings, the
// write-back. A transaction read without error must write back unchanged, held by its bytes or by its
// fields, and change alike either way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "arcvane/nist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The large sample transactions only slow the mutations down; their structure is in the small seeds.
    if (size > (1u << 17))
        return 0;
    namespace nist = arcvane::nist;
    const nist::Transaction t = nist::parse_transaction({data, size});
    nist::DecodeLimits limits;
    limits.max_pixels = 1u << 16; // the codecs have their own targets; this one is for the walk
    for (const nist::Record &r : t.records) {
        nist::DecodedImage image;
        if (nist::decode_image(r, image, limits) &&
            image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
            std::abort();
    }
    // The checks on the structure (images that need decoding are left to the codecs' targets): every
    // finding has a rule and a message, and the listing keeps control characters off the terminal.
    const bool decodes = std::any_of(t.records.begin(), t.records.end(), [](const nist::Record &r) {
        return r.image && r.image->compression != nist::Compression::None &&
               r.image->compression != nist::Compression::Other && r.image->compression != nist::Compression::Vector;
    });
    if (!decodes) {
        const std::vector<nist::Finding> findings = nist::validate({data, size});
        for (const nist::Finding &f : findings)
            if (f.rule.empty() || f.message.empty())
                std::abort();
        for (const char c : nist::findings_text(findings))
            if ((uint8_t(c) < 0x20 && c != '\n') || c == 0x7F)
                std::abort();
    }
    const std::string json = nist::info_json(t);
    const std::string text = nist::info_text(t);
    const std::vector<uint8_t> out = nist::write_transaction(t);
    // Damage is told with a line and a place in the file.
    if (!t.status && (t.status.message.empty() || !t.status.offset || *t.status.offset > size))
        std::abort();
    if (t.status && (out.size() != size || !std::equal(out.begin(), out.end(), data)))
        std::abort();
    // Held by its fields, the transaction writes the same bytes, and a change to it gives what the same
    // change gives held by its bytes.
    if (t.status && t.records.size() > 1) {
        nist::Transaction by_bytes = t, by_fields = nist::parse_transaction({data, size}, nist::Holding::fields);
        if (nist::write_transaction(by_fields) != out)
            std::abort();
        const nist::Address at{1, t.records[1].type, t.records[1].binary ? 3 : 200, 0, 0, {}};
        const arcvane::Status a = nist::edit_field(by_bytes, at, nist::Edit::Set, "7"),
                              b = nist::edit_field(by_fields, at, nist::Edit::Set, "7");
        if (bool(a) != bool(b) || a.message != b.message ||
            nist::write_transaction(by_bytes) != nist::write_transaction(by_fields))
            std::abort();
    }
    return int(json.size() + text.size()) < 0;
}
