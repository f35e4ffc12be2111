// The desktop MIME types the package installs name their file globs by hand; they must stay the
// extensions the format table gives the same format.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "arcvane/image.hpp"

namespace {

std::set<std::string> registry_extensions(std::string_view id)
{
    std::set<std::string> out;
    std::istringstream words{std::string(arcvane::format_by_id(id)->extensions)};
    for (std::string word; words >> word;)
        out.insert(word);
    return out;
}

// The "*.ext" globs of one <mime-type> element, without the "*.".
std::set<std::string> mime_globs(const std::string &xml, const std::string &type)
{
    const std::string open = "<mime-type type=\"" + type + "\">";
    const size_t begin = xml.find(open);
    if (begin == std::string::npos)
        return {};
    const std::string element = xml.substr(begin, xml.find("</mime-type>", begin) - begin);
    static const std::regex glob(R"re(<glob\s+pattern="\*\.([^"]*)")re");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(element.begin(), element.end(), glob); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

TEST(MimeTypes, GlobsAreTheFormatTableExtensions)
{
    std::ifstream file(ARCVANE_MIME_XML);
    ASSERT_TRUE(file) << ARCVANE_MIME_XML;
    const std::string xml{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(mime_globs(xml, "image/x-wsq"), registry_extensions("wsq"));
}

} // namespace
