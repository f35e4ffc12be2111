// The C interface's whole-file entries and the UTF-16 file name buffer they share.
#ifndef ARCVANE_CAPI_FILE_ENTRIES_H
#define ARCVANE_CAPI_FILE_ENTRIES_H

namespace arcvane {

// UTF-8 to UTF-16 with a terminating NUL, as utf8_file_name_to_utf16 converts. The result lives in a
// library buffer replaced by the next call; nullptr when the buffer cannot be allocated.
const char16_t *utf8_file_name_to_wide(const char *name);

} // namespace arcvane

#endif
