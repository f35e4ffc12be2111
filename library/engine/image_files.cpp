// Image files of every format through the library's codecs: reading by signature and extension, the
// Type-8 side file, and writing through a temporary name renamed into place.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "arcvane/engine.hpp"

namespace arcvane::engine {

namespace fs = std::filesystem;

namespace {

Status io_failure(std::string reason) { return failure(StatusCode::io, std::move(reason)); }

Status read_bytes(const fs::path &path, std::vector<uint8_t> &bytes)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return io_failure(fs::exists(path, ec) ? "not a regular file" : "No such file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return io_failure("cannot be opened for reading");
    const uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return io_failure("cannot be read: " + ec.message());
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return failure(StatusCode::too_large, "too large to read");
    }
    if (!in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)))
        return io_failure("cannot be read");
    return {};
}

// Kind, width and height from a Type-8 side file.
Status read_side_file(const fs::path &image_path, DecodeOptions &options)
{
    const fs::path side = side_file_path(image_path);
    std::ifstream in(side, std::ios::binary);
    // The values stand at the start; the rest of a large file is never looked at.
    char head[4096];
    in.read(head, sizeof head);
    const SideFile values = parse_side_file({head, size_t(in.gcount())});
    if (values.fault == SideFile::Fault::Missing || values.fault == SideFile::Fault::NotANumber)
        return failure(StatusCode::io,
                       "Type-8 data needs its side file " + side.filename().string() + " (kind, width and height)");
    if (values.fault != SideFile::Fault::None || values.width < 1 || values.width > 65535 || values.height < 1 ||
        values.height > 65535)
        return failure(StatusCode::corrupt, "the side file " + side.filename().string() + " gives no usable kind and size");
    options.type8_kind = values.kind;
    options.type8_width = values.width;
    options.type8_height = values.height;
    return {};
}

} // namespace

SideFile parse_side_file(std::string_view content)
{
    constexpr std::string_view blanks = " \t\r\n";
    SideFile result;
    int *const values[] = {&result.kind, &result.width, &result.height};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        at = std::min(content.find_first_not_of(blanks, at), content.size());
        const size_t end = std::min(content.find_first_of(blanks, at), content.size());
        const std::string_view token = content.substr(at, end - at);
        result.faulty_value = k;
        if (token.empty()) {
            result.fault = SideFile::Fault::Missing;
            return result;
        }
        // An optional sign, then decimal digits to the token's end, within the range of an int.
        const std::string_view digits = token.front() == '+' ? token.substr(1) : token;
        const auto [stop, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), *values[k]);
        if (digits.empty() || (digits.size() < token.size() && !std::isdigit(uint8_t(digits.front()))) ||
            problem != std::errc() ||
            stop != digits.data() + digits.size()) {
            result.token = std::string(token);
            result.fault = SideFile::Fault::NotANumber;
            return result;
        }
        if (k == 0 && result.kind != 0 && result.kind != 1) {
            result.token = std::string(token);
            result.fault = SideFile::Fault::UnknownKind;
            return result;
        }
        // The rest of the line is not read.
        at = std::min(content.find_first_of("\r\n", end), content.size());
    }
    result.faulty_value = 0;
    return result;
}

fs::path side_file_path(const fs::path &image_path)
{
    fs::path side = image_path;
    return side.replace_extension(".txt");
}

std::string side_file_text(int kind, int width, int height)
{
    return std::to_string(kind) + "\r\n" + std::to_string(width) + "\r\n" + std::to_string(height) + "\r\n";
}

const Format *format_of(const fs::path &path, std::span<const uint8_t> bytes)
{
    const Format *by_name = format_by_extension(path.extension().string());
    const Format *by_content = sniff_format(bytes);
    // Type-8 data has no signature of its own, so its bytes may look like anything.
    if (by_content && by_name && by_content != by_name && by_name->type8_kind < 0)
        return by_content;
    return by_name ? by_name : by_content;
}

std::optional<int> stated_ppi_of_file(const fs::path &path)
{
    std::vector<uint8_t> bytes;
    if (!read_bytes(path, bytes))
        return {};
    const Format *format = format_of(path, bytes);
    return format ? stated_ppi(bytes, *format) : std::nullopt;
}

Status read_image(const fs::path &path, Image &image)
{
    image = Image{};
    std::vector<uint8_t> bytes;
    if (Status s = read_bytes(path, bytes); !s)
        return s;
    const Format *format = format_of(path, bytes);
    if (!format || !format->readable())
        return failure(StatusCode::unsupported, "Unsupported file extension");
    DecodeOptions options;
    if (format->type8_kind >= 0)
        if (Status s = read_side_file(path, options); !s)
            return s;
    return decode_image(bytes, *format, options, image);
}

Status write_file_atomically(const fs::path &path, std::span<const uint8_t> bytes)
{
    static std::atomic<unsigned> counter{0};
    const std::string unique = std::to_string(::getpid()) + "-" +
                               std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000) +
                               "-" + std::to_string(counter++);
    fs::path temporary = path;
    temporary.replace_filename("." + path.filename().string() + ".part-" + unique);
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return io_failure("cannot create " + temporary.parent_path().string() + ": " + std::strerror(errno));
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int write_errno = errno;
    written = (std::fflush(file) == 0) && written;
    written = (std::fclose(file) == 0) && written;
    std::error_code ec;
    if (!written) {
        fs::remove(temporary, ec);
        return io_failure(std::string("write failed: ") + std::strerror(write_errno ? write_errno : EIO));
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return io_failure("cannot rename into place: " + ec.message());
    }
    return {};
}

Status write_image_as(const fs::path &path, const Image &image, const Format &format, const EncodeOptions &options)
{
    if (!format.writable())
        return failure(StatusCode::unsupported, std::string(format.name) + " cannot be written");
    std::vector<uint8_t> bytes;
    if (Status s = encode_image(image, format, options, bytes); !s)
        return s;
    if (Status s = write_file_atomically(path, bytes); !s)
        return s;
    if (format.type8_kind >= 0) {
        const std::string text = side_file_text(format.type8_kind, image.width, image.height);
        return write_file_atomically(side_file_path(path), {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
    }
    return {};
}

Status write_image(const fs::path &path, const Image &image, const EncodeOptions &options)
{
    const Format *format = format_by_extension(path.extension().string());
    if (!format || !format->writable())
        return failure(StatusCode::unsupported, "Unsupported file extension");
    return write_image_as(path, image, *format, options);
}

} // namespace arcvane::engine
