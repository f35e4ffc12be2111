// Making and changing transactions: the text form's round trips, edits by address, building from
// images, and the checks against the standard and a submission profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "arcvane/image.hpp"
#include "arcvane/nist.hpp"
#include "test_support.h"

#include "../status_assert.h"

namespace nist = arcvane::nist;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> sample_files()
{
    std::vector<fs::path> files;
    const fs::path dir = testsupport::conformance_dir("an2");
    if (dir.empty())
        return files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".an2")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

#define REQUIRE_SAMPLES()                                                                                     \
    if (sample_files().empty())                                                                               \
    GTEST_SKIP() << "../shared/conformance/an2 is not beside the repository; the sample transactions are not checked"

const char kSep[] = {0x1E, 0};

// A small tagged transaction: Type-1, Type-2 and a Type-14 with a few bytes of "image".
nist::Transaction small_transaction()
{
    const std::string text = "0.1.001=0\n0.1.002=0500\n0.1.004=CAR\n0.1.005=20240102\n0.1.007=DAI000000\n"
                             "0.1.008=ORI000000\n0.1.009=TCN1\n0.1.011=19.69\n0.1.012=19.69\n"
                             "1.2.002=00\n1.2.018=DOE,JOHN\n"
                             "2.14.002=01\n2.14.013=1\\R2\n2.14.999:base64=AAECAw==\n";
    nist::Transaction t;
    EXPECT_TRUE(Succeeded(nist::from_text(text, {}, t)));
    return t;
}

const nist::Field *field_of(const nist::Transaction &t, int record, int number)
{
    return t.records.at(size_t(record)).field(number);
}

} // namespace

TEST(NistText, EverySampleRoundTripsExactly)
{
    REQUIRE_SAMPLES();
    for (const fs::path &file : sample_files()) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> bytes = testsupport::read_bytes(file);
        const nist::Transaction t = nist::parse_transaction(bytes);
        ASSERT_TRUE(Succeeded(t.status));
        for (const bool side_files : {false, true}) {
            std::string text;
            std::vector<nist::ExtractedFile> files;
            ASSERT_TRUE(Succeeded(nist::to_text(t, {side_files ? "s" : ""}, text, &files)));
            const auto reader = [&](const std::string &name, std::vector<uint8_t> &out) {
                for (const auto &f : files)
                    if (f.name == name) {
                        out = f.bytes;
                        return arcvane::Status{};
                    }
                return arcvane::failure(arcvane::StatusCode::io, "no such file");
            };
            nist::Transaction back;
            ASSERT_TRUE(Succeeded(nist::from_text(text, reader, back)));
            EXPECT_EQ(nist::write_transaction(back), bytes);
            std::string again;
            std::vector<nist::ExtractedFile> files_again;
            ASSERT_TRUE(Succeeded(nist::to_text(back, {side_files ? "s" : ""}, again, &files_again)));
            EXPECT_EQ(again, text);
        }
    }
}

TEST(NistText, KeepsSeparatorsUtf8AndOddBytes)
{
    nist::Transaction t = small_transaction();
    const std::string value = std::string("\xe5\xbc\xa0") + kSep + "a\\b\x1f" + "c\n";
    ASSERT_TRUE(Succeeded(nist::edit_field(t, {-1, 2, 19, 0, 0, {}}, nist::Edit::Set, value)));
    ASSERT_TRUE(Succeeded(nist::edit_field(t, {-1, 2, 20, 0, 0, {}}, nist::Edit::Set, "\xff\x41")));
    std::string text;
    ASSERT_TRUE(Succeeded(nist::to_text(t, {}, text)));
    EXPECT_NE(text.find("1.2.019=\xe5\xbc\xa0\\Ra\\\\b\\Uc\\x0A\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1.2.020=\\xFFA\n"), std::string::npos) << text;
    nist::Transaction back;
    ASSERT_TRUE(Succeeded(nist::from_text(text, {}, back)));
    EXPECT_EQ(nist::write_transaction(back), nist::write_transaction(t));
}

TEST(NistText, ComputesWrongOrMissingLengthsAndTheRecordList)
{
    nist::Transaction t = small_transaction();
    ASSERT_TRUE(Succeeded(t.status));
    ASSERT_EQ(t.records.size(), 3u);
    EXPECT_EQ(field_of(t, 0, 3)->value, "1\x1f" "2\x1e" "2\x1f" "00\x1e" "14\x1f" "01");
    for (const nist::Record &r : t.records)
        EXPECT_EQ(r.length, r.bytes.size());
    EXPECT_EQ(std::string(field_of(t, 2, 999)->value), std::string("\0\1\2\3", 4));
}

TEST(NistText, RefusesMalformedLinesWithTheirNumber)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"0.1.002=0500\nnonsense\n", "line 2"},
        {"0.1.002=0500\n2.2.002=00\n", "out of order"},
        {"0.1.002=0500\n0.2.002=00\n", "is Type-1"},
        {"0.1.002=0500\n0.1.009=a\\q\n", "backslash"},
        {"0.1.002=0500\n0.1.009:base64=AAECAw==\n", "only image data"},
        {"0.1.002=0500\n1.14.999:base64=AA=\n", "does not decode"},
        {"0.1.002=0500\n1.14.999:file=../x\n", "plain file name"},
        {"0.1.002=0500\n1.14.999:base64=AAAA\n1.14.002=01\n", "comes last"},
        {"0.1.002=0500\n1.4.IDC=1\n1.4.FOO=1\n", "no header field FOO"},
        {"0.1.002=0500\n1.4.IDC=1\n", "IMP: missing"},
        {"", "no fields"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        nist::Transaction t;
        const arcvane::Status s = nist::from_text(c.text, {}, t);
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    }
}

// A separator inside a value would end the record or start a field of its own (a second length, a
// field ahead of its place): every way of setting a value refuses the separators at and above its
// level, naming the field, and changes nothing.
TEST(NistEdit, NoWayOfSettingAValueLetsASeparatorIn)
{
    const nist::Transaction before = small_transaction();
    const std::vector<uint8_t> bytes = nist::write_transaction(before);
    const auto edit = [&](const char *address, std::string value) {
        nist::Transaction t = before;
        nist::Address a;
        EXPECT_TRUE(Succeeded(nist::parse_address(address, a)));
        const arcvane::Status s = nist::edit_field(t, a, nist::Edit::Set, value);
        if (!s)
            EXPECT_EQ(nist::write_transaction(t), bytes);
        return s;
    };
    const auto build = [](std::string tot, std::string field) {
        nist::BuildRequest r;
        r.tot = std::move(tot);
        r.fields = {{"1.007", "DAI000000"}, {"1.008", "ORI000000"}, {"1.009", "TCN1"}, {"2.018", std::move(field)}};
        nist::Transaction t;
        return nist::build_transaction(r, t);
    };
    const auto text = [](std::string line) {
        nist::Transaction t;
        return nist::from_text("0.1.002=0500\n0.1.004=CAR\n" + line + "\n", {}, t);
    };
    const auto insert = [&](std::string value) {
        nist::Transaction t = before;
        return nist::insert_record(t, 1, 9, 3, {{3, "", std::move(value)}});
    };
    const struct {
        const char *name;
        arcvane::Status status;
        const char *field; // named in the message; null: accepted
    } cases[] = {
        {"GS starts a field", edit("2.018", "DOE\x1d" "2.019:INJECTED"), "2.018"},
        {"GS adds a second length", edit("2.018", "X\x1d" "2.001:5"), "2.018"},
        {"FS ends the record", edit("2.018", "A\x1c" "B"), "2.018"},
        {"RS in a subfield", edit("14.013.1", "1\x1e" "2"), "14.013.1"},
        {"US in an item", edit("14.013.1.1", "1\x1f" "2"), "14.013.1.1"},
        {"US in a subfield is its items", edit("14.013.1", "1\x1f" "2"), nullptr},
        {"RS in a field is its subfields", edit("14.013", "1\x1e" "2"), nullptr},
        {"image data holds any byte", edit("14.999", "\x1c\x1d\x1e\x1f"), nullptr},
        {"build field", build("CAR", "DOE\x1d" "2.019:X"), "2.018"},
        {"build TOT", build("CAR\x1d" "1.010:X", "DOE"), "1.004"},
        {"build TOT is one item", build("CAR\x1f" "X", "DOE"), "1.004"},
        {"text form GS", text("0.1.009=A\\x1DB"), "1.009"},
        {"text form FS", text("0.1.009=A\\x1CB"), "1.009"},
        {"inserted record", insert("U\x1dX"), "9.003"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.field) {
            EXPECT_TRUE(c.status.ok() || c.status.message.find("separator") == std::string::npos) << c.status.message;
            continue;
        }
        EXPECT_FALSE(c.status);
        EXPECT_NE(c.status.message.find(std::string(c.field) + ": the value holds"), std::string::npos) << c.status.message;
    }
}

// The record list names a record whose IDC is not a number as written; the text form keeps it so.
TEST(NistText, ARecordListWithAnIdcThatIsNoNumberRoundTrips)
{
    std::vector<uint8_t> bytes = nist::write_transaction(small_transaction());
    const std::string idc = "14.002:01";
    const auto at = std::search(bytes.begin(), bytes.end(), idc.begin(), idc.end());
    ASSERT_NE(at, bytes.end());
    at[7] = 'A'; // "0A": the list still says 01
    const nist::Transaction t = nist::parse_transaction(bytes);
    ASSERT_TRUE(Succeeded(t.status));
    ASSERT_FALSE(t.records[2].idc);
    std::string text;
    ASSERT_TRUE(Succeeded(nist::to_text(t, {}, text)));
    nist::Transaction back;
    ASSERT_TRUE(Succeeded(nist::from_text(text, {}, back)));
    EXPECT_EQ(nist::write_transaction(back), bytes);
}

TEST(NistEdit, EditsByAddressKeepEveryOtherByte)
{
    const nist::Transaction before = small_transaction();
    const struct {
        const char *address;
        nist::Edit edit;
        const char *value;
        int record, field;
        std::string expected; // the field's value after; "-" for gone
    } cases[] = {
        {"2.018", nist::Edit::Set, "ROE,JANE", 1, 18, "ROE,JANE"},
        {"2.020", nist::Edit::Set, "X", 1, 20, "X"},
        {"2.018", nist::Edit::Delete, "", 1, 18, "-"},
        {"14.013.1", nist::Edit::Set, "3", 2, 13, "3\x1e" "2"},
        {"14.013.3", nist::Edit::Set, "4", 2, 13, "1\x1e" "2\x1e" "4"},
        {"14.013.1", nist::Edit::Insert, "0", 2, 13, "0\x1e" "1\x1e" "2"},
        {"14.013.2", nist::Edit::Delete, "", 2, 13, "1"},
        {"14.013.1.2", nist::Edit::Set, "9", 2, 13, "1\x1f" "9\x1e" "2"},
        {"2:14.013.2.1", nist::Edit::Insert, "8", 2, 13, "1\x1e" "8\x1f" "2"},
        {"2.002", nist::Edit::Set, "07", 1, 2, "07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        nist::Transaction t = before;
        nist::Address a;
        ASSERT_TRUE(Succeeded(nist::parse_address(c.address, a)));
        ASSERT_TRUE(Succeeded(nist::edit_field(t, a, c.edit, c.value)));
        const nist::Field *f = field_of(t, c.record, c.field);
        if (c.expected == "-")
            EXPECT_EQ(f, nullptr);
        else
            EXPECT_EQ(f ? f->value : "(none)", c.expected);
        for (size_t i = 0; i < t.records.size(); ++i) {
            EXPECT_EQ(t.records[i].length, t.records[i].bytes.size());
            if (int(i) != c.record && i != 0) {
                EXPECT_EQ(t.records[i].bytes, before.records[i].bytes);
            }
        }
        // The record list follows the IDCs.
        const std::string list = field_of(t, 0, 3)->value;
        EXPECT_NE(list.find(std::string("\x1e" "2\x1f") + t.records[1].field(2)->value), std::string::npos);
    }
}

TEST(NistEdit, RefusesWhatCannotBeEdited)
{
    nist::Transaction t = small_transaction();
    const std::vector<uint8_t> bytes = nist::write_transaction(t);
    const struct {
        const char *address;
        nist::Edit edit;
        const char *message;
    } cases[] = {
        {"1.003", nist::Edit::Set, "computed"},
        {"14.001", nist::Edit::Set, "computed"},
        {"2.018", nist::Edit::Insert, "there already"},
        {"2.030", nist::Edit::Delete, "not there"},
        {"14.013.5", nist::Edit::Set, "only 2"},
        {"9.001.1", nist::Edit::Set, "no Type-9"},
        {"3:14.013", nist::Edit::Set, "no Type-14 record 3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        nist::Address a;
        ASSERT_TRUE(Succeeded(nist::parse_address(c.address, a)));
        const arcvane::Status s = nist::edit_field(t, a, c.edit, "1");
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
        EXPECT_EQ(nist::write_transaction(t), bytes);
    }
    for (const char *bad : {"14", "x.1", "14.013.0", "1:", "4.imp", "14.1.2.3.4"}) {
        nist::Address a;
        EXPECT_FALSE(nist::parse_address(bad, a)) << bad;
    }
}

TEST(NistEdit, InsertsAndDeletesRecordsWithTheRecordList)
{
    nist::Transaction t = small_transaction();
    ASSERT_TRUE(Succeeded(nist::insert_record(t, 2, 9, 5, {{3, "", "U"}})));
    ASSERT_EQ(t.records.size(), 4u);
    EXPECT_EQ(t.records[2].type, 9);
    EXPECT_EQ(field_of(t, 0, 3)->value, "1\x1f" "3\x1e" "2\x1f" "00\x1e" "9\x1f" "05\x1e" "14\x1f" "01");
    ASSERT_TRUE(Succeeded(nist::delete_record(t, 1)));
    EXPECT_EQ(field_of(t, 0, 3)->value, "1\x1f" "2\x1e" "9\x1f" "05\x1e" "14\x1f" "01");
    EXPECT_FALSE(nist::delete_record(t, 0));
    EXPECT_FALSE(nist::delete_record(t, 3));
}

namespace {

// A transaction held by its fields against the same one held by its bytes: the same records in all but
// their bytes (none for tagged records), the same bytes written whole and piece by piece, the same images.
void expect_held_alike(const nist::Transaction &by_bytes, const nist::Transaction &by_fields)
{
    ASSERT_EQ(by_fields.records.size(), by_bytes.records.size());
    EXPECT_EQ(by_fields.status.code, by_bytes.status.code);
    for (size_t i = 0; i < by_bytes.records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const nist::Record &a = by_bytes.records[i], &b = by_fields.records[i];
        EXPECT_EQ(b.index, a.index);
        EXPECT_EQ(b.offset, a.offset);
        EXPECT_EQ(b.length, a.length);
        EXPECT_EQ(b.idc, a.idc);
        EXPECT_EQ(b.bytes.empty(), !a.binary);
        ASSERT_EQ(b.fields.size(), a.fields.size());
        for (size_t k = 0; k < a.fields.size(); ++k) {
            EXPECT_EQ(b.fields[k].number, a.fields[k].number);
            EXPECT_EQ(b.fields[k].tag, a.fields[k].tag);
            EXPECT_EQ(b.fields[k].value, a.fields[k].value);
        }
        ASSERT_EQ(b.image.has_value(), a.image.has_value());
        if (!a.image)
            continue;
        EXPECT_EQ(b.image->data_offset, a.image->data_offset);
        EXPECT_EQ(b.image->data_length, a.image->data_length);
        nist::DecodedImage da, db;
        const arcvane::Status sa = nist::decode_image(a, da), sb = nist::decode_image(b, db);
        EXPECT_EQ(sb.code, sa.code);
        EXPECT_EQ(sb.message, sa.message);
        EXPECT_EQ(db.pixels, da.pixels);
    }
    const std::vector<uint8_t> whole = nist::write_transaction(by_bytes);
    EXPECT_EQ(nist::write_transaction(by_fields), whole);
    std::vector<uint8_t> pieces;
    ASSERT_TRUE(Succeeded(nist::write_transaction(by_fields, [&](std::span<const uint8_t> piece) {
        pieces.insert(pieces.end(), piece.begin(), piece.end());
        return arcvane::Status{};
    })));
    EXPECT_EQ(pieces, whole);
    std::vector<std::string> errors_a, errors_b;
    const auto files_a = nist::extract_files(by_bytes, "x", &errors_a), files_b = nist::extract_files(by_fields, "x", &errors_b);
    ASSERT_EQ(files_b.size(), files_a.size());
    for (size_t k = 0; k < files_a.size(); ++k)
        EXPECT_EQ(files_b[k].bytes, files_a[k].bytes) << files_a[k].name;
    EXPECT_EQ(errors_b, errors_a);
}

} // namespace

// Held by its fields, a transaction reads, changes and writes as it does held by its bytes, and stays so.
TEST(NistEdit, HeldByItsFieldsItReadsChangesAndWritesTheSame)
{
    std::vector<std::vector<uint8_t>> files = {nist::write_transaction(small_transaction())};
    for (const fs::path &file : sample_files())
        files.push_back(testsupport::read_bytes(file));
    const auto edit = [](const char *address, nist::Edit how, std::string value) {
        return [=](nist::Transaction &t) {
            nist::Address a;
            if (arcvane::Status s = nist::parse_address(address, a); !s)
                return s;
            return nist::edit_field(t, a, how, value);
        };
    };
    const std::vector<std::pair<const char *, std::function<arcvane::Status(nist::Transaction &)>>> changes = {
        {"set a field", edit("2.018", nist::Edit::Set, "ROE,JANE")},
        {"add a field", edit("2.030", nist::Edit::Set, std::string(100000, 'v'))},
        {"insert a subfield", edit("1.011.1", nist::Edit::Insert, "00.00")},
        {"delete a field", edit("1.012", nist::Edit::Delete, "")},
        {"a separator refused", edit("2.018", nist::Edit::Set, "A\x1D" "2.019:B")},
        {"insert a record", [](nist::Transaction &t) {
             return nist::insert_record(t, t.records.size(), 14, 7, {{13, "", "3"}}, std::vector<uint8_t>(5000, 7));
         }},
        {"delete the last record", [](nist::Transaction &t) { return nist::delete_record(t, t.records.size() - 1); }},
    };
    for (const std::vector<uint8_t> &bytes : files) {
        const nist::Transaction by_bytes = nist::parse_transaction(bytes);
        if (!by_bytes.status)
            continue;
        const nist::Transaction by_fields = nist::parse_transaction(bytes, nist::Holding::fields);
        expect_held_alike(by_bytes, by_fields);
        std::string text;
        ASSERT_TRUE(Succeeded(nist::to_text(by_bytes, {}, text)));
        std::string text_of_fields;
        ASSERT_TRUE(Succeeded(nist::to_text(by_fields, {}, text_of_fields)));
        EXPECT_EQ(text_of_fields, text);
        nist::Transaction back;
        ASSERT_TRUE(Succeeded(nist::from_text(text, {}, back, nist::Holding::fields)));
        expect_held_alike(by_bytes, back);
        for (const auto &[name, change] : changes) {
            SCOPED_TRACE(name);
            nist::Transaction a = by_bytes, b = by_fields;
            const arcvane::Status sa = change(a), sb = change(b);
            EXPECT_EQ(sb.code, sa.code);
            EXPECT_EQ(sb.message, sa.message);
            expect_held_alike(a, b);
        }
    }
}

TEST(NistEdit, BinaryHeadersBySampleAndEditNothingIsIdentical)
{
    REQUIRE_SAMPLES();
    for (const fs::path &file : sample_files()) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> bytes = testsupport::read_bytes(file);
        nist::Transaction t = nist::parse_transaction(bytes);
        // Setting a field to the value it has changes nothing.
        const nist::Field &date = *t.records[0].field(5);
        ASSERT_TRUE(Succeeded(nist::edit_field(t, {-1, 1, 5, 0, 0, {}}, nist::Edit::Set, date.value)));
        EXPECT_EQ(nist::write_transaction(t), bytes);
        for (const nist::Record &r : t.records) {
            if (r.type != 4)
                continue;
            nist::Transaction changed = t;
            ASSERT_TRUE(Succeeded(nist::edit_field(changed, {r.index, 4, -1, 0, 0, "IMP"}, nist::Edit::Set, "3")));
            EXPECT_EQ(changed.records[size_t(r.index)].bytes[5], 3);
            EXPECT_EQ(changed.records[size_t(r.index)].bytes.size(), r.bytes.size());
            EXPECT_FALSE(nist::edit_field(changed, {r.index, 4, -1, 0, 0, "FGP"}, nist::Edit::Set, "1,2"));
            EXPECT_FALSE(nist::edit_field(changed, {r.index, 4, -1, 0, 0, "LEN"}, nist::Edit::Set, "1"));
        }
    }
}

namespace {

arcvane::Image gray_print(std::optional<int> ppi, int channels = 1)
{
    arcvane::Image image;
    image.width = 128;
    image.height = 104;
    image.channels = channels;
    image.pixels.resize(image.row_bytes() * size_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t((i * 7 + i / 128 * 13) & 0xFF);
    image.ppi = ppi;
    return image;
}

std::vector<uint8_t> encoded(const arcvane::Image &image, const char *format)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(Succeeded(arcvane::encode_image(image, *arcvane::format_by_id(format), {}, bytes)));
    return bytes;
}

nist::BuildRequest request_with(nist::BuildImage image)
{
    nist::BuildRequest request;
    request.tot = "CAR";
    request.date = "20240102";
    request.fields = {{"1.007", "DAI000000"}, {"1.008", "ORI000000"}, {"1.009", "TCN1"}, {"2.018", "DOE,JOHN"}};
    image.name = "in";
    request.images.push_back(std::move(image));
    return request;
}

} // namespace

TEST(NistBuild, StoresEachImageAsItsRecordTypeTakesIt)
{
    const std::vector<uint8_t> wsq = encoded(gray_print(500), "wsq");
    const struct {
        const char *name;
        int type;
        std::vector<uint8_t> file;
        std::optional<int> ppi;
        nist::Compression compression;
        std::optional<int> stored_ppi;
        bool same_bytes;
        bool jpeg2000 = false;
    } cases[] = {
        {"WSQ print kept", 14, wsq, {}, nist::Compression::Wsq, 500, true},
        {"gray PNG print to WSQ", 14, encoded(gray_print(500), "png"), {}, nist::Compression::Wsq, 500, false},
        {"1000 ppi print lossless", 14, encoded(gray_print(1000), "png"), {}, nist::Compression::Png, 1000, false},
        {"latent lossless", 13, encoded(gray_print(500), "png"), {}, nist::Compression::Png, 500, false},
        {"latent from WSQ lossless", 13, wsq, {}, nist::Compression::Png, 500, false},
        {"latent as JPEG 2000 reversible", 13, encoded(gray_print(500), "png"), {}, nist::Compression::Jpeg2000Lossless, 500,
         false, true},
        {"1000 ppi print as JPEG 2000", 14, encoded(gray_print(1000), "png"), {}, nist::Compression::Jpeg2000Lossless, 1000,
         false, true},
        {"palm", 15, encoded(gray_print(500), "png"), {}, nist::Compression::Wsq, 500, false},
        {"face JPEG kept", 10, encoded(gray_print(std::nullopt, 3), "jpg"), {}, nist::Compression::JpegBaseline, {}, true},
        {"face to JPEG", 10, encoded(gray_print(300, 3), "png"), {}, nist::Compression::JpegBaseline, 300, false},
        {"resolution given", 14, encoded(gray_print(std::nullopt), "png"), 500, nist::Compression::Wsq, 500, false},
        {"binary print kept", 4, wsq, {}, nist::Compression::Wsq, 500, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nist::Transaction t;
        std::vector<std::string> notes;
        ASSERT_TRUE(Succeeded(nist::build_transaction(
            request_with({c.type, c.type == 10 ? 0 : 1, -1, "", c.file, c.ppi, c.jpeg2000}), t, &notes)));
        const std::vector<uint8_t> bytes = nist::write_transaction(t);
        const nist::Transaction back = nist::parse_transaction(bytes);
        ASSERT_TRUE(Succeeded(back.status));
        ASSERT_EQ(back.records.size(), 3u);
        EXPECT_EQ(back.records[0].field(3)->value,
                  "1\x1f" "2\x1e" "2\x1f" "00\x1e" + std::to_string(c.type) + "\x1f" "01");
        EXPECT_EQ(back.records[1].field(18)->value, "DOE,JOHN");
        const nist::Record &r = back.records[2];
        ASSERT_TRUE(r.image.has_value());
        EXPECT_EQ(r.idc, 1);
        EXPECT_EQ(r.image->compression, c.compression);
        EXPECT_EQ(r.image->width, 128);
        EXPECT_EQ(r.image->height, 104);
        EXPECT_EQ(r.image->ppi, c.stored_ppi);
        const std::vector<uint8_t> data(r.bytes.begin() + long(r.image->data_offset),
                                        r.bytes.begin() + long(r.image->data_offset + r.image->data_length));
        if (c.same_bytes) {
            EXPECT_EQ(data, c.file);
        }
        nist::DecodedImage decoded;
        EXPECT_TRUE(Succeeded(nist::decode_image(r, decoded)));
        const bool lossless = c.compression == nist::Compression::Png || c.compression == nist::Compression::Jpeg2000Lossless;
        if (lossless && c.file != wsq) {
            EXPECT_EQ(decoded.pixels, gray_print(500).pixels); // every pixel kept
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].find("(lossy)") != std::string::npos, !c.same_bytes && !lossless) << notes[0];
    }
}

TEST(NistBuild, RefusesWhatItCannotStoreFaithfully)
{
    const struct {
        const char *name;
        nist::BuildRequest request;
        const char *message;
    } cases[] = {
        {"no resolution", request_with({14, 1, -1, "", encoded(gray_print(std::nullopt), "png"), {}}), "states no resolution"},
        {"binary print at 1000 ppi", request_with({4, 1, -1, "", encoded(gray_print(1000), "png"), {}}), "Type-4"},
        {"not an image", request_with({14, 1, -1, "", {1, 2, 3}, 500}), "not an image"},
        {"resolution not positive", request_with({14, 1, -1, "", encoded(gray_print(500), "png"), 0}), "positive"},
        {"finger position", request_with({4, 16, -1, "", encoded(gray_print(500), "wsq"), {}}), "position 16"},
        {"date not CCYYMMDD", [] {
             nist::BuildRequest r = request_with({14, 1, -1, "", encoded(gray_print(500), "wsq"), {}});
             r.date = "2020-1-1";
             return r;
         }(), "CCYYMMDD"},
        {"no destination", [] {
             nist::BuildRequest r = request_with({14, 1, -1, "", encoded(gray_print(500), "wsq"), {}});
             r.fields.erase(r.fields.begin());
             return r;
         }(), "1.007"},
        {"image record field", [] {
             nist::BuildRequest r = request_with({14, 1, -1, "", encoded(gray_print(500), "wsq"), {}});
             r.fields.push_back({"14.020", "x"});
             return r;
         }(), "14.020"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nist::Transaction t;
        const arcvane::Status s = nist::build_transaction(c.request, t);
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    }
}

// Binary header values take what their bytes hold, no more: a value one past is refused, never
// written cut to its low bytes.
TEST(NistEdit, BinaryHeaderValuesWithinTheirBytes)
{
    nist::Transaction built;
    ASSERT_TRUE(Succeeded(nist::build_transaction(request_with({4, 1, -1, "", encoded(gray_print(500), "wsq"), {}}), built)));
    ASSERT_EQ(built.records[2].type, 4);
    const struct {
        const char *field, *value;
        size_t offset;           // of the value's last byte in the record
        int stored;              // -1: refused
    } cases[] = {
        {"IMP", "255", 5, 255}, {"IMP", "256", 5, -1}, {"FGP", "255,255,255,255,255,1", 11, 1},
        {"FGP", "1,255,255,255,255,256", 11, -1}, {"HLL", "65535", 14, 255}, {"HLL", "65536", 14, -1},
        {"IDC", "256", 4, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        nist::Transaction t = built;
        const arcvane::Status s = nist::edit_field(t, {2, 4, -1, 0, 0, c.field}, nist::Edit::Set, c.value);
        if (c.stored < 0) {
            EXPECT_FALSE(s);
            EXPECT_EQ(nist::write_transaction(t), nist::write_transaction(built));
        } else {
            ASSERT_TRUE(Succeeded(s));
            EXPECT_EQ(t.records[2].bytes[c.offset], c.stored);
        }
    }
}

// A resolution given for an image that states none is what the stored WSQ says too, not only the
// record's fields.
TEST(NistBuild, AGivenResolutionReachesTheStoredWsq)
{
    nist::Transaction t;
    ASSERT_TRUE(Succeeded(nist::build_transaction(request_with({14, 1, -1, "", encoded(gray_print(std::nullopt), "png"), 500}), t)));
    const nist::Record &r = t.records.at(2);
    ASSERT_TRUE(r.image);
    ASSERT_EQ(r.image->compression, nist::Compression::Wsq);
    const auto data = std::span<const uint8_t>(r.bytes).subspan(r.image->data_offset, r.image->data_length);
    arcvane::Image stored;
    ASSERT_TRUE(Succeeded(arcvane::decode_image(data, *arcvane::format_by_id("wsq"), {}, stored)));
    EXPECT_EQ(stored.ppi, 500);
    EXPECT_EQ(r.image->ppi, 500);
}

namespace {

// A ten-print-like CAR transaction the shipped profile accepts, as bytes.
nist::Transaction profile_clean_transaction()
{
    nist::BuildRequest request = request_with({14, 1, -1, "", encoded(gray_print(500), "wsq"), {}});
    request.fields = {{"1.007", "DAI000000"}, {"1.008", "ORI000000"}, {"1.009", "TCN0000001"},
                      {"2.018", "DOE,JOHN"},  {"2.020", "US"},        {"2.022", "19800101"},
                      {"2.024", "M"},         {"2.025", "W"},         {"2.027", "510"},
                      {"2.029", "180"},       {"2.031", "BLU"},       {"2.032", "BRO"}};
    nist::Transaction t;
    EXPECT_TRUE(Succeeded(nist::build_transaction(request, t)));
    return t;
}

nist::ProfileHandle ebts()
{
    nist::ProfileHandle p;
    EXPECT_TRUE(Succeeded(nist::parse_profile(nist::builtin_profile("ebts"), p)));
    return p;
}

} // namespace

TEST(NistValidate, ABuiltTransactionHasNoFindings)
{
    const nist::Transaction t = profile_clean_transaction();
    const auto findings = nist::validate(nist::write_transaction(t), ebts().get());
    EXPECT_TRUE(findings.empty()) << nist::findings_text(findings);
}

TEST(NistValidate, FindsEachPlantedViolationAtItsRecordAndField)
{
    const nist::Transaction clean = profile_clean_transaction();
    const std::vector<uint8_t> wsq = encoded(gray_print(500), "wsq");
    const auto edited = [&](const char *address, nist::Edit edit, const char *value) {
        nist::Transaction t = clean;
        nist::Address a;
        EXPECT_TRUE(Succeeded(nist::parse_address(address, a)));
        EXPECT_TRUE(Succeeded(nist::edit_field(t, a, edit, value)));
        return nist::write_transaction(t);
    };
    std::vector<uint8_t> wrong_length = nist::write_transaction(clean);
    {
        // The Type-2 record's length one too small.
        const size_t at = clean.records[1].offset + 6;
        ASSERT_EQ(wrong_length[at - 1], ':');
        wrong_length[at + 1] = uint8_t(wrong_length[at + 1] - 1);
    }
    nist::Transaction latent = clean;
    ASSERT_TRUE(Succeeded(nist::insert_record(latent, 3, 13, 2,
                                              {{3, "", "4"}, {4, "", "ORI000000"}, {5, "", "20240102"}, {6, "", "128"},
                                               {7, "", "104"}, {8, "", "1"}, {9, "", "500"}, {10, "", "500"},
                                               {11, "", "WSQ20"}, {12, "", "8"}, {13, "", "0"}},
                                              wsq)));
    nist::Transaction no_prints = clean;
    ASSERT_TRUE(Succeeded(nist::delete_record(no_prints, 2)));
    // What no edit can make: lines of the text form moved or added, a byte changed in place.
    const auto texted = [&](const std::function<void(std::string &)> &change) {
        std::string text;
        EXPECT_TRUE(Succeeded(nist::to_text(clean, {}, text)));
        change(text);
        nist::Transaction t;
        EXPECT_TRUE(Succeeded(nist::from_text(text, {}, t)));
        return nist::write_transaction(t);
    };
    const auto moved = [](const std::string &line, const std::string &before) {
        return [=](std::string &text) {
            const size_t at = text.find(line + "=");
            const size_t end = text.find('\n', at) + 1;
            const std::string whole = text.substr(at, end - at);
            text.erase(at, end - at);
            text.insert(text.find(before + "="), whole);
        };
    };
    const auto added = [](const std::string &line, const std::string &after) {
        return [=](std::string &text) { text.insert(text.find('\n', text.find(after + "=")) + 1, line + "\n"); };
    };
    std::vector<uint8_t> separator = nist::write_transaction(clean);
    {
        const std::string name = "DOE,JOHN";
        *(std::search(separator.begin(), separator.end(), name.begin(), name.end()) + 3) = 0x1C;
    }
    nist::Transaction binary_print;
    ASSERT_TRUE(Succeeded(nist::build_transaction(request_with({4, 1, -1, "", wsq, {}}), binary_print)));
    const int binary_index = 2;
    ASSERT_TRUE(Succeeded(nist::edit_field(binary_print, {binary_index, 4, -1, 0, 0, "FGP"}, nist::Edit::Set,
                                           "16,255,255,255,255,255")));
    nist::Transaction long_data = clean;
    ASSERT_TRUE(Succeeded(nist::insert_record(long_data, 3, 13, 2,
                                              {{3, "", "4"}, {4, "", "ORI000000"}, {5, "", "20240102"}, {6, "", "128"},
                                               {7, "", "104"}, {8, "", "1"}, {9, "", "500"}, {10, "", "500"},
                                               {11, "", "NONE"}, {12, "", "8"}, {13, "", "0"}},
                                              std::vector<uint8_t>(128 * 104 + 1, 0x80))));
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int record;
        const char *field, *rule;
    } cases[] = {
        {"wrong length", wrong_length, 1, "2.001", "length"},
        {"missing mandatory field", edited("14.005", nist::Edit::Delete, ""), 2, "14.005", "mandatory"},
        {"missing profile field", edited("2.018", nist::Edit::Delete, ""), 1, "2.018", "mandatory"},
        {"bad date", edited("1.005", nist::Edit::Set, "20240230"), 0, "1.005", "date"},
        {"bad birth date", edited("2.022", nist::Edit::Set, "19801301"), 1, "2.022", "date"},
        {"value outside the profile", edited("2.024", nist::Edit::Set, "Q"), 1, "2.024", "value"},
        {"latent compressed with WSQ", nist::write_transaction(latent), 3, "13.011", "compression"},
        {"count outside the profile", nist::write_transaction(no_prints), -1, "1.003", "count"},
        {"image size", edited("14.006", nist::Edit::Set, "129"), 2, "14.006", "size"},
        {"IDC against the record list", edited("14.002", nist::Edit::Set, "1A"), 2, "14.002", "class"},
        {"no 29 February outside a leap year", edited("1.005", nist::Edit::Set, "20230229"), 0, "1.005", "date"},
        {"finger position 16", nist::write_transaction(binary_print), binary_index, "4.FGP", "value"},
        {"WSQ at 600 ppi", edited("14.009", nist::Edit::Set, "600"), 2, "14.011", "compression"},
        {"uncompressed data one byte long", nist::write_transaction(long_data), 3, "13.006", "size"},
        {"file separator inside a value", separator, 1, "2.018", "separator"},
        {"a field given twice", texted(added("1.2.018=DOE,JANE", "1.2.018")), 1, "2.018", "duplicate"},
        {"the profile checks each copy", texted(added("1.2.018=D0E", "1.2.018")), 1, "2.018", "class"},
        {"fields out of order", texted(moved("0.1.007", "0.1.005")), 0, "1.005", "order"},
        {"the version not second", texted(moved("0.1.002", "0.1.005")), 0, "1.002", "order"},
        {"a second length field", texted(added("0.1.001=0", "0.1.002")), 0, "1.001", "order"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = nist::validate(c.bytes, ebts().get());
        const auto found = std::find_if(findings.begin(), findings.end(), [&](const nist::Finding &f) {
            return f.error && f.record == c.record && f.field == c.field && f.rule == c.rule;
        });
        EXPECT_NE(found, findings.end()) << nist::findings_text(findings);
        const std::string json = nist::findings_json(findings);
        EXPECT_NE(json.find(std::string("\"field\": \"") + c.field + "\", \"rule\": \"" + c.rule + "\""),
                  std::string::npos) << json;
    }    // 29 February of a leap year is a date, and a print at 500 ppi is one WSQ is for.
    for (const char *date : {"20240229", "20000229"}) {
        const auto findings = nist::validate(edited("1.005", nist::Edit::Set, date), ebts().get());
        EXPECT_TRUE(findings.empty()) << date << ": " << nist::findings_text(findings);
    }
}

// A message quotes a short, escaped start of a value: a value can neither drive the terminal nor
// fill it.
TEST(NistValidate, MessagesQuoteAShortEscapedPartOfAValue)
{
    nist::Transaction t = profile_clean_transaction();
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J" + std::string(1 << 20, 'A');
    ASSERT_TRUE(Succeeded(nist::edit_field(t, {-1, 2, 18, 0, 0, {}}, nist::Edit::Set, hostile)));
    const auto findings = nist::validate(nist::write_transaction(t), ebts().get());
    ASSERT_FALSE(findings.empty());
    const std::string text = nist::findings_text(findings);
    EXPECT_LT(text.size(), 2000u) << text.size();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_NE(text.find("\\x1B]0;owned"), std::string::npos) << text;
    EXPECT_NE(text.find("(1048590 bytes)"), std::string::npos) << text;
}

TEST(NistValidate, ProfileParserTellsTheLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"transaction CAR\n", "no \"profile NAME\""},
        {"profile x\nrecords 1:1\n", "line 2: records before"},
        {"profile x\ntransaction CAR\nrecords 14:3-1\n", "line 3"},
        {"profile x\nfield 2.018 maybe\n", "neither required"},
        {"profile x\nfield 2.018 required colour=red\n", "not a field rule"},
        {"profile x\nfield 2.018 required name=\"open\n", "quote"},
        {"profile x\nnonsense\n", "line 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        nist::ProfileHandle p;
        const arcvane::Status s = nist::parse_profile(c.text, p);
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
    }
}

TEST(NistValidate, ConformanceSamplesGiveOnlyTheirKnownFindings)
{
    REQUIRE_SAMPLES();
    for (const fs::path &file : sample_files()) {
        SCOPED_TRACE(file.filename().string());
        const auto findings = nist::validate(testsupport::read_bytes(file));
        std::vector<std::string> fields;
        for (const nist::Finding &f : findings)
            fields.push_back(std::to_string(f.record) + " " + f.field + " " + f.rule);
        // The Type-16 sample says version "0", has no date in 16.005 and a JPEG of another size.
        const std::vector<std::string> expected =
            file.filename() == "rec01_rec02_rec16.nst.an2"
                ? std::vector<std::string>{"0 1.002 class", "2 16.005 date", "2 16.006 size"}
                : std::vector<std::string>{};
        EXPECT_EQ(fields, expected) << nist::findings_text(findings);
    }
}
