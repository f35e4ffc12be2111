// Arbitrary bytes through the WSQ header walk that the window's file information uses.
#include <cstdint>
#include <cstdlib>

#include "arcvane/wsq_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    const arcvane::wsq::HeaderInfo info = arcvane::wsq::read_header_info(data, size);
    size_t fields = 0;
    for (const std::string &comment : info.comments)
        fields += arcvane::wsq::nist_comment_fields(comment).size();
    asm volatile("" : : "r"(fields));
    return 0;
}
