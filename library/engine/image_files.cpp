// Image files of every format through the library's codecs: reading by signature and extension, the
// Type-8 side file, and writing through a temporary name renamed into place.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio> // renameat2
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "arcvane/engine.hpp"
#include "engine/durable_outputs.h"

namespace arcvane::engine {

namespace fs = std::filesystem;

namespace {

Status io_failure(std::string reason) { return failure(StatusCode::io, std::move(reason)); }

// Kind, width and height from a Type-8 side file.
Status read_side_file(const fs::path &image_path, DecodeOptions &options)
{
    const fs::path side = side_file_path(image_path);
    std::error_code ec;
    if (fs::exists(side, ec) && !fs::is_regular_file(side, ec))
        return failure(StatusCode::io, "the side file " + side.filename().string() + " is not a regular file");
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

// Reads an open descriptor whole when it is a regular file of at most `limit` bytes; closes it.
Status read_open_file(int fd, std::vector<uint8_t> &bytes, uint64_t limit)
{
    struct stat st {};
    Status status;
    if (::fstat(fd, &st) != 0)
        status = io_failure(std::string("cannot be read: ") + std::strerror(errno));
    else if (S_ISDIR(st.st_mode))
        status = io_failure("not a regular file (a folder)");
    else if (!S_ISREG(st.st_mode))
        status = io_failure("not a regular file (a device, a pipe or a socket)");
    else if (uint64_t(st.st_size) > limit)
        status = failure(StatusCode::too_large, "too large to read (" + std::to_string(st.st_size) + " bytes, at most " +
                                                    std::to_string(limit) + ")");
    if (status) {
        try {
            bytes.resize(size_t(st.st_size));
        } catch (const std::bad_alloc &) {
            status = failure(StatusCode::too_large, "too large to read");
        }
    }
    // A file that shrinks while it is read ends where it ends; one that grows is read to its size at the start.
    size_t done = 0;
    while (status && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            status = io_failure(std::string("cannot be read: ") + std::strerror(errno));
        else if (n == 0)
            bytes.resize(done);
        else
            done += size_t(n);
    }
    ::close(fd);
    if (!status)
        bytes.clear();
    return status;
}

Status open_failure(int error)
{
    return io_failure(error == ENOENT ? std::string("No such file")
                                      : std::string("cannot be opened for reading: ") + std::strerror(error));
}

// Without blocking: a FIFO opened for reading would wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

Status read_file(const fs::path &path, std::vector<uint8_t> &bytes, uint64_t limit)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), kReadFlags);
    if (fd < 0)
        return open_failure(errno);
    return read_open_file(fd, bytes, limit);
}

Status read_stream(int fd, std::vector<uint8_t> &bytes, uint64_t limit)
{
    bytes.clear();
    constexpr size_t kChunk = size_t(1) << 16;
    Status status;
    try {
        // A stream may give its data in small pieces: the buffer grows by doubling, to limit + 1 at most.
        for (size_t held = 0;;) {
            if (bytes.size() - held < kChunk && bytes.size() <= limit)
                bytes.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(2 * bytes.size(), held + kChunk), limit + 1)));
            const ssize_t n = ::read(fd, bytes.data() + held, bytes.size() - held);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                status = io_failure(std::string("cannot be read: ") + std::strerror(errno));
                break;
            }
            held += size_t(n);
            if (held > limit) {
                status = failure(StatusCode::too_large, "holds more than " + std::to_string(limit) + " bytes");
                break;
            }
            if (n == 0) {
                bytes.resize(held);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        status = failure(StatusCode::out_of_memory, "too large to hold in memory");
    }
    if (!status) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return status;
}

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
    if (!read_file(path, bytes))
        return {};
    const Format *format = format_of(path, bytes);
    return format ? stated_ppi(bytes, *format) : std::nullopt;
}

Status read_input(const fs::path &path, std::vector<uint8_t> &bytes, const Format *&format)
{
    format = nullptr;
    if (Status s = read_file(path, bytes); !s)
        return s;
    format = format_of(path, bytes);
    if (!format || !format->readable()) {
        format = nullptr;
        return failure(StatusCode::unsupported, "Unsupported file extension");
    }
    return {};
}

Status read_image(const fs::path &path, Image &image, int decode_threads, uint64_t max_pixels)
{
    DecodeOptions options;
    options.threads = decode_threads;
    options.max_pixels = max_pixels;
    return read_image(path, image, options);
}

Status read_image(const fs::path &path, Image &image, const DecodeOptions &given)
{
    image = Image{};
    std::vector<uint8_t> bytes;
    const Format *format = nullptr;
    if (Status s = read_input(path, bytes, format); !s)
        return s;
    DecodeOptions options = given;
    if (format->type8_kind >= 0)
        if (Status s = read_side_file(path, options); !s)
            return s;
    return decode_image(bytes, *format, options, image);
}

namespace {

// Everything `fd` is given, or the errno of the first failure.
int write_all(int fd, const uint8_t *data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno != EINTR)
            return errno;
        if (n > 0)
            done += size_t(n);
    }
    return 0;
}

// A temporary file beside `path`, created exclusively (never through a link planted under its name),
// filled with what `produce` gives and flushed to the disk; on failure nothing is left behind.
Status write_temporary(const fs::path &path, const std::function<Status(const PieceWriter &)> &produce,
                       fs::path &temporary, const struct stat *keep = nullptr)
{
    static std::atomic<unsigned> counter{0};
    const std::string unique = std::to_string(::getpid()) + "-" +
                               std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000) +
                               "-" + std::to_string(counter++);
    temporary = path;
    temporary.replace_filename(temporary_prefix(path) + unique);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return io_failure("cannot create " + temporary.parent_path().string() + ": " + std::strerror(errno));
    int error = 0;
    // The file replaced keeps its owner (first: a change of owner clears set-id bits) and its mode.
    if (keep && (keep->st_uid != ::geteuid() || keep->st_gid != ::getegid()) && ::fchown(fd, keep->st_uid, keep->st_gid) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return io_failure("not replaced: its owner cannot be kept (" + std::string(std::strerror(errno)) + ")");
    }
    if (keep && ::fchmod(fd, keep->st_mode & 07777) != 0)
        error = errno;
    // Small pieces are gathered into fewer writes; large ones are written as they come.
    constexpr size_t kGather = size_t(1) << 16;
    std::vector<uint8_t> gathered;
    const auto flush = [&] {
        if (!error && !gathered.empty())
            error = write_all(fd, gathered.data(), gathered.size());
        gathered.clear();
    };
    const PieceWriter put = [&](std::span<const uint8_t> piece) {
        if (gathered.size() + piece.size() > kGather)
            flush();
        if (piece.size() >= kGather) {
            if (!error)
                error = write_all(fd, piece.data(), piece.size());
        } else {
            gathered.insert(gathered.end(), piece.begin(), piece.end());
        }
        return error ? io_failure(std::string("write failed: ") + std::strerror(error)) : Status{};
    };
    Status produced;
    if (!error) {
        gathered.reserve(kGather);
        try {
            produced = produce(put);
        } catch (const std::bad_alloc &) {
            produced = failure(StatusCode::out_of_memory, "too large to hold in memory");
        }
        flush();
    }
    // The bytes reach the disk before the name does: a crash never leaves a named file half written.
    if (!error && produced && ::fsync(fd) != 0)
        error = errno;
    // Some file systems tell of a full disk only when the file is closed.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error || !produced) {
        ::unlink(temporary.c_str());
        return error ? io_failure(std::string("write failed: ") + std::strerror(error)) : produced;
    }
    return {};
}

Status write_temporary(const fs::path &path, std::span<const uint8_t> bytes, fs::path &temporary,
                       const struct stat *keep = nullptr)
{
    return write_temporary(path, [bytes](const PieceWriter &put) { return put(bytes); }, temporary, keep);
}

Status exists_failure(const fs::path &path) { return io_failure(path.string() + " exists"); }

// Renames the temporary to `path`; without replacing, a name taken even a moment before is refused
// ("exists"). On failure the temporary is removed.
Status rename_into_place(const fs::path &temporary, const fs::path &path, WriteMode mode)
{
    int result = 0;
    if (mode != WriteMode::no_replace) {
        result = ::rename(temporary.c_str(), path.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // File systems without that rename: a hard link, which fails just as well where the name is taken.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::link(temporary.c_str(), path.c_str());
            if (result == 0)
                ::unlink(temporary.c_str());
        }
    }
    if (result != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (error == EEXIST && mode == WriteMode::no_replace)
            return exists_failure(path);
        return io_failure(std::string("cannot rename into place: ") + std::strerror(error));
    }
    return {};
}

} // namespace

// The folder's entry for a renamed file reaches the disk too (file systems that cannot flush a folder
// are taken at their word).
Status flush_folder(const fs::path &path)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return io_failure("written, but its folder cannot be opened to flush it: " + std::string(std::strerror(errno)));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL && error != EROFS)
        return io_failure("written, but its folder cannot be flushed: " + std::string(std::strerror(error)));
    return {};
}

std::string temporary_prefix(const fs::path &path) { return "." + path.filename().string() + ".part-"; }

bool refused_as_existing(const Status &status)
{
    return status.code == StatusCode::io && status.message.ends_with(" exists");
}

Status write_file_atomically(const fs::path &path, std::span<const uint8_t> bytes, WriteMode mode)
{
    return write_file_in_pieces(path, [bytes](const PieceWriter &put) { return put(bytes); }, mode);
}

Status write_file_in_pieces(const fs::path &path, const std::function<Status(const PieceWriter &)> &produce,
                            WriteMode mode)
{
    fs::path target = path;
    struct stat kept {};
    bool keep = false;
    if (mode == WriteMode::in_place) {
        // Through a link to the file it names, so that the link stays a link and its file changes.
        std::error_code ec;
        if (fs::is_symlink(path, ec)) {
            target = fs::canonical(path, ec);
            if (ec)
                return io_failure("is a link to nothing, not written");
        }
        keep = ::stat(target.c_str(), &kept) == 0;
        if (keep && !S_ISREG(kept.st_mode))
            return io_failure("not a regular file, not replaced");
    }
    fs::path temporary;
    if (Status s = write_temporary(target, produce, temporary, keep ? &kept : nullptr); !s)
        return s;
    if (Status s = rename_into_place(temporary, target, mode); !s)
        return s;
    return flush_folder(target);
}

Status read_file_in_folder(const fs::path &folder, const std::string &name, std::vector<uint8_t> &bytes, uint64_t limit)
{
    bytes.clear();
    const auto plain = [](const std::string &n) {
        return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
    };
    if (!plain(name))
        return io_failure("not a plain file name");
    // The name is opened relative to the folder opened once, never through a link, so nothing swapped
    // in between a check and the read can lead elsewhere.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return io_failure("its folder cannot be opened: " + std::string(std::strerror(errno)));
    int fd = ::openat(dir, name.c_str(), kReadFlags | O_NOFOLLOW);
    int error = errno;
    if (fd < 0 && error == ELOOP) {
        // A link is followed once, to a file named plainly in the same folder (itself no link).
        char target[4096];
        const ssize_t n = ::readlinkat(dir, name.c_str(), target, sizeof target - 1);
        const std::string to = n > 0 ? std::string(target, size_t(n)) : std::string();
        if (!plain(to)) {
            ::close(dir);
            return io_failure("a link out of its folder, not followed");
        }
        fd = ::openat(dir, to.c_str(), kReadFlags | O_NOFOLLOW);
        error = errno;
        if (fd < 0 && error == ELOOP) {
            ::close(dir);
            return io_failure("a link to a link, not followed");
        }
    }
    ::close(dir);
    if (fd < 0)
        return open_failure(error);
    return read_open_file(fd, bytes, limit);
}

Status write_image_as(const fs::path &path, const Image &image, const Format &format, const EncodeOptions &options,
                      WriteMode mode)
{
    if (!format.writable())
        return failure(StatusCode::unsupported, std::string(format.name) + " cannot be written");
    std::vector<uint8_t> bytes;
    if (Status s = encode_image(image, format, options, bytes); !s)
        return s;
    if (format.type8_kind < 0)
        return write_file_atomically(path, bytes, mode);
    // A pair is complete or absent: both temporaries first, then the data, the side file last, so that
    // an interrupted run leaves at most data without its side file, which counts as no output.
    const std::string text = side_file_text(format.type8_kind, image.width, image.height);
    const fs::path side = side_file_path(path);
    fs::path data_temporary, side_temporary;
    if (Status s = write_temporary(path, bytes, data_temporary); !s)
        return s;
    if (Status s = write_temporary(side, {reinterpret_cast<const uint8_t *>(text.data()), text.size()}, side_temporary);
        !s) {
        ::unlink(data_temporary.c_str());
        return s;
    }
    // Without replacing, the data's name decides which of two writers wins; the loser leaves both names alone.
    if (Status s = rename_into_place(data_temporary, path, mode); !s) {
        ::unlink(side_temporary.c_str());
        return s;
    }
    if (Status s = rename_into_place(side_temporary, side, mode); !s) {
        ::unlink(path.c_str());
        return s;
    }
    return flush_folder(path);
}

Status write_image(const fs::path &path, const Image &image, const EncodeOptions &options, WriteMode mode)
{
    const Format *format = format_by_extension(path.extension().string());
    if (!format || !format->writable())
        return failure(StatusCode::unsupported, "Unsupported file extension");
    return write_image_as(path, image, *format, options, mode);
}

} // namespace arcvane::engine
