// Whole-file helpers, UTF-8 names and extensions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "arcvane/imaging.h"
#include "capi/file_entries.h"
#include "core/file_io.h"
#include "test_support.h"

TEST(Utf8Names, ConvertsToUtf16WithReplacementForIllFormedInput)
{
    const struct { const char *utf8; std::u16string utf16; } cases[] = {
        {"abc.wsq", u"abc.wsq"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},          // two-byte forms
        {"\xE2\x82\xAC", u"\u20AC"},                      // three-byte form
        {"\xF0\x9F\x98\x80", u"\U0001F600"},              // above U+FFFF: a surrogate pair
        {"a\x80z", u"a\uFFFDz"},                          // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                    // overlong lead bytes are never valid
        {"\xE0\x80\xAF", u"\uFFFD"},                      // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD"},                      // a surrogate code point
        {"\xF4\x90\x80\x80", u"\uFFFD"},                  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                          // truncated at the end
        {"\xE2\x82z", u"\uFFFDz"},                        // truncated before an ASCII byte
    };
    for (const auto &c : cases) {
        const char16_t *wide = arcvane::utf8_file_name_to_wide(c.utf8);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide), c.utf16) << c.utf8;
    }
}

TEST(FileExtension, FirstThreeLettersInUpperCase)
{
    const struct { const char *name; bool has; const char *ext; } cases[] = {
        {"FINGER.Wsq", true, "WSQ"}, {"finger.wsq", true, "WSQ"}, {"scan.tiff", true, "TIF"},
        {"photo.jpeg", true, "JPE"}, {"dir.v2/file", true, "V2/"}, {"noext", false, ""},
        {"trailing.", true, ""},     {"a.b.pgm", true, "PGM"},
    };
    for (const auto &c : cases) {
        std::string ext;
        EXPECT_EQ(arcvane::file_extension3(c.name, ext), c.has) << c.name;
        if (c.has) {
            EXPECT_EQ(ext, c.ext) << c.name;
        }
    }
}

TEST(WholeFile, RoundTripUnderANonAsciiName)
{
    testsupport::TempDir dir;
    const std::string name = dir.file("empreinte-\xC3\xA9t\xC3\xA9-\xE6\x8C\x87\xE7\xBA\xB9.raw");
    const unsigned char bytes[] = {0, 1, 2, 254, 255};
    ASSERT_EQ(write_raw_from_memsize(name.c_str(), bytes, sizeof bytes), 0);
    EXPECT_EQ(filesize(name.c_str()), 5);
    unsigned char *data = nullptr;
    int64_t size = 0;
    ASSERT_EQ(read_raw_from_filesize(name.c_str(), &data, &size), 0);
    ASSERT_EQ(size, 5);
    EXPECT_EQ(0, memcmp(data, bytes, 5));
    std::free(data);

    // Empty files read as empty blocks.
    ASSERT_EQ(write_raw_from_memsize(name.c_str(), bytes, 0), 0);
    ASSERT_EQ(read_raw_from_filesize(name.c_str(), &data, &size), 0);
    EXPECT_EQ(size, 0);
    std::free(data);
}

TEST(WholeFile, FailuresPrintTheirMessages)
{
    testsupport::TempDir dir;
    const std::string missing = dir.file("missing.bin");
    testing::internal::CaptureStderr();
    EXPECT_EQ(filesize(missing.c_str()), -2);
    unsigned char *data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(read_raw_from_filesize(missing.c_str(), &data, &size), -2);
    const std::string no_folder = dir.file("no/such/folder/out.bin");
    EXPECT_EQ(write_raw_from_memsize(no_folder.c_str(), reinterpret_cast<const unsigned char *>("x"), 1), -2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR : filesize : file " + missing + " could not be opened\n"
                   "ERROR : filesize : file " + missing + " could not be opened\n"
                   "ERROR: write_raw_from_memsize : fopen : " + no_folder + "\n");
    EXPECT_EQ(data, nullptr);
}

TEST(WholeFile, ShortWriteIsReported)
{
    // /dev/full accepts the open and fails the write.
    struct stat st;
    if (stat("/dev/full", &st) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    std::vector<unsigned char> bytes(1 << 16, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_raw_from_memsize("/dev/full", bytes.data(), int64_t(bytes.size())), -3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: write_raw_from_memsize : fwrite : only "), std::string::npos) << err;
    EXPECT_NE(err.find("of 65536 bytes written from file /dev/full"), std::string::npos) << err;
}
