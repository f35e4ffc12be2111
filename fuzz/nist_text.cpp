// Arbitrary bytes as the text form of a transaction. A text that reads must give a transaction whose
// own text reads back into the same bytes and is that same text again.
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
    nist::Transaction t;
    if (!nist::from_text({reinterpret_cast<const char *>(data), size}, reader, t)) {
        return 0;
    }
    const std::vector<uint8_t> bytes = nist::write_transaction(t);
    if (!nist::parse_transaction(bytes).status)
        std::abort();
    std::string text, again;
    nist::Transaction back;
    if (!nist::to_text(t, {}, text) || !nist::from_text(text, {}, back) || nist::write_transaction(back) != bytes ||
        !nist::to_text(back, {}, again) || again != text)
        std::abort();
    return 0;
}
