// The compiled part of the Python package `arcvane`: WSQ decoding and encoding between bytes and NumPy
// arrays, and image files of every format through the conversion engine. The codecs run without the
// interpreter lock, so threads decoding many files scale with cores.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>


#include "arcvane/engine.hpp"
#include "arcvane/image.hpp"
#include "arcvane/nist.hpp"
#include "arcvane/wsq_header.hpp"
#include "arcvane_version.h"

namespace py = pybind11;

namespace {

// Every input the codecs refuse ends as this; Python sees it as arcvane.Error, a ValueError.
struct CodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A write refused because its name is taken; Python sees it as arcvane.ExistsError, both a
// FileExistsError (errno EEXIST, filename) and an arcvane.Error.
struct ExistsFailure : std::runtime_error {
    std::string file;
    ExistsFailure(std::string message, std::string file) : std::runtime_error(std::move(message)), file(std::move(file)) {}
};
PyObject *exists_error_type = nullptr;

// A contiguous read-only view of any object with the buffer protocol (bytes, bytearray, memoryview,
// mmap, NumPy arrays), held for as long as the codec reads it.
class ByteView {
public:
    explicit ByteView(const py::object &object)
    {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    ~ByteView() { PyBuffer_Release(&view_); }
    ByteView(const ByteView &) = delete;
    ByteView &operator=(const ByteView &) = delete;

    const unsigned char *data() const { return static_cast<const unsigned char *>(view_.buf); }
    size_t size() const { return size_t(view_.len); }

private:
    Py_buffer view_{};
};

// Pictures above this many pixels are refused unless the caller allows more: a few bytes of header may
// claim gigabytes. Well below the library's own limits, and above any fingerprint card.
constexpr uint64_t kDefaultMaxPixels = 100'000'000;

// A decode refused for its size, told against the caller's limit: a WSQ stream by the size its
// header claims.
std::string size_refusal(const arcvane::Status &status, std::span<const uint8_t> bytes, const arcvane::Format *format,
                         uint64_t max_pixels)
{
    if (format && format->id == "wsq") {
        const arcvane::wsq::HeaderInfo header = arcvane::wsq::read_header_info(bytes.data(), bytes.size());
        if (header.frame_present && uint64_t(header.width) * uint64_t(header.height) > max_pixels)
            return "the picture would be " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                   " pixels, more than max_pixels (" + std::to_string(max_pixels) + ")";
    }
    return status.message + " (max_pixels is " + std::to_string(max_pixels) + ")";
}

// Comments may hold any bytes; text that is not UTF-8 keeps replacement characters instead of failing.
py::str text(const std::string &bytes)
{
    PyObject *s = PyUnicode_DecodeUTF8(bytes.data(), Py_ssize_t(bytes.size()), "replace");
    if (!s)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// The image's pixels as an array that owns them: no copy.
py::array take_pixels(arcvane::Image &image)
{
    auto *pixels = new std::vector<uint8_t>(std::move(image.pixels));
    py::capsule owner(pixels, [](void *p) { delete static_cast<std::vector<uint8_t> *>(p); });
    std::vector<py::ssize_t> shape{image.height, image.width};
    if (image.channels == 3)
        shape.push_back(3);
    return py::array_t<uint8_t>(shape, pixels->data(), owner);
}

py::list warning_list(const std::vector<arcvane::Warning> &warnings)
{
    py::list list;
    for (const arcvane::Warning &w : warnings) {
        py::dict d;
        d["damage"] = w.damage;
        d["text"] = text(w.text);
        list.append(d);
    }
    return list;
}

// What every reader tells of an image besides its pixels.
py::dict image_info(const arcvane::Image &image)
{
    py::dict info;
    info["width"] = image.width;
    info["height"] = image.height;
    info["channels"] = image.channels;
    info["ppi"] = image.ppi ? py::object(py::int_(*image.ppi)) : py::object(py::none());
    info["lossy"] = image.lossy;
    py::dict nist_fields;
    for (const auto &[name, value] : image.nist_com)
        nist_fields[text(name)] = text(value);
    info["nist_com"] = nist_fields;
    info["damaged"] = image.damaged();
    info["warnings"] = warning_list(image.warnings);
    return info;
}

// The free-text comments, in order; the NIST_COM attributes are apart, in info["nist_com"].
py::list comment_list(const arcvane::Image &image)
{
    py::list comments;
    for (const std::string &comment : image.comments)
        comments.append(text(comment));
    return comments;
}

py::tuple wsq_decode(const py::object &data, uint64_t max_pixels)
{
    const ByteView stream(data);
    arcvane::Image image;
    arcvane::wsq::HeaderInfo header;
    arcvane::Status status;
    const arcvane::Format *wsq = arcvane::format_by_id("wsq");
    const std::span<const uint8_t> bytes(stream.data(), stream.size());
    {
        py::gil_scoped_release unlocked;
        arcvane::DecodeOptions options;
        options.max_pixels = max_pixels;
        // One decode; the frame header comes from a walk of the segments, not a second decode.
        status = arcvane::decode_image(bytes, *wsq, options, image);
        if (status)
            header = arcvane::wsq::read_header_info(bytes.data(), bytes.size());
    }
    if (status.code == arcvane::StatusCode::too_large)
        throw CodecError(size_refusal(status, bytes, wsq, max_pixels));
    if (!status)
        throw CodecError("WSQ decoding failed: " + status.message);
    py::dict info = image_info(image);
    info.attr("pop")("channels");
    info["encoder"] = header.encoder;
    info["implementation"] = header.implementation;
    info["comments"] = comment_list(image);
    return py::make_tuple(take_pixels(image), info);
}

void check_picture(const py::array &array, const char *what, bool colour_allowed)
{
    if (!array.dtype().is(py::dtype::of<uint8_t>()))
        throw CodecError(std::string(what) + " needs a uint8 array, not " + std::string(py::str(array.dtype())));
    if (colour_allowed ? !(array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) == 3)) : array.ndim() != 2)
        throw CodecError(std::string(what) + (colour_allowed ? " needs a height x width gray or height x width x 3 colour array"
                                                             : " needs a two-dimensional (height x width) gray array"));
    if (array.shape(0) < 1 || array.shape(1) < 1 || array.shape(0) > INT_MAX || array.shape(1) > INT_MAX)
        throw CodecError(std::string(what) + " needs a picture of at least one pixel and at most INT_MAX on a side");
}

// Copies any strided uint8 array into packed rows. Runs without the interpreter lock: the caller
// holds the array.
void pack(const py::array &array, unsigned char *out)
{
    const auto *origin = static_cast<const unsigned char *>(array.data());
    const py::ssize_t height = array.shape(0), width = array.shape(1), channels = array.ndim() == 3 ? 3 : 1;
    const py::ssize_t row_stride = array.strides(0), column_stride = array.strides(1),
                      channel_stride = array.ndim() == 3 ? array.strides(2) : 0;
    for (py::ssize_t y = 0; y < height; ++y)
        for (py::ssize_t x = 0; x < width; ++x)
            for (py::ssize_t c = 0; c < channels; ++c)
                *out++ = origin[y * row_stride + x * column_stride + c * channel_stride];
}

// An image of the array's size and channels, its pixels not yet packed.
arcvane::Image picture_of(const py::array &array)
{
    arcvane::Image image;
    image.height = int(array.shape(0));
    image.width = int(array.shape(1));
    image.channels = array.ndim() == 3 ? 3 : 1;
    try {
        image.pixels.resize(image.row_bytes() * size_t(image.height));
    } catch (const std::bad_alloc &) {
        throw CodecError("not enough memory for the picture");
    }
    return image;
}

// A resolution the caller gives, as the command line takes it: None (unknown) or 1 to 10000.
void check_ppi(std::optional<int> ppi)
{
    if (ppi && (*ppi < 1 || *ppi > 10000))
        throw CodecError("ppi is a whole number from 1 to 10000, or None (unknown), not " + std::to_string(*ppi));
}

py::bytes wsq_encode(const py::array &array, double bitrate, std::optional<int> ppi, std::optional<std::string> comment)
{
    check_picture(array, "WSQ encoding", false);
    check_ppi(ppi);
    if (comment && comment->find('\0') != std::string::npos)
        throw CodecError("a WSQ comment cannot contain a NUL character");

    arcvane::Image image = picture_of(array);
    arcvane::EncodeOptions options;
    options.wsq_bitrate = bitrate;
    options.ppi = ppi;
    options.comment = std::move(comment);
    std::vector<uint8_t> bytes;
    arcvane::Status status;
    {
        py::gil_scoped_release unlocked;
        pack(array, image.pixels.data());
        status = arcvane::encode_image(image, *arcvane::format_by_id("wsq"), options, bytes);
    }
    if (!status)
        throw CodecError("WSQ encoding failed: " + status.message);
    return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

arcvane::engine::WriteMode write_mode(bool overwrite)
{
    return overwrite ? arcvane::engine::WriteMode::replace : arcvane::engine::WriteMode::no_replace;
}

// A failed write as Python sees it: ExistsError for a name that is taken, arcvane.Error otherwise.
void check_written(const arcvane::Status &status, const std::filesystem::path &path)
{
    if (arcvane::engine::refused_as_existing(status))
        throw ExistsFailure(path.string() + ": the file exists (pass overwrite=True to replace it)", path.string());
    if (!status)
        throw CodecError(path.string() + ": " + status.message);
}

py::tuple read_file(const std::filesystem::path &path, uint64_t max_pixels)
{
    arcvane::Image image;
    arcvane::Status status;
    std::vector<uint8_t> bytes;
    const arcvane::Format *format = nullptr;
    {
        py::gil_scoped_release unlocked;
        // The decoders refuse a picture above max_pixels before its pixels are allocated.
        status = arcvane::engine::read_file(path, bytes);
        format = status ? arcvane::engine::format_of(path, bytes) : nullptr;
        arcvane::DecodeOptions options;
        options.max_pixels = max_pixels;
        if (format && format->readable() && format->type8_kind < 0)
            status = arcvane::decode_image(bytes, *format, options, image);
        else if (status) // Type-8 data with its side file, or the engine's word for what it cannot read
            status = arcvane::engine::read_image(path, image, 1, max_pixels);
    }
    if (status.code == arcvane::StatusCode::too_large && !bytes.empty())
        throw CodecError(path.string() + ": " + size_refusal(status, bytes, format, max_pixels));
    if (!status)
        throw CodecError(path.string() + ": " + status.message);
    py::dict info = image_info(image);
    info["comments"] = comment_list(image);
    info["format"] = image.source_format;
    return py::make_tuple(take_pixels(image), info);
}

void write_file(const std::filesystem::path &path, const py::array &array, std::optional<int> ppi, double bitrate,
                std::optional<std::string> comment, const std::vector<std::string> &comments,
                const std::vector<std::pair<std::string, std::string>> &nist_com, bool overwrite)
{
    check_picture(array, "writing", true);
    check_ppi(ppi);
    if (comment && comment->find('\0') != std::string::npos)
        throw CodecError("a WSQ comment cannot contain a NUL character");
    arcvane::Image image = picture_of(array);
    image.ppi = ppi;
    image.comments = comments;
    image.nist_com = nist_com;
    arcvane::EncodeOptions options;
    options.wsq_bitrate = bitrate;
    options.comment = std::move(comment);
    arcvane::Status status;
    {
        py::gil_scoped_release unlocked;
        pack(array, image.pixels.data());
        status = arcvane::engine::write_image(path, image, options, write_mode(overwrite));
    }
    check_written(status, path);
    // What the format has no room for, as the command line tells it.
    if (const arcvane::Format *format = arcvane::format_by_extension(path.extension().string()))
        for (const arcvane::Warning &w : arcvane::write_losses(image, *format, options))
            if (PyErr_WarnEx(PyExc_UserWarning, (path.string() + ": " + w.text).c_str(), 1) != 0)
                throw py::error_already_set();
}

// A record as Python data: its fields (the image data .999 as bytes, every other value as text) and
// what its image is; the decoded pixels when given.
py::dict record_dict(const arcvane::nist::Record &r, const arcvane::nist::DecodedImage *decoded = nullptr,
                     const std::string &image_error = {})
{
    py::dict record;
    record["index"] = r.index;
    record["type"] = r.type;
    record["idc"] = r.idc ? py::object(py::int_(*r.idc)) : py::object(py::none());
    record["length"] = r.length;
    record["name"] = text(arcvane::nist::record_type_name(r.type));
    py::list fields;
    for (const arcvane::nist::Field &f : r.fields) {
        // The image data stays bytes; every other value is text (UTF-8, as DCS says in practice).
        const py::object value = f.number == 999 ? py::object(py::bytes(f.value)) : py::object(text(f.value));
        fields.append(py::make_tuple(text(f.tag), value));
    }
    record["fields"] = fields;
    py::object image = py::none();
    if (r.image) {
        py::dict d;
        d["compression"] = arcvane::nist::compression_name(r.image->compression);
        d["width"] = r.image->width;
        d["height"] = r.image->height;
        d["ppi"] = r.image->ppi ? py::object(py::int_(*r.image->ppi)) : py::object(py::none());
        if (decoded && !decoded->pixels.empty()) {
            std::vector<py::ssize_t> shape{decoded->height, decoded->width};
            if (decoded->channels == 3)
                shape.push_back(3);
            d["pixels"] = py::array_t<uint8_t>(shape, decoded->pixels.data());
        } else if (!image_error.empty()) {
            d["error"] = text(image_error);
        }
        image = d;
    }
    record["image"] = image;
    return record;
}

// An ANSI/NIST-ITL transaction as Python data: its records with their fields, and the decoded images.
py::dict read_transaction(const std::filesystem::path &path, bool decode_images, uint64_t max_pixels)
{
    std::vector<uint8_t> bytes;
    arcvane::nist::Transaction transaction;
    std::vector<arcvane::nist::DecodedImage> images;
    std::vector<std::string> image_errors;
    arcvane::Status read;
    {
        py::gil_scoped_release unlocked;
        // Regular files only (a device or a pipe would be read without end), at most kMaxFileBytes.
        read = arcvane::engine::read_file(path, bytes);
        if (read) {
            transaction = arcvane::nist::parse_transaction(bytes);
            images.resize(transaction.records.size());
            image_errors.resize(transaction.records.size());
            arcvane::nist::DecodeLimits limits;
            limits.max_pixels = std::min(limits.max_pixels, max_pixels);
            for (size_t i = 0; decode_images && i < transaction.records.size(); ++i)
                if (transaction.records[i].image)
                    image_errors[i] = arcvane::nist::decode_image(transaction.records[i], images[i], limits).message;
        }
    }
    if (!read)
        throw CodecError(path.string() + ": " + read.message);
    // Bytes that are not a transaction at all; one damaged after some records gives them with its error.
    if (!transaction.status && transaction.records.empty())
        throw CodecError(path.string() + ": " + transaction.status.message);

    py::list records;
    for (size_t i = 0; i < transaction.records.size(); ++i)
        records.append(record_dict(transaction.records[i], &images[i], image_errors[i]));
    py::dict result;
    result["records"] = records;
    result["error"] = transaction.status ? py::object(py::none()) : py::object(text(transaction.status.message));
    return result;
}

// ---- transactions to build, edit, check and write ----

// A transaction held for editing, and what building it did to its images (which steps were lossy).
struct EditableTransaction {
    arcvane::nist::Transaction transaction;
    std::vector<std::string> notes;
};

void check(const arcvane::Status &status, const std::string &what = {})
{
    if (!status)
        throw CodecError(what.empty() ? status.message : what + ": " + status.message);
}

// Text or bytes: a str is its UTF-8, a whole number its decimal digits, anything with the buffer
// protocol its bytes.
std::string bytes_of(const py::object &value)
{
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value))
        return py::str(value).cast<std::string>();
    const ByteView view(value);
    return std::string(reinterpret_cast<const char *>(view.data()), view.size());
}

// A file's bytes: a path (str or os.PathLike) is read, anything with the buffer protocol taken as it is.
std::vector<uint8_t> file_or_bytes(const py::object &source, std::string &name)
{
    std::vector<uint8_t> bytes;
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        const auto path = source.cast<std::filesystem::path>();
        name = path.string();
        arcvane::Status s;
        {
            py::gil_scoped_release unlocked;
            s = arcvane::engine::read_file(path, bytes);
        }
        check(s, name);
        return bytes;
    }
    const ByteView view(source);
    bytes.assign(view.data(), view.data() + view.size());
    return bytes;
}

EditableTransaction transaction_of(std::vector<uint8_t> bytes, const std::string &name)
{
    EditableTransaction t;
    {
        py::gil_scoped_release unlocked;
        // Held by its fields: a big value is held once while it is changed.
        t.transaction = arcvane::nist::parse_transaction(bytes, arcvane::nist::Holding::fields);
    }
    // A damaged transaction cannot be changed or written whole: refuse it here, where the caller sees why.
    check(t.transaction.status, name);
    return t;
}

arcvane::nist::Address address_of(const std::string &text)
{
    arcvane::nist::Address address;
    check(arcvane::nist::parse_address(text, address));
    return address;
}

void edit(EditableTransaction &t, const std::string &address, arcvane::nist::Edit how, const py::object &value)
{
    const std::string bytes = value.is_none() ? std::string() : bytes_of(value);
    check(arcvane::nist::edit_field(t.transaction, address_of(address), how, bytes), address);
}

// One image to build with: (TYPE, POSITION, FILE) or a dict with type, position, file (a path or the
// file's bytes) and optionally impression, ppi and name.
bool jpeg2000_lossless(const std::string &lossless)
{
    if (lossless != "png" && lossless != "jp2")
        throw CodecError("lossless is \"png\" or \"jp2\" (JPEG 2000 reversible), not \"" + lossless + "\"");
    return lossless == "jp2";
}

arcvane::nist::BuildImage build_image(const py::handle &item, std::optional<int> ppi, const std::string &lossless)
{
    arcvane::nist::BuildImage image;
    image.jpeg2000 = jpeg2000_lossless(lossless);
    py::object file;
    if (py::isinstance<py::dict>(item)) {
        const auto d = py::reinterpret_borrow<py::dict>(item);
        if (!d.contains("type") || !d.contains("position") || !d.contains("file"))
            throw CodecError("an image is a dict with type, position and file (and optionally impression, ppi, name)");
        image.type = d["type"].cast<int>();
        image.position = d["position"].cast<int>();
        file = d["file"];
        if (d.contains("impression") && !d["impression"].is_none())
            image.impression = d["impression"].cast<int>();
        if (d.contains("ppi") && !d["ppi"].is_none())
            ppi = d["ppi"].cast<int>();
        if (d.contains("name"))
            image.name = d["name"].cast<std::string>();
        if (d.contains("lossless"))
            image.jpeg2000 = jpeg2000_lossless(d["lossless"].cast<std::string>());
    } else {
        const auto t = item.cast<py::tuple>();
        if (t.size() != 3)
            throw CodecError("an image is (type, position, file) or a dict");
        image.type = t[0].cast<int>();
        image.position = t[1].cast<int>();
        file = t[2];
    }
    std::string name;
    image.file = file_or_bytes(file, name);
    if (image.name.empty())
        image.name = name.empty() ? "image " + std::to_string(image.position) : name;
    if (ppi && (*ppi < 1 || *ppi > 10000))
        throw CodecError(image.name + ": ppi is a whole number from 1 to 10000");
    image.ppi = ppi;
    return image;
}

std::string date_or_today(const std::optional<std::string> &date)
{
    if (date && (date->size() != 8 || date->find_first_not_of("0123456789") != std::string::npos))
        throw CodecError("date is CCYYMMDD");
    return date.value_or(std::string());
}

EditableTransaction build(const std::string &tot, const py::list &images, const py::object &fields, double bitrate,
                          std::optional<std::string> date, std::optional<int> ppi, const std::string &lossless)
{
    arcvane::nist::BuildRequest request;
    request.tot = tot;
    request.wsq_bitrate = bitrate;
    request.date = date_or_today(date);
    const py::object pairs = py::isinstance<py::dict>(fields) ? fields.attr("items")() : fields;
    for (const py::handle pair : pairs) {
        const auto t = pair.cast<py::tuple>();
        request.fields.emplace_back(t[0].cast<std::string>(), bytes_of(t[1]));
    }
    for (const py::handle item : images)
        request.images.push_back(build_image(item, ppi, lossless));
    EditableTransaction t;
    arcvane::Status s;
    {
        py::gil_scoped_release unlocked;
        s = arcvane::nist::build_transaction(request, t.transaction, &t.notes);
    }
    check(s);
    return t;
}

void write_transaction(const std::filesystem::path &path, const EditableTransaction &t, bool overwrite)
{
    arcvane::Status s;
    {
        py::gil_scoped_release unlocked;
        // A file replaced keeps its mode and owner; a link is written through to the file it names. The
        // records go one by one, never gathered into one more copy.
        s = arcvane::engine::write_file_in_pieces(
            path, [&t](const arcvane::engine::PieceWriter &put) { return arcvane::nist::write_transaction(t.transaction, put); },
            overwrite ? arcvane::engine::WriteMode::in_place : arcvane::engine::WriteMode::no_replace);
    }
    check_written(s, path);
}

py::object to_text(const EditableTransaction &t, std::optional<std::string> side_file_stem)
{
    arcvane::nist::TextOptions options;
    options.side_file_stem = side_file_stem.value_or(std::string());
    std::string out;
    std::vector<arcvane::nist::ExtractedFile> files;
    check(arcvane::nist::to_text(t.transaction, options, out, &files));
    if (!side_file_stem)
        return text(out);
    py::dict side_files;
    for (const arcvane::nist::ExtractedFile &f : files)
        side_files[text(f.name)] = py::bytes(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size());
    return py::make_tuple(text(out), side_files);
}

// side_files: None (the text names none), a folder holding them, or a dict of name -> bytes.
EditableTransaction from_text(const py::object &source, const py::object &side_files)
{
    const std::string form = bytes_of(source);
    arcvane::nist::SideFileReader reader;
    if (py::isinstance<py::dict>(side_files)) {
        const auto files = py::reinterpret_borrow<py::dict>(side_files);
        reader = [files](const std::string &name, std::vector<uint8_t> &bytes) {
            const py::str key(name);
            if (!files.contains(key))
                return arcvane::failure(arcvane::StatusCode::io, "not among the side files given");
            const std::string content = bytes_of(files[key]);
            bytes.assign(content.begin(), content.end());
            return arcvane::Status{};
        };
    } else if (!side_files.is_none()) {
        const auto folder = side_files.cast<std::filesystem::path>();
        reader = [folder](const std::string &name, std::vector<uint8_t> &bytes) {
            return arcvane::engine::read_file_in_folder(folder, name, bytes);
        };
    }
    EditableTransaction t;
    check(arcvane::nist::from_text(form, reader, t.transaction, arcvane::nist::Holding::fields));
    return t;
}

// The built-in profile of that name, or the profile file at that path.
arcvane::nist::ProfileHandle profile_of(const py::object &profile)
{
    arcvane::nist::ProfileHandle handle;
    if (profile.is_none())
        return handle;
    if (!py::isinstance<py::str>(profile) && !py::hasattr(profile, "__fspath__"))
        throw CodecError("profile is the name of a shipped profile or the path of a profile file");
    const std::string name = profile.cast<std::filesystem::path>().string();
    arcvane::Status s;
    {
        py::gil_scoped_release unlocked;
        s = arcvane::nist::load_profile(name, handle);
    }
    check(s, name);
    return handle;
}

py::list validate(const py::object &source, const py::object &profile)
{
    std::vector<uint8_t> bytes;
    if (py::isinstance<EditableTransaction>(source)) {
        bytes = arcvane::nist::write_transaction(source.cast<const EditableTransaction &>().transaction);
    } else {
        std::string name;
        bytes = file_or_bytes(source, name);
    }
    const arcvane::nist::ProfileHandle handle = profile_of(profile);
    std::vector<arcvane::nist::Finding> findings;
    {
        py::gil_scoped_release unlocked;
        findings = arcvane::nist::validate(bytes, handle.get());
    }
    py::list list;
    for (const arcvane::nist::Finding &f : findings) {
        py::dict d;
        d["severity"] = f.error ? "error" : "warning";
        d["record"] = f.record < 0 ? py::object(py::none()) : py::object(py::int_(f.record));
        d["type"] = f.record < 0 ? py::object(py::none()) : py::object(py::int_(f.type));
        d["field"] = f.field.empty() ? py::object(py::none()) : py::object(text(f.field));
        d["rule"] = text(f.rule);
        d["message"] = text(f.message);
        list.append(d);
    }
    return list;
}

// Fields of a record to insert: (key, value) pairs, the key a field number or tag ("2.018", 18) for
// tagged records and a header field's name ("IMP", "4.IMP") for binary ones.
std::vector<arcvane::nist::Field> fields_of(int type, const py::object &fields)
{
    std::vector<arcvane::nist::Field> out;
    const py::object pairs = py::isinstance<py::dict>(fields) ? fields.attr("items")() : fields;
    const std::string prefix = std::to_string(type) + ".";
    for (const py::handle pair : pairs) {
        const auto t = pair.cast<py::tuple>();
        if (t.size() != 2)
            throw CodecError("fields are (key, value) pairs");
        arcvane::nist::Field f;
        f.value = bytes_of(t[1]);
        if (py::isinstance<py::int_>(t[0])) {
            f.number = t[0].cast<int>();
        } else {
            std::string key = t[0].cast<std::string>();
            if (key.starts_with(prefix))
                key.erase(0, prefix.size());
            if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() <= 6)
                f.number = std::stoi(key);
            else
                f.tag = key; // a binary header field's name
        }
        if (f.number <= 0 && f.tag.empty())
            throw CodecError("\"" + py::str(t[0]).cast<std::string>() + "\" is not a field of Type-" + std::to_string(type));
        out.push_back(std::move(f));
    }
    return out;
}

} // namespace

PYBIND11_MODULE(_arcvane, m)
{
    m.doc() = "Arcvane's image codecs for Python (the compiled part of the arcvane package).";
    m.attr("__version__") = ARCVANE_VERSION;
    const auto error = py::register_exception<CodecError>(m, "Error", PyExc_ValueError);
    exists_error_type = PyErr_NewExceptionWithDoc(
        "arcvane._arcvane.ExistsError",
        "A file that would be replaced: written only with overwrite=True. Both a FileExistsError and an arcvane.Error.",
        py::make_tuple(py::handle(PyExc_FileExistsError), error).ptr(), nullptr);
    if (!exists_error_type)
        throw py::error_already_set();
    m.attr("ExistsError") = py::handle(exists_error_type);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const ExistsFailure &e) {
            const py::tuple args = py::make_tuple(EEXIST, e.what(), e.file);
            PyErr_SetObject(exists_error_type, args.ptr());
        }
    });

    m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;
    m.def("wsq_decode", &wsq_decode, py::arg("data"), py::arg("max_pixels") = kDefaultMaxPixels,
          R"(Decode a WSQ stream (bytes or any buffer) into (pixels, info).

pixels is a height x width uint8 array; info is a dict with width, height, ppi (None when the
stream does not say), lossy, encoder, implementation, comments (the free-text comments, in order,
as read() gives them), nist_com (the NIST_COM attributes, name -> value), damaged, and warnings (a list of {damage, text}:
what decoding recovered from, e.g. a stream cut short). Streams that cannot be decoded at all raise
arcvane.Error, and so do streams whose header claims more than max_pixels pixels (default
DEFAULT_MAX_PIXELS, 100 million), refused before anything is decoded.)");
    m.def("wsq_encode", &wsq_encode, py::arg("array"), py::arg("bitrate") = 0.75, py::arg("ppi") = 500,
          py::arg("comment") = py::none(),
          R"(Encode a height x width uint8 array (any strides) as a WSQ stream and return its bytes.

bitrate is the target in bits per pixel (0.75 is about 15:1, 2.25 about 5:1); ppi is 1 to 10000,
or None for an unknown resolution; comment is stored beside the NIST_COM attributes, or merged into them when it
is itself a NIST_COM text.)");
    m.def("read", &read_file, py::arg("path"), py::arg("max_pixels") = kDefaultMaxPixels,
          R"(Read an image file of any format Arcvane reads into (pixels, info).

pixels is height x width (gray) or height x width x 3 (colour) uint8; info holds format, width,
height, channels, ppi (None when the file does not say), lossy, comments (free-text comments in
order), nist_com (NIST_COM attributes, name -> value), damaged and warnings ({damage, text} each).
Unreadable files raise arcvane.Error, as do anything but a regular file and pictures of more than
max_pixels pixels (default DEFAULT_MAX_PIXELS, 100 million; a WSQ file is refused by what its
header claims, before decoding).)");
    m.def("write", &write_file, py::arg("path"), py::arg("array"), py::arg("ppi") = py::none(), py::arg("bitrate") = 0.75,
          py::arg("comment") = py::none(), py::arg("comments") = std::vector<std::string>{},
          py::arg("nist_com") = std::vector<std::pair<std::string, std::string>>{}, py::arg("overwrite") = false,
          R"(Write a height x width (gray) or height x width x 3 (colour) uint8 array to a file in the
format of its extension, through a temporary file renamed into place. An existing file is never
replaced unless overwrite=True: arcvane.ExistsError (a FileExistsError) is raised instead, also for
a file that appears while this one is written.

ppi (1 to 10000) is stored where the format keeps a resolution (None: the file states none; WSQ writes -1);
comments (a list of texts) and nist_com (NIST_COM attributes, as name/value pairs, e.g.
list(info["nist_com"].items())) are kept where the format has room for text, so that
write(path, pixels, info["ppi"], comments=info["comments"], nist_com=list(info["nist_com"].items()))
keeps what read() found; comment adds one more; bitrate applies to WSQ.)");

    py::module_ nist = m.def_submodule("nist", "ANSI/NIST-ITL transactions (.an2, .eft, .nist, .int).");
    nist.def("read", &read_transaction, py::arg("path"), py::arg("decode_images") = true,
             py::arg("max_pixels") = kDefaultMaxPixels,
             R"(Read an ANSI/NIST-ITL transaction into {"records": [...], "error": None or text}.

Each record is a dict: index, type, idc (None for Type-1), length, name, fields (a list of
(tag, value) pairs, value text except the image data field .999, which is bytes) and image (None,
or compression, width, height, ppi, and pixels as a uint8 array when decode_images, or error).
A damaged transaction keeps every record before the damage and says where it stopped in error;
a file whose first record cannot be read is not a transaction and raises arcvane.Error.
An image of more than max_pixels pixels (default DEFAULT_MAX_PIXELS) gets an error instead of pixels.
Anything but a regular file, or an unreadable one, raises arcvane.Error.)");

    nist.attr("RS") = "\x1e";
    nist.attr("US") = "\x1f";
    py::class_<EditableTransaction>(nist, "Transaction", R"(A whole ANSI/NIST-ITL transaction to change, check and write.

Made by Transaction.read(path), Transaction.from_bytes(data), build(...) or from_text(...); a damaged
file raises arcvane.Error (read it with arcvane.nist.read to see what it holds). Every change keeps
the record lengths, the IDCs the Type-1 record lists (1.003) and all other records' bytes consistent;
a change that would not read back raises arcvane.Error and leaves the transaction as it was.
Addresses are "[RECORD:]TYPE.FIELD[.SUBFIELD[.ITEM]]" ("2.018", "14.013.1", "3:14.013"; a binary
record's header field by name, "4.IMP"); values are raw text or bytes, subfields separated by RS
("\x1e"), items by US ("\x1f").)")
        .def_static("read", [](const std::filesystem::path &path) {
            std::string name;
            return transaction_of(file_or_bytes(py::cast(path), name), path.string());
        }, py::arg("path"), "Read a transaction file.")
        .def_static("from_bytes", [](const py::object &data) {
            const ByteView view(data);
            return transaction_of({view.data(), view.data() + view.size()}, "the transaction");
        }, py::arg("data"), "A transaction from its bytes (bytes, bytearray, memoryview, ...).")
        .def_property_readonly("records", [](const EditableTransaction &t) {
            py::list records;
            for (const arcvane::nist::Record &r : t.transaction.records)
                records.append(record_dict(r));
            return records;
        }, "The records as nist.read gives them, without decoded pixels.")
        .def_property_readonly("notes", [](const EditableTransaction &t) { return t.notes; },
                               "What building or adding images did to each one (\"record 3 (Type-14, thumb.png): "
                               "WSQ at 0.75 bits per pixel (lossy)\").")
        .def("__len__", [](const EditableTransaction &t) { return t.transaction.records.size(); })
        .def("to_bytes", [](const EditableTransaction &t) {
            const std::vector<uint8_t> bytes = arcvane::nist::write_transaction(t.transaction);
            return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        }, "The transaction's bytes; unchanged records exactly as they were read.")
        .def("set", [](EditableTransaction &t, const std::string &address, const py::object &value) {
            edit(t, address, arcvane::nist::Edit::Set, value);
        }, py::arg("address"), py::arg("value"),
           "Set a field, subfield or item (a missing field is added in number order; a subfield or item one "
           "past the last is appended). Binary header fields take decimal numbers.")
        .def("insert", [](EditableTransaction &t, const std::string &address, const py::object &value) {
            edit(t, address, arcvane::nist::Edit::Insert, value);
        }, py::arg("address"), py::arg("value"),
           "Insert a new field, or a subfield or item before the one addressed.")
        .def("delete", [](EditableTransaction &t, const std::string &address) {
            edit(t, address, arcvane::nist::Edit::Delete, py::none());
        }, py::arg("address"), "Delete a field, subfield or item.")
        .def("insert_record", [](EditableTransaction &t, size_t position, int type, int idc, const py::object &fields,
                                 const py::object &data) {
            const std::string bytes = data.is_none() ? std::string() : bytes_of(data);
            check(arcvane::nist::insert_record(t.transaction, position, type, idc, fields_of(type, fields),
                                               {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}));
        }, py::arg("position"), py::arg("type"), py::arg("idc"), py::arg("fields") = py::list(),
           py::arg("data") = py::none(),
           R"(Insert a record at position (1 .. len(self)) with the given IDC.

fields are (key, value) pairs or a dict: for tagged records the key is the field number or tag
(18 or "2.018"; .001 and .002 are computed, image data goes in data), for binary records (Type-3..8)
the header field's name ("IMP", "FGP", "HLL", ...; LEN and IDC are computed).)")
        .def("delete_record", [](EditableTransaction &t, size_t index) {
            check(arcvane::nist::delete_record(t.transaction, index));
        }, py::arg("index"), "Delete record index (the Type-1 record stays).")
        .def("insert_image", [](EditableTransaction &t, int type, int position, const py::object &file,
                                std::optional<int> impression, std::optional<int> ppi, double bitrate,
                                const std::string &lossless) {
            py::dict d;
            d["type"] = type;
            d["position"] = position;
            d["file"] = file;
            d["impression"] = impression;
            arcvane::nist::BuildImage image = build_image(d, ppi, lossless);
            const arcvane::nist::Field *date = t.transaction.records.front().field(5);
            std::string note;
            check(arcvane::nist::insert_image(t.transaction, image, date ? date->value : std::string(), bitrate, &note));
            t.notes.push_back(note);
            return note;
        }, py::arg("type"), py::arg("position"), py::arg("file"), py::arg("impression") = py::none(),
           py::arg("ppi") = py::none(), py::arg("bitrate") = 0.75, py::arg("lossless") = "png",
           R"(Add an image record at the end, made as build makes it; returns what was done to the image.)")
        .def("write", [](const EditableTransaction &t, const std::filesystem::path &path, bool overwrite) {
            write_transaction(path, t, overwrite);
        }, py::arg("path"), py::arg("overwrite") = false, "The same as arcvane.nist.write(path, self, overwrite).")
        .def("to_text", &to_text, py::arg("side_file_stem") = py::none(), "The same as arcvane.nist.to_text(self, ...).")
        .def("validate", [](const py::object &self, const py::object &profile) { return validate(self, profile); },
             py::arg("profile") = py::none(), "The same as arcvane.nist.validate(self, profile).");

    nist.def("build", &build, py::arg("tot"), py::arg("images"), py::arg("fields") = py::list(),
             py::arg("bitrate") = 0.75, py::arg("date") = py::none(), py::arg("ppi") = py::none(),
             py::arg("lossless") = "png",
             R"(Build a transaction of type of transaction tot (1.004) from images; returns a Transaction.

images: (type, position, file) tuples or dicts with type, position, file and optionally impression,
ppi, lossless and name; file is a path or the file's bytes. Types 4, 10, 13, 14, 15. A WSQ of 8-bit
gray at 500 ppi is stored byte for byte; other gray 500 ppi prints become WSQ at bitrate (lossy);
latents, palms and prints above 500 ppi are stored lossless: PNG, or JPEG 2000 reversible with
lossless="jp2"; faces as JPEG. The resolution comes from
the file; an image that states none is refused unless ppi gives it. fields: Type-1 and Type-2
values ({"1.007": "...", "2.018": "..."} or pairs); 1.007, 1.008 and 1.009 have no default, 1.002
is 0500 and 1.005 today (UTC) unless date (CCYYMMDD). The result's notes say what was done to each
image.)");
    nist.def("write", &write_transaction, py::arg("path"), py::arg("transaction"), py::arg("overwrite") = false,
             R"(Write a Transaction to path: whole under a temporary name in the same folder, then renamed
into place. An existing file is never replaced unless overwrite=True (then it is replaced atomically,
keeping its mode and owner; through a link, the file the link names).)");
    nist.def("to_text", &to_text, py::arg("transaction"), py::arg("side_file_stem") = py::none(),
             R"(The text form of a Transaction: one line per field, "RECORD.TYPE.FIELD=value", with "\R"
between subfields, "\U" between items, "\\" for a backslash and "\xHH" for other control bytes.
Image data is inline base64; with side_file_stem it goes to side files instead and the result is
(text, {name: bytes}), the files to put beside the text. from_text gives back the same bytes.)");
    nist.def("from_text", &from_text, py::arg("text"), py::arg("side_files") = py::none(),
             R"(A Transaction from its text form (str or bytes). side_files: the folder holding the side
files the text names, or a dict of name -> bytes; None when the data is inline.)");
    nist.def("validate", &validate, py::arg("transaction"), py::arg("profile") = py::none(),
             R"(Check a transaction (a Transaction, a path or the file's bytes) against the standard's
structure and, with profile, a submission profile: the name of a shipped one (see profiles()) or
the path of a profile file. Returns a list of findings, dicts of severity ("error" or "warning"),
record (index, None for the whole transaction), type, field ("2.018", "4.GCA" or None), rule and
message. A damaged file is a finding too.)");
    nist.def("profiles", &arcvane::nist::builtin_profile_names, "The names of the shipped submission profiles.");
}
