// The conversion engine that the window's batch converter, the command line and the bindings share:
// reading and writing image files of every format, and the conversion of many files with their gray
// depth, resolution, texts and originals kept. Every function may run on any thread; nothing here
// prints or links a GUI toolkit.
#ifndef ARCVANE_ENGINE_HPP
#define ARCVANE_ENGINE_HPP

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/image.hpp"

// Everything declared here is the library's public interface, exported from the shared library.
#pragma GCC visibility push(default)

namespace arcvane::engine {

// The format of a file: by its signature when that names another format than its extension does
// (a mislabelled file), else by its extension. nullptr when neither tells.
const Format *format_of(const std::filesystem::path &path, std::span<const uint8_t> bytes);


// The pixels per inch a file states (see arcvane::stated_ppi); empty when it states none or cannot be read.
std::optional<int> stated_ppi_of_file(const std::filesystem::path &path);

// The most a file read whole may hold: the largest length a transaction's record can declare.
inline constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

// Reads a regular file whole. Anything else (a folder, a device, a pipe) is refused without waiting
// on it, and so is a file larger than `limit` bytes.
Status read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, uint64_t limit = kMaxFileBytes);

// Reads what a stream (standard input, a pipe) gives until it ends, at most `limit` bytes: a stream
// holding more is refused (too_large) once byte limit + 1 arrives, without reading the rest, and memory
// the bytes cannot have is out_of_memory. Waits for the data as reads of the descriptor do.
Status read_stream(int fd, std::vector<uint8_t> &bytes, uint64_t limit = kMaxFileBytes);

// Reads a file whole (as read_file) and finds the readable format that claims it; unsupported when none.
Status read_input(const std::filesystem::path &path, std::vector<uint8_t> &bytes, const Format *&format);

// Reads any file the library or the toolkit reads. Type-8 ".bin" data takes kind, width and height
// from its ".txt" side file. `decode_threads` and `max_pixels` as in DecodeOptions.
Status read_image(const std::filesystem::path &path, Image &image, int decode_threads = 1,
                  uint64_t max_pixels = kDefaultMaxPixels);
// The same with every decode option (threads, the pixel bound, a stop request); the Type-8 values come
// from the side file.
Status read_image(const std::filesystem::path &path, Image &image, const DecodeOptions &options);

// Whether a write may take the place of a file of the same name.
enum class WriteMode {
    replace,    // an existing file is replaced atomically (the user asked for it)
    no_replace, // an existing name is refused, even one taken while the bytes are written: StatusCode::io,
                // "NAME exists" (see refused_as_existing); of writers racing for one name exactly one wins
    in_place,   // an existing file is replaced atomically keeping its mode and owner (refused when the owner
                // cannot be kept); a link is written through: the file it names is replaced, the link stays
};

// Writes in the format of the path's extension (".bin": uncompressed Type-8 with its side file),
// as write_file_atomically does. A Type-8 pair is complete or absent: both are written to
// temporaries, and the side file is renamed into place last; without replacing, either name taken
// refuses the pair.
Status write_image(const std::filesystem::path &path, const Image &image, const EncodeOptions &options,
                   WriteMode mode = WriteMode::replace);
// The same in a given format.
Status write_image_as(const std::filesystem::path &path, const Image &image, const Format &format,
                      const EncodeOptions &options, WriteMode mode = WriteMode::replace);

// ---- headerless gray ----

// Headerless 8-bit gray pixels, rows top first, as scanners and NIST's tools write them: the size (and
// the resolution, when known) come from the user.
struct RawGray {
    int width = 0;
    int height = 0;
    std::optional<int> ppi;
};
// The image of such pixels; the bytes must be exactly width * height.
Status raw_gray_image(std::span<const uint8_t> bytes, const RawGray &raw, Image &image);

// ---- the Type-8 side file ----

// Type-8 data carries no size: the side file beside a ".bin" image (its name with ".txt" for the
// extension) holds the kind, the width and the height, one decimal integer per line.
struct SideFile {
    enum class Fault {
        None,
        Missing,     // the value is not there
        NotANumber,  // `token` is not a whole number that fits an int
        UnknownKind, // `token`, the kind, is neither 0 (uncompressed) nor 1 (facsimile)
    };
    int kind = 0;
    int width = 0;
    int height = 0;
    Fault fault = Fault::None;
    int faulty_value = 0; // with a fault: 0 kind, 1 width, 2 height
    std::string token;    // with NotANumber or UnknownKind: the text read for the value
};
// Reads the three values. Blanks and line ends before a value are skipped and text after it on the
// same line is ignored. Sizes are not range-checked here: the window and the engine allow different ones.
SideFile parse_side_file(std::string_view content);
std::filesystem::path side_file_path(const std::filesystem::path &image_path);
// The side file's text: kind, width and height, each on a line ending in CR LF.
std::string side_file_text(int kind, int width, int height);

// Writes bytes to a temporary name beside `path` and renames them into place; on failure nothing is
// left under either name. The temporary is created exclusively and never through a link. Before the
// call returns, the bytes and the folder's new entry are flushed to the disk.
Status write_file_atomically(const std::filesystem::path &path, std::span<const uint8_t> bytes,
                             WriteMode mode = WriteMode::replace);
// The same with bytes that `produce` gives piece by piece to the writer it is handed (so that they
// need not be held at once); a failure it returns is returned, and nothing is left behind.
using PieceWriter = std::function<Status(std::span<const uint8_t>)>;
Status write_file_in_pieces(const std::filesystem::path &path, const std::function<Status(const PieceWriter &)> &produce,
                            WriteMode mode = WriteMode::replace);
// Reads `name`, a plain file name, from `folder` as read_file does, opened relative to the folder and
// never through a link: a link is followed only when it names a plain file name in that same folder
// that is no link itself ("a link out of its folder" otherwise), so a name never reaches elsewhere.
Status read_file_in_folder(const std::filesystem::path &folder, const std::string &name, std::vector<uint8_t> &bytes,
                           uint64_t limit = kMaxFileBytes);
// Whether a failed no-replace write was refused because the name exists.
bool refused_as_existing(const Status &status);
// The start of the temporary names of `path` (".NAME.part-"): what a killed run may leave behind.
std::string temporary_prefix(const std::filesystem::path &path);

// ---- converting many files ----

struct Job {
    std::filesystem::path input;
    std::filesystem::path output;
    std::string refusal; // non-empty: the job must not run (the reason)
};

// The inputs (files and folders, folders walked recursively) in one deterministic order: the inputs
// as given, each folder's images (by extension or, whatever the name, by signature) sorted by their
// relative path. Outputs keep the relative folder structure under `output_folder`, with the format's
// extension. A job whose output is one of the inputs, or the output of an earlier job, carries a
// refusal. Inputs that do not exist are listed in `missing`. Links to files outside a walked folder are
// left out and listed in `outside_links` unless `follow_links`; links to folders are never walked into.
struct Plan {
    std::vector<Job> jobs;
    std::vector<std::string> missing;
    std::vector<std::filesystem::path> outside_links;
    // Regular files in walked folders that are no image by their extension nor by their signature
    // (texts, transactions, side files), each with its relative path under the output folder (its name
    // kept): not converted, but every one is for the caller to account for. Files named as inputs are
    // always jobs.
    std::vector<Job> not_images;
};
Plan plan_conversion(const std::vector<std::filesystem::path> &inputs, const std::filesystem::path &output_folder,
                     const Format &to, bool follow_links = false);

// Temporary files of the jobs' outputs (".NAME.part-...") found in their folders: left by a run that
// was killed, or being written by another process (a shard elsewhere). Never removed here.
std::vector<std::filesystem::path> leftover_temporaries(const std::vector<Job> &jobs, const Format &to);

// The K-th of N disjoint slices of a plan (every N-th job from the K-th), so that N processes together
// convert every job exactly once.
std::vector<Job> shard(const std::vector<Job> &jobs, int index, int count);

// A dry run's files end as WouldConvert ("would convert"), WouldSkip ("would skip") or Failed.
enum class Outcome { Converted, Skipped, Failed, WouldConvert, WouldSkip };
const char *outcome_name(Outcome outcome);

struct ConvertOptions {
    const Format *to = nullptr;
    EncodeOptions write;
    bool overwrite = false; // replace existing outputs instead of skipping them
    bool dry_run = false;   // decide and report, write nothing: each input's header is read, so that
                            // a file the run would fail on fails here too
    bool strict = false;    // a damaged input fails instead of being converted with a warning
    int decode_threads = 1; // as DecodeOptions::threads, for each input read
    const std::atomic<bool> *stop = nullptr; // as DecodeOptions::stop: the input in hand fails as stopped
    // When set: the folder the outputs go under; a link among the folders below it is not written through.
    std::filesystem::path output_root;
    // When set: every input is headerless 8-bit gray of this size, whatever its name.
    std::optional<RawGray> raw;
    // An existing output counts as done only if it is whole (check_output_whole); with this, only if it
    // also decodes without damage. Anything else is converted again.
    bool verify_existing = false;
};

struct FileResult {
    Outcome outcome = Outcome::Failed;
    std::string reason;
    bool unreadable = false; // failed because the input could not be read
    std::vector<Warning> warnings; // what reading the input recovered from (its damage, its notes), then
                                   // what the output format had no room for (write_losses)
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    double milliseconds = 0;
};

// The warnings of an image as one line: "damaged: ...; note: ...".
std::string warnings_text(const std::vector<Warning> &warnings);

// The one conversion step: read the input, encode it in the target format, write it atomically. An
// input read despite damage is converted, its warnings in the result's reason (failed when strict).
// An output (or a Type-8 output's side file) that exists and is whole is skipped unless overwriting;
// one that is not whole is converted again, the reason saying so ("redone: the existing output is
// empty"); Type-8 data without its side file counts as absent. An output that is a link is refused.
// The output and any folder made for it are flushed to the disk before "converted" is returned.
FileResult convert_file(const Job &job, const ConvertOptions &options);

// Whether an existing output is whole: for WSQ, JPEG and JPEG 2000 its end marker (and a JP2 file's
// box lengths), for PNG its IEND chunk, for BMP its declared size, for TIFF its first directory, its
// values and every strip inside the file, for Group 4 data its end-of-facsimile code. Formats with
// neither are decoded; with `decode`, every format is decoded after its check. Decoding must succeed
// without damage. The failure says why.
Status check_output_whole(const std::filesystem::path &path, const Format &format, bool decode = false);

// Creates a folder and the missing ones above it, each new entry flushed to the disk in its parent.
Status create_folders(const std::filesystem::path &folder);

} // namespace arcvane::engine

#pragma GCC visibility pop

#endif
