// Process-wide library state that the entries share (beyond the public setters and getters).
#ifndef ARCVANE_LIBRARY_STATE_H
#define ARCVANE_LIBRARY_STATE_H

#include <cstddef>

namespace arcvane {

// Output buffers of the read entry: one per branch, each released when its branch runs again.
enum class ReadSlot { Wsq, Jp2, Jpc, Pbm, Pgm, Ppm, Bin, Readers, Count };

// Releases the slot's previous block and allocates a new one of `bytes` bytes (nullptr on failure,
// with the slot then empty).
unsigned char *replace_read_slot(ReadSlot slot, size_t bytes);
unsigned char *&read_slot(ReadSlot slot);

void set_wsq_implementation_number(int number);
// The comment used by WSQ writing: a null comment is replaced by an empty string, which stays.
const char *wsq_comment_for_writing();
// Replaces the comment with an owned copy of `text` (nullptr clears it).
void replace_wsq_comment(const char *text);
// Hands a heap string to the library as its comment, releasing the previous one.
void adopt_wsq_comment(char *text);

struct Type8Params { int width; int height; int kind; };
Type8Params type8_params();

} // namespace arcvane

#endif
