#include "file_io.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arcvane/image.hpp"
#include "checked_size.h"

namespace arcvane {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point (U+FFFD when ill-formed) and advances i
// past the bytes consumed (one byte for a bad lead byte or a truncated sequence).
char32_t decode_utf8(const unsigned char *s, size_t n, size_t &i)
{
    const unsigned char lead = s[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    char32_t cp, min;
    if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; min = 0x80; }
    else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; min = 0x800; }
    else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; min = 0x10000; }
    else { ++i; return 0xFFFD; }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= n || (s[j] & 0xC0) != 0x80) {
            i = j; // the bytes read so far form one replaced sequence
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[j] & 0x3F);
    }
    i = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

} // namespace

std::u16string utf8_file_name_to_utf16(const char *name)
{
    std::u16string converted;
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    const size_t n = std::strlen(name);
    converted.reserve(n + 1);
    for (size_t i = 0; i < n;) {
        char32_t cp = decode_utf8(s, n, i);
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            converted.push_back(char16_t(0xD800 + (cp >> 10)));
            converted.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            converted.push_back(char16_t(cp));
        }
    }
    return converted;
}

std::FILE *open_file(const char *name, const char *mode)
{
#ifdef _WIN32
    std::u16string wide;
    try {
        wide = utf8_file_name_to_utf16(name);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    wchar_t wmode[4] = {};
    for (int i = 0; i < 3 && mode[i]; ++i)
        wmode[i] = wchar_t(mode[i]);
    return _wfopen(reinterpret_cast<const wchar_t *>(wide.c_str()), wmode);
#else
    return std::fopen(name, mode);
#endif
}

bool load_file_bytes(const char *name, std::vector<uint8_t> &bytes)
{
    std::FILE *f = open_file(name, "rb");
    if (!f)
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> guard(f, std::fclose);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(f);
    if (size < 0 || uint64_t(size) > kMaxBlockBytes || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

bool file_extension3(const char *name, std::string &extension)
{
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    extension.clear();
    for (const char *p = dot + 1; *p && extension.size() < 3; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        extension.push_back(c);
    }
    return true;
}

const Format *facade_format(const std::string &extension)
{
    const Format *format = format_by_extension(extension);
    if (!format || format->id == "cel")
        return format;
    const std::string_view written = format->written_extension();
    const bool first = written.size() == extension.size() &&
                       std::equal(written.begin(), written.end(), extension.begin(),
                                  [](char w, char e) { return w == char(std::tolower(uint8_t(e))); });
    return first ? format : nullptr;
}

} // namespace arcvane
