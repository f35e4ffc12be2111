// What a format has no room for: the notes every front end shows when a write leaves out what the
// image says.
#include "arcvane/image.hpp"
#include "../formats/codec_support.h"

namespace arcvane {

namespace {

std::string counted(size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::vector<Warning> write_losses(const Image &image, const Format &format, const EncodeOptions &options)
{
    std::vector<Warning> losses;
    if (!format.writable())
        return losses;
    const std::string name(format.name);
    if (!format.keeps_ppi)
        if (const std::optional<int> ppi = ppi_to_write(image, options))
            losses.push_back({false, name + " has no room for the resolution: " + std::to_string(*ppi) + " ppi not stored"});
    if (!format.keeps_texts) {
        // The texts the format would store if it could: for a format other than WSQ, without the
        // attributes of a WSQ encoding.
        size_t comments = 0, attributes = 0;
        for (const std::string &text : texts_to_write(image, options, format.id == "wsq"))
            if (attributes == 0 && is_nist_com_text(text))
                attributes = nist_com_fields(text).size();
            else
                ++comments;
        std::string lost;
        if (comments)
            lost = counted(comments, "comment", "comments");
        if (attributes)
            lost += (lost.empty() ? "" : " and ") + counted(attributes, "NIST_COM attribute", "NIST_COM attributes");
        if (!lost.empty())
            losses.push_back({false, name + " has no room for texts: " + lost + " not stored"});
    }
    return losses;
}

} // namespace arcvane
