// Opening files by UTF-8 names and reading whole files; nothing here prints or keeps state.
#ifndef ARCVANE_FILE_IO_H
#define ARCVANE_FILE_IO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace arcvane {

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD and code points above U+FFFF become surrogate
// pairs. Throws std::bad_alloc when out of memory.
std::u16string utf8_file_name_to_utf16(const char *name);

// Opens a file by its UTF-8 name (through the UTF-16 name on Windows).
std::FILE *open_file(const char *name, const char *mode);

// Reads the whole file; false when it cannot be opened or read completely.
bool load_file_bytes(const char *name, std::vector<uint8_t> &bytes);

// The first three characters after the last '.', ASCII upper case; false when there is no '.'.
bool file_extension3(const char *name, std::string &extension);

struct Format;
// The format such an extension names to the C interface, which knows each format by its first
// extension only, and Animator's by all three; nullptr for none.
const Format *facade_format(const std::string &extension);

} // namespace arcvane

#endif
