// The one table of formats that reading, writing, the window's lists and the command line share.
#include <algorithm>
#include <array>
#include <cstring>

#include "arcvane/image.hpp"

namespace arcvane {

namespace {

using enum Codec;

// id, name, extensions, reads, writes, keeps gray, keeps ppi, keeps texts, Type-8 kind, the window's caption
// and variant.
// ".pnm" is listed for the window, which reads any-maps of every kind through the toolkit; the library
// has no decoder for it, and its binary forms are found by their signatures.
constexpr std::string_view kType8Caption = "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature";
constexpr std::array kFormats{
    Format{"wsq", "WSQ", "wsq", Library, Library, true, true, true, -1, "WSQ - FBI's Wavelet Scalar Quantization"},
    Format{"jp2", "JPEG 2000", "jp2", Library, Library, true, true, false, -1, "JP2 - JPEG-2000 Part-1"},
    Format{"jpc", "JPEG 2000 code stream", "jpc j2k j2c", Library, Library, true, false, false, -1,
           "JPC - JPEG-2000 Code Stream"},
    Format{"png", "PNG", "png", Library, Library, true, true, true, -1, "PNG - Portable Network Graphics"},
    Format{"jpg", "JPEG", "jpg jpeg", Library, Library, true, true, true, -1, "JPG - Joint Photographic Experts Group"},
    Format{"bmp", "BMP", "bmp", Library, Library, true, true, false, -1, "BMP - Windows Bitmap Graphics"},
    Format{"tif", "TIFF", "tif tiff", Library, Library, true, true, true, -1, "TIF - Tagged Information File Format"},
    Format{"ico", "Windows icon", "ico", Library, None, false, false, false, -1, "ICO - Windows icons"},
    Format{"pbm", "PBM", "pbm", Library, Library, false, false, false, -1, "PBM - Portable Bitmap Format"},
    Format{"pgm", "PGM", "pgm", Library, Library, true, false, false, -1, "PGM - Portable Graymap Format"},
    Format{"ppm", "PPM", "ppm", Library, Library, false, false, false, -1, "PPM - Portable Pixmap Format"},
    Format{"pnm", "PNM", "pnm", None, None, false, false, false, -1, "PNM - Portable Any Map"},
    Format{"tga", "Targa", "tga", Library, Library, true, false, false, -1, "TGA - Truevision Targa Graphic"},
    Format{"rgb", "SGI RGB", "rgb sgi", Library, Library, true, false, false, -1,
           "RGB - Silicon Graphics International true color"},
    Format{"gif", "GIF", "gif", Library, None, false, false, false, -1, "GIF - Compuserve Graphic Interchange Format"},
    Format{"pcx", "PCX", "pcx", Library, None, false, false, false, -1,
           "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)"},
    Format{"psd", "Photoshop", "psd", Library, None, false, false, false, -1, "PSD - Photoshop"},
    Format{"iff", "Amiga IFF ILBM", "iff ilbm lbm", Library, None, false, false, false, -1, "IFF - Amiga Bitmap Graphic"},
    Format{"cel", "Autodesk Animator CEL/FLI/FLC", "cel fli flc", Library, None, false, false, false, -1,
           "CEL - Autodesk / Animator Graphic (FLC and FLI formats)"},
    Format{"type8", "Type-8 uncompressed", "bin", Library, Library, true, false, false, 0, kType8Caption,
           "Uncompressed scanned binary image data"},
    Format{"type8-g4", "Type-8 facsimile (Group 4)", "bin", Library, Library, true, false, false, 1, kType8Caption,
           "ANSI/EIA-538-1988 facsimile compression"},
};

bool same_letters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? char(x + 32) : x) == (y >= 'A' && y <= 'Z' ? char(y + 32) : y);
           });
}

bool starts(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0)
{
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

} // namespace

std::span<const Format> formats() { return kFormats; }

const Format *format_by_id(std::string_view id)
{
    for (const Format &f : kFormats)
        if (same_letters(f.id, id))
            return &f;
    return nullptr;
}

const Format *format_by_extension(std::string_view extension)
{
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    if (extension.empty())
        return nullptr;
    for (const Format &f : kFormats) {
        std::string_view list = f.extensions;
        while (!list.empty()) {
            const size_t gap = list.find(' ');
            if (same_letters(list.substr(0, gap), extension))
                return &f;
            list = gap == std::string_view::npos ? std::string_view{} : list.substr(gap + 1);
        }
    }
    return nullptr;
}

const Format *sniff_format(std::span<const uint8_t> b)
{
    using namespace std::string_view_literals;
    const char *id = nullptr;
    if (starts(b, "\xFF\xA0"sv))
        id = "wsq";
    else if (starts(b, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv))
        id = "jp2";
    else if (starts(b, "\xFF\x4F\xFF\x51"sv))
        id = "jpc";
    else if (starts(b, "\x89PNG\r\n\x1A\n"sv))
        id = "png";
    else if (starts(b, "\xFF\xD8\xFF"sv))
        id = "jpg";
    else if (starts(b, "II*\0"sv) || starts(b, "MM\0*"sv))
        id = "tif";
    else if (starts(b, "BM"sv) && b.size() >= 26)
        id = "bmp";
    else if (starts(b, "\0\0\1\0"sv) && b.size() >= 6 && b[4] + b[5] > 0)
        id = "ico";
    else if (starts(b, "P4"sv))
        id = "pbm";
    else if (starts(b, "P5"sv))
        id = "pgm";
    else if (starts(b, "P6"sv))
        id = "ppm";
    else if (starts(b, "\x01\xDA"sv))
        id = "rgb";
    else if (starts(b, "GIF87a"sv) || starts(b, "GIF89a"sv))
        id = "gif";
    else if (starts(b, "8BPS"sv))
        id = "psd";
    else if (starts(b, "FORM"sv) && (starts(b, "ILBM"sv, 8) || starts(b, "PBM "sv, 8)))
        id = "iff";
    else if (starts(b, "\x19\x91"sv) || starts(b, "\x11\xAF"sv, 4) || starts(b, "\x12\xAF"sv, 4))
        id = "cel";
    else if (b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] == 1)
        id = "pcx";
    return id ? format_by_id(id) : nullptr;
}

} // namespace arcvane
