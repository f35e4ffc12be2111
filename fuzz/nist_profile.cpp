// Arbitrary bytes as a submission profile; a profile that reads checks a small transaction.
#include <cstdint>
#include <cstdlib>

#include "arcvane/nist.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    namespace nist = arcvane::nist;
    nist::ProfileHandle profile;
    if (!nist::parse_profile({reinterpret_cast<const char *>(data), size}, profile))
        return 0;
    static const std::vector<uint8_t> transaction = [] {
        const char text[] = "0.1.002=0500\n0.1.004=CAR\n0.1.005=20240102\n0.1.007=DAI000000\n0.1.008=ORI000000\n"
                            "0.1.009=TCN0000001\n0.1.011=00.00\n0.1.012=00.00\n1.2.002=00\n1.2.018=DOE,JOHN\n"
                            "1.2.022=19800101\\R0\n2.9.002=01\n2.9.003=1\\U2\\R3\n";
        nist::Transaction t;
        if (!nist::from_text(text, {}, t))
            std::abort();
        return nist::write_transaction(t);
    }();
    for (const nist::Finding &f : nist::validate(transaction, profile.get()))
        if (f.message.empty() || f.rule.empty())
            std::abort();
    return 0;
}
