// Arbitrary bytes as the text form of a transaction. A text that reads must give a transaction whose
// own text reads back into the same bytes and is that same text again, held by its bytes or its fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "arcvane/nist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    namespace nist = arcvane::nist;
    // Side files hold their own name, so the file lines are exercised without touching the disk.
    const auto reader = [](const std::string &name, std::vector<uint8_t> &bytes) {
        if (name.size() > 8)
            return arcvane::failure(arcvane::StatusCode::io, "not there");
        bytes.assign(name.begin(), name.end());
        return arcvane::Status{};
    };
    nist::Transaction t, held;
    const std::string_view given(reinterpret_cast<const char *>(data), size);
    const bool read = bool(nist::from_text(given, reader, t));
    // Held by its fields, the same text reads or is refused alike, and gives the same bytes.
    if (bool(nist::from_text(given, reader, held, nist::Holding::fields)) != read)
        std::abort();
    if (!read)
        return 0;
    const std::vector<uint8_t> bytes = nist::write_transaction(t);
    if (nist::write_transaction(held) != bytes)
        std::abort();
    if (!nist::parse_transaction(bytes).status)
        std::abort();
    std::string text, again;
    nist::Transaction back;
    if (!nist::to_text(t, {}, text) || !nist::from_text(text, {}, back) || nist::write_transaction(back) != bytes ||
        !nist::to_text(back, {}, again) || again != text)
        std::abort();
    return 0;
}
