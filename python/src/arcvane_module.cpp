// The compiled part of the Python package `arcvane`: WSQ decoding and encoding between bytes and NumPy
// arrays, and image files of every format through the conversion engine. The codecs run without the
// interpreter lock, so threads decoding many files scale with cores.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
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

// A WSQ stream's claimed size against the caller's limit, before anything is decoded.
void check_claimed_size(std::span<const uint8_t> bytes, uint64_t max_pixels)
{
    const arcvane::wsq::HeaderInfo header = arcvane::wsq::read_header_info(bytes.data(), bytes.size());
    if (header.frame_present && uint64_t(header.width) * uint64_t(header.height) > max_pixels)
        throw CodecError("the picture would be " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                         " pixels, more than max_pixels (" + std::to_string(max_pixels) + ")");
}

void check_size(const arcvane::Image &image, uint64_t max_pixels)
{
    if (uint64_t(image.width) * uint64_t(image.height) > max_pixels)
        throw CodecError("the picture is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " pixels, more than max_pixels (" + std::to_string(max_pixels) + ")");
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

py::tuple wsq_decode(const py::object &data, uint64_t max_pixels)
{
    const ByteView stream(data);
    arcvane::Image image;
    arcvane::wsq::HeaderInfo header;
    arcvane::Status status;
    {
        py::gil_scoped_release unlocked;
        const std::span<const uint8_t> bytes(stream.data(), stream.size());
        check_claimed_size(bytes, max_pixels);
        // One decode; the frame header and comments come from a walk of the segments, not a second decode.
        status = arcvane::decode_image(bytes, *arcvane::format_by_id("wsq"), {}, image);
        if (status)
            header = arcvane::wsq::read_header_info(bytes.data(), bytes.size());
    }
    if (!status)
        throw CodecError("WSQ decoding failed: " + status.message);
    py::dict info = image_info(image);
    info.attr("pop")("channels");
    py::list comment_texts; // every comment segment, the NIST_COM one included, in stream order
    for (const std::string &comment : header.comments)
        comment_texts.append(text(comment));
    info["encoder"] = header.encoder;
    info["implementation"] = header.implementation;
    info["comments"] = comment_texts;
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

py::bytes wsq_encode(const py::array &array, double bitrate, std::optional<int> ppi, std::optional<std::string> comment)
{
    check_picture(array, "WSQ encoding", false);
    if (comment && comment->find('\0') != std::string::npos)
        throw CodecError("a WSQ comment cannot contain a NUL character");

    arcvane::Image image = picture_of(array);
    arcvane::EncodeOptions options;
    options.wsq_bitrate = bitrate;
    options.ppi = ppi.value_or(-1);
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

py::tuple read_file(const std::filesystem::path &path, uint64_t max_pixels)
{
    arcvane::Image image;
    arcvane::Status status;
    {
        py::gil_scoped_release unlocked;
        // WSQ streams are held to max_pixels by what they claim, before decoding; the rest once read.
        std::vector<uint8_t> bytes;
        status = arcvane::engine::read_file(path, bytes);
        const arcvane::Format *format = status ? arcvane::engine::format_of(path, bytes) : nullptr;
        if (format && format->id == "wsq") {
            try {
                check_claimed_size(bytes, max_pixels);
            } catch (const CodecError &e) {
                throw CodecError(path.string() + ": " + e.what());
            }
            status = arcvane::decode_image(bytes, *format, {}, image);
        } else if (status) {
            status = arcvane::engine::read_image(path, image);
        }
    }
    if (!status)
        throw CodecError(path.string() + ": " + status.message);
    try {
        check_size(image, max_pixels);
    } catch (const CodecError &e) {
        throw CodecError(path.string() + ": " + e.what());
    }
    py::dict info = image_info(image);
    py::list comments;
    for (const std::string &comment : image.comments)
        comments.append(text(comment));
    info["comments"] = comments;
    info["format"] = image.source_format;
    return py::make_tuple(take_pixels(image), info);
}

void write_file(const std::filesystem::path &path, const py::array &array, std::optional<int> ppi, double bitrate,
                std::optional<std::string> comment, const std::vector<std::string> &comments,
                const std::vector<std::pair<std::string, std::string>> &nist_com)
{
    check_picture(array, "writing", true);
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
        status = arcvane::engine::write_image(path, image, options);
    }
    if (!status)
        throw CodecError(path.string() + ": " + status.message);
}

// An ANSI/NIST-ITL transaction as Python data: its records with their fields, and the decoded images.
py::dict read_transaction(const std::filesystem::path &path, bool decode_images, uint64_t max_pixels)
{
    std::vector<uint8_t> bytes;
    arcvane::nist::Transaction transaction;
    std::vector<arcvane::nist::Image> images;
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

    py::list records;
    for (size_t i = 0; i < transaction.records.size(); ++i) {
        const arcvane::nist::Record &r = transaction.records[i];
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
            d["ppi"] = r.image->ppi > 0 ? py::object(py::int_(r.image->ppi)) : py::object(py::none());
            const arcvane::nist::Image &decoded = images[i];
            if (!decoded.pixels.empty()) {
                std::vector<py::ssize_t> shape{decoded.height, decoded.width};
                if (decoded.channels == 3)
                    shape.push_back(3);
                d["pixels"] = py::array_t<uint8_t>(shape, decoded.pixels.data());
            } else if (!image_errors[i].empty()) {
                d["error"] = text(image_errors[i]);
            }
            image = d;
        }
        record["image"] = image;
        records.append(record);
    }
    py::dict result;
    result["records"] = records;
    result["error"] = transaction.status ? py::object(py::none()) : py::object(text(transaction.status.message));
    return result;
}

} // namespace

PYBIND11_MODULE(_arcvane, m)
{
    m.doc() = "Arcvane's image codecs for Python (the compiled part of the arcvane package).";
    m.attr("__version__") = ARCVANE_VERSION;
    py::register_exception<CodecError>(m, "Error", PyExc_ValueError);

    m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;
    m.def("wsq_decode", &wsq_decode, py::arg("data"), py::arg("max_pixels") = kDefaultMaxPixels,
          R"(Decode a WSQ stream (bytes or any buffer) into (pixels, info).

pixels is a height x width uint8 array; info is a dict with width, height, ppi (None when the
stream does not say), lossy, encoder, implementation, comments (every comment's text, in order),
nist_com (the NIST_COM attributes, name -> value), damaged, and warnings (a list of {damage, text}:
what decoding recovered from, e.g. a stream cut short). Streams that cannot be decoded at all raise
arcvane.Error, and so do streams whose header claims more than max_pixels pixels (default
DEFAULT_MAX_PIXELS, 100 million), refused before anything is decoded.)");
    m.def("wsq_encode", &wsq_encode, py::arg("array"), py::arg("bitrate") = 0.75, py::arg("ppi") = 500,
          py::arg("comment") = py::none(),
          R"(Encode a height x width uint8 array (any strides) as a WSQ stream and return its bytes.

bitrate is the target in bits per pixel (0.75 is about 15:1, 2.25 about 5:1); ppi=None writes an
unknown resolution; comment is stored beside the NIST_COM attributes, or merged into them when it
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
          py::arg("nist_com") = std::vector<std::pair<std::string, std::string>>{},
          R"(Write a height x width (gray) or height x width x 3 (colour) uint8 array to a file in the
format of its extension, through a temporary file renamed into place.

ppi is stored where the format keeps a resolution (None: the file states none; WSQ writes -1);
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
A damaged transaction keeps every record before the damage and says where it stopped in error.
An image of more than max_pixels pixels (default DEFAULT_MAX_PIXELS) gets an error instead of pixels.
Anything but a regular file, or an unreadable one, raises arcvane.Error.)");
}
