// The comments and NIST_COM attributes an image carries, in the forms formats store them.
#include <algorithm>

#include "arcvane/image.hpp"
#include "wsq/nist_comment.h"

namespace arcvane {

namespace {

constexpr std::string_view kNistCom = "NIST_COM";
constexpr std::string_view kSlotSeparator = "\n\n";

} // namespace

bool is_nist_com_text(std::string_view text) { return text.substr(0, kNistCom.size()) == kNistCom; }

std::string nist_com_text(const std::vector<NistField> &fields)
{
    if (fields.empty())
        return {};
    std::string text = std::string(kNistCom) + " " + std::to_string(fields.size() + 1);
    for (const auto &[name, value] : fields) {
        text += '\n';
        text += name;
        if (!value.empty())
            text += ' ' + value;
    }
    return text;
}

std::vector<NistField> nist_com_fields(std::string_view text)
{
    std::vector<NistField> fields;
    if (!is_nist_com_text(text))
        return fields;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (first) { // "NIST_COM <lines>": the count is made anew on writing
            first = false;
            continue;
        }
        const size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos) {
            fields.emplace_back(std::string(line), std::string());
            continue;
        }
        const size_t value = std::min(line.find_first_not_of(" \t", gap), line.size());
        fields.emplace_back(std::string(line.substr(0, gap)), std::string(line.substr(value)));
    }
    return fields;
}

std::vector<std::string> image_texts(const Image &image, const std::optional<std::string> &extra,
                                     bool encoding_attributes)
{
    std::vector<std::string> texts;
    std::vector<NistField> kept;
    for (const NistField &field : image.nist_com)
        if (encoding_attributes || !wsq::is_encoding_attribute(field.first))
            kept.push_back(field);
    if (!kept.empty())
        texts.push_back(nist_com_text(kept));
    texts.insert(texts.end(), image.comments.begin(), image.comments.end());
    // A comment the image already carries is not written twice.
    if (extra && std::find(texts.begin(), texts.end(), *extra) == texts.end())
        texts.push_back(*extra);
    return texts;
}

void take_texts(Image &image, const std::vector<std::string> &texts)
{
    bool attributes_taken = false;
    for (const std::string &text : texts) {
        if (!attributes_taken && is_nist_com_text(text)) {
            attributes_taken = true;
            image.nist_com = nist_com_fields(text);
        } else {
            image.comments.push_back(text);
        }
    }
}

std::string join_texts(const std::vector<std::string> &texts)
{
    std::string slot;
    for (const std::string &text : texts) {
        if (!slot.empty())
            slot += kSlotSeparator;
        slot += text;
    }
    return slot;
}

std::vector<std::string> split_texts(std::string_view slot)
{
    std::vector<std::string> texts;
    if (slot.empty())
        return texts;
    // A NIST_COM text holds no empty line, so the first one ends it; the rest is the comments as one.
    if (is_nist_com_text(slot)) {
        const size_t end = slot.find(kSlotSeparator);
        texts.emplace_back(slot.substr(0, end));
        if (end == std::string_view::npos)
            return texts;
        slot.remove_prefix(end + kSlotSeparator.size());
    }
    texts.emplace_back(slot);
    return texts;
}

} // namespace arcvane
