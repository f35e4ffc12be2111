// filesize, read_raw_from_filesize and write_raw_from_memsize of imaging.h, which tell of their
// failures on stderr in the words callers know.
#include "file_entries.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "../core/checked_size.h"
#include "../core/file_io.h"
#include "arcvane/imaging.h"

namespace arcvane {

const char16_t *utf8_file_name_to_wide(const char *name)
{
    static std::u16string buffer;
    try {
        buffer = utf8_file_name_to_utf16(name);
    } catch (const std::bad_alloc &) {
        buffer.clear();
        return nullptr;
    }
    return buffer.c_str();
}

} // namespace arcvane

extern "C" {

int64_t filesize(const char *file_name)
{
    std::FILE *f = arcvane::open_file(file_name, "rb");
    if (!f) {
        std::fprintf(stderr, "ERROR : filesize : file %s could not be opened\n", file_name);
        return -2;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fprintf(stderr, "ERROR : filesize : seeking to EOF of file %s failed\n", file_name);
        std::fclose(f);
        return -3;
    }
    const long size = std::ftell(f);
    std::fclose(f);
    if (size < 0) {
        std::fprintf(stderr, "ERROR : filesize : ftell at EOF of file %s failed\n", file_name);
        return -4;
    }
    return int64_t(size);
}

int read_raw_from_filesize(const char *file_name, unsigned char **data, int64_t *size)
{
    const int64_t n = filesize(file_name);
    if (n < 0)
        return int(n);
    std::FILE *f = arcvane::open_file(file_name, "rb");
    if (!f) {
        std::fprintf(stderr, "ERORR : read_raw_from_filesize : fopen : %s\n", file_name);
        return -2;
    }
    unsigned char *block = nullptr;
    if (uint64_t(n) <= arcvane::kMaxBlockBytes)
        block = static_cast<unsigned char *>(std::malloc(n > 0 ? size_t(n) : 1));
    if (!block) {
        std::fprintf(stderr, "ERORR : read_raw_from_filesize : malloc : idata\n");
        std::fclose(f);
        return -3;
    }
    const size_t got = std::fread(block, 1, size_t(n), f);
    std::fclose(f);
    if (got != size_t(n)) {
        std::fprintf(stderr, "ERORR : main : read_raw_from_filesize : ");
        std::fprintf(stderr, "%lld of %lld bytes read from %s\n", (long long)got, (long long)n, file_name);
        std::free(block);
        return -4;
    }
    *data = block;
    *size = n;
    return 0;
}

int write_raw_from_memsize(const char *file_name, const unsigned char *data, int64_t size)
{
    std::FILE *f = arcvane::open_file(file_name, "wb");
    if (!f) {
        std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", file_name);
        return -2;
    }
    const size_t written = size > 0 ? std::fwrite(data, 1, size_t(size), f) : 0;
    const bool closed = std::fclose(f) == 0;
    if (written != size_t(size > 0 ? size : 0) || !closed) {
        std::fprintf(stderr, "ERROR: write_raw_from_memsize : fwrite : ");
        std::fprintf(stderr, "only %lld of %lld bytes written from file %s\n", (long long)written,
                     (long long)size, file_name);
        return -3;
    }
    return 0;
}

} // extern "C"
