#include "library_state.h"

#include <cstdlib>
#include <cstring>

#include "arcvane/imaging.h"

namespace {

// The last error is kept per thread, as errno is: a single-threaded caller sees one process-wide value,
// and callers on several threads never race on it.
thread_local int t_last_error = IMG_NO_ERROR;

// The fixed message of each library error code (IMG_ERR_...).
constexpr const char *kErrorMessages[IMG_ERROR_COUNT] = {
    "No Error",
    "Corrupted file or invalid file format",
    "Invalid bits per pixel for this file format",
    "Memory allocation error",
    "Invalid requested image size",
    "Invalid bitmap handle",
    "Windows API Error",
    "Unable to open file",
    "Unsupported file format option",
    "Invalid pointer to an image record",
    "Unsupported file extension",
    "Error reading file",
    "Error writing to the output file",
    "Invalid pointer to a GeoTIFF structure",
    "The background image is undefined",
    "The background image is too small",
    "Corrupt File",
};

struct LibraryState {
    double wsq_bitrate = 0.75;
    int wsq_ppi = 500;
    char *wsq_comment = nullptr;
    int wsq_implementation_number = 0;
    arcvane::Type8Params type8{0, 0, 0};
    unsigned char *read_slots[size_t(arcvane::ReadSlot::Count)] = {};
};

LibraryState &state()
{
    static LibraryState s;
    return s;
}

char *duplicate(const char *text)
{
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

} // namespace

namespace arcvane {

unsigned char *&read_slot(ReadSlot slot) { return state().read_slots[size_t(slot)]; }

unsigned char *replace_read_slot(ReadSlot slot, size_t bytes)
{
    unsigned char *&p = read_slot(slot);
    std::free(p);
    p = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
    return p;
}

void set_wsq_implementation_number(int number) { state().wsq_implementation_number = number; }

const char *wsq_comment_for_writing()
{
    if (!state().wsq_comment)
        state().wsq_comment = duplicate("");
    return state().wsq_comment ? state().wsq_comment : "";
}

void replace_wsq_comment(const char *text)
{
    adopt_wsq_comment(text ? duplicate(text) : nullptr);
}

void adopt_wsq_comment(char *text)
{
    std::free(state().wsq_comment);
    state().wsq_comment = text;
}

Type8Params type8_params() { return state().type8; }

} // namespace arcvane

extern "C" {

void set_last_error(int code)
{
    t_last_error = (code >= 0 && code < IMG_ERROR_COUNT) ? code : IMG_ERR_CORRUPT_OR_INVALID_FORMAT;
}

int get_last_error(void) { return t_last_error; }

void get_last_error_message(const char **message)
{
    if (message)
        *message = kErrorMessages[t_last_error]; // set_last_error keeps every code in the table
}

void set_wsq_bitrate(double bitrate) { state().wsq_bitrate = bitrate; }
double get_wsq_bitrate(void) { return state().wsq_bitrate; }
void set_wsq_ppi(int ppi) { state().wsq_ppi = ppi; }
int get_wsq_ppi(void) { return state().wsq_ppi; }

// If the copy cannot be made the library is left without a comment (WSQ writing then uses "").
void set_wsq_comment(const char *comment) { arcvane::replace_wsq_comment(comment ? comment : ""); }
const char *get_wsq_comment(void) { return state().wsq_comment; }
int get_wsq_implementation_number(void) { return state().wsq_implementation_number; }

void set_type8_params(int width, int height, int kind) { state().type8 = {width, height, kind}; }

} // extern "C"
