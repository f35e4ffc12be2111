#include "nist_comment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace arcvane::wsq {

namespace {

using Attribute = std::pair<std::string, std::string>;

// Splits "NAME value" lines; the name ends at the first space or tab.
std::vector<Attribute> parse_lines(const char *text, size_t length)
{
    std::vector<Attribute> lines;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        std::string line(text + at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        at = end + 1;
        if (line.empty())
            continue;
        const size_t gap = line.find_first_of(" \t");
        if (gap == std::string::npos) {
            lines.emplace_back(line, std::string());
        } else {
            size_t value = gap;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
                ++value;
            lines.emplace_back(line.substr(0, gap), line.substr(value));
        }
    }
    return lines;
}

} // namespace

std::vector<Attribute> comment_lines(const char *text, size_t length)
{
    return parse_lines(text, length);
}

bool is_nist_comment(const char *text, size_t length)
{
    const size_t n = sizeof kNistComment - 1;
    return length >= n && std::memcmp(text, kNistComment, n) == 0;
}

bool is_encoding_attribute(std::string_view name)
{
    return std::find(std::begin(kEncodingAttributes), std::end(kEncodingAttributes), name) !=
           std::end(kEncodingAttributes);
}

int nist_comment_ppi(const char *text, size_t length)
{
    if (!is_nist_comment(text, length))
        return -1;
    for (const Attribute &a : parse_lines(text, length)) {
        if (a.first != "PPI")
            continue;
        const char *begin = a.second.c_str();
        char *end = nullptr;
        const long value = std::strtol(begin, &end, 10);
        if (end == begin || value < -1 || value > 1000000)
            return -1;
        return int(value);
    }
    return -1;
}

std::string make_nist_comment(int width, int height, int ppi, float bitrate, const char *caller_comment)
{
    std::vector<Attribute> lines;
    if (caller_comment && is_nist_comment(caller_comment, std::strlen(caller_comment)))
        lines = parse_lines(caller_comment, std::strlen(caller_comment));
    if (lines.empty() || lines.front().first != kNistComment)
        lines.insert(lines.begin(), {kNistComment, ""});

    char rate[64];
    std::snprintf(rate, sizeof rate, "%f", double(bitrate));
    const std::string values[] = {std::to_string(width), std::to_string(height), "8", std::to_string(ppi),
                                  "1", "GRAY", "WSQ", rate};
    static_assert(std::size(values) == std::size(kEncodingAttributes));
    for (size_t k = 0; k < std::size(values); ++k) {
        bool replaced = false;
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i].first == kEncodingAttributes[k]) {
                lines[i].second = values[k];
                replaced = true;
            }
        if (!replaced)
            lines.emplace_back(kEncodingAttributes[k], values[k]);
    }
    lines.front().second = std::to_string(lines.size());

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i].first;
        text += ' ';
        text += lines[i].second;
    }
    return text;
}

} // namespace arcvane::wsq
