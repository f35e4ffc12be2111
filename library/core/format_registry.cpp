// The registry: every format's row, as its own file declares it, in the order the command line lists
// them and signatures are tried (the weak PCX signature last). Finding a format by id, extension or
// signature goes through it, and nothing else names formats.
#include <algorithm>
#include <array>

#include "format_rows.h"

namespace arcvane {

namespace {

bool same_letters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? char(x + 32) : x) == (y >= 'A' && y <= 'Z' ? char(y + 32) : y);
           });
}

} // namespace

std::span<const Format> formats()
{
    using namespace format_rows;
    static const std::array registry{wsq, jp2,  jpc, png, jpg, bmp, tif, ico, pbm, pgm,   ppm,
                                     pnm, tga,  rgb, gif, psd, iff, cel, pcx, type8, type8_g4};
    return registry;
}

const Format *format_by_id(std::string_view id)
{
    for (const Format &f : formats())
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
    for (const Format &f : formats()) {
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

const Format *sniff_format(std::span<const uint8_t> bytes)
{
    for (const Format &f : formats())
        if (f.signature && f.signature(bytes))
            return &f;
    return nullptr;
}

} // namespace arcvane
