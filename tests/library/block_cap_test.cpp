// The per-block cap: a header that promises a block larger than the library will ask for is refused
// as a memory error before anything is allocated. The program links the allocator's entries through
// the wrappers below (see tests/CMakeLists.txt), so a test sees every request the library makes, and
// one above the cap is refused here rather than tried.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/checked_size.h"
#include "formats/psd.h"
#include "reader_test_support.h"

namespace {
size_t g_requests = 0;
size_t g_oversized = 0;
} // namespace

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);

void *__wrap_malloc(size_t bytes)
{
    ++g_requests;
    if (bytes > arcvane::kMaxBlockBytes)
        return ++g_oversized, nullptr;
    return __real_malloc(bytes);
}

void *__wrap_calloc(size_t count, size_t size)
{
    ++g_requests;
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > arcvane::kMaxBlockBytes)
        return ++g_oversized, nullptr;
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *block, size_t bytes)
{
    ++g_requests;
    if (bytes > arcvane::kMaxBlockBytes)
        return ++g_oversized, nullptr;
    return __real_realloc(block, bytes);
}
}

namespace {

// Zero-filled read-only pages that cost nothing until read: room for the pixel data a header
// promises, so the readers' own "data too short" checks pass and only the cap can refuse.
class ZeroPages {
public:
    explicit ZeroPages(size_t bytes) : bytes_(bytes)
    {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    ~ZeroPages()
    {
        if (data_)
            munmap(data_, bytes_);
    }
    ZeroPages(const ZeroPages &) = delete;
    ZeroPages &operator=(const ZeroPages &) = delete;
    uint8_t *data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    size_t bytes_;
    uint8_t *data_;
};

using Decoder = arcvane::Status (*)(std::span<const uint8_t>, const arcvane::DecodeOptions &, arcvane::Image &);

struct OversizedHeader {
    const char *name;
    Decoder decode;
    std::vector<uint8_t> header;
    uint64_t record_bytes; // what the header promises
    size_t data_bytes;     // the fewest bytes of pixel data the reader wants before it allocates
};

std::vector<uint8_t> psd_header(unsigned channels, uint32_t width, uint32_t height, unsigned mode)
{
    std::vector<uint8_t> b;
    readertest::put_text(b, "8BPS");
    readertest::put_be16(b, 1);
    b.insert(b.end(), 6, 0);
    readertest::put_be16(b, channels);
    readertest::put_be32(b, height);
    readertest::put_be32(b, width);
    readertest::put_be16(b, 8);
    readertest::put_be16(b, mode);
    b.insert(b.end(), 12, 0); // no colour mode data, resources or layers
    readertest::put_be16(b, 1); // PackBits
    return b;
}

// Photoshop files carry 32-bit dimensions; PackBits rows of a zero byte are 64 times smaller than
// the rows they stand for, so a file of a few hundred MB (zero pages here) can promise 16 GiB.
OversizedHeader psd(const char *name, unsigned channels, unsigned shown, unsigned mode, uint32_t width,
                    uint32_t height)
{
    const uint64_t row = 2 + 2 * ((uint64_t(width) + 127) / 128);
    return {name, arcvane::decode_psd, psd_header(channels, width, height, mode),
            uint64_t(width) * shown * height, size_t(row * height * shown)};
}

} // namespace

TEST(BlockCap, HeadersPromisingMoreThanTheCapAreRefusedBeforeAnyAllocation)
{
    const OversizedHeader cases[] = {
        psd("PSD gray", 1, 1, 1, 1u << 31, 9),
        psd("PSD indexed", 1, 1, 2, 1u << 31, 9),
        psd("PSD RGB", 3, 3, 3, 1u << 29, 11),
        psd("PSD RGBA", 4, 4, 3, (1u << 28) + 1, 16),
    };
    for (const OversizedHeader &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.record_bytes, arcvane::kMaxBlockBytes);
        ZeroPages file(c.header.size() + c.data_bytes + 64);
        ASSERT_NE(file.data(), nullptr);
        std::memcpy(file.data(), c.header.data(), c.header.size());

        arcvane::Image image;
        g_requests = g_oversized = 0;
        const arcvane::Status status = c.decode({file.data(), file.size()}, {}, image);
        const size_t requests = g_requests, oversized = g_oversized;
        EXPECT_EQ(status.code, arcvane::StatusCode::too_large);
        EXPECT_EQ(oversized, 0u) << "a block above the cap was asked for";
        EXPECT_EQ(requests, 0u);
    }
}
