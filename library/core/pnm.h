// The binary members of the portable any-map family: PBM (P4), PGM (P5) and PPM (P6).
#ifndef ARCVANE_PNM_H
#define ARCVANE_PNM_H

#include <cstddef>
#include <cstdint>

// Readers of a whole file held in memory. On success (0) *slot's previous block is released and
// replaced by a planar RGB block of 3 x width x height bytes. -1 for a bad magic or header, or when
// the block cannot be allocated; the slot and sizes are then left alone (except that a failed
// allocation leaves the slot empty). Pixels for which the data ends early are 0.
int read_pbm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height);
int read_pgm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height);
int read_ppm(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height);

// Writers of a planar RGB picture: *block receives a new malloc block holding the whole file and
// *length its size. 0 on success; -1 (nothing returned) for a negative size or when memory runs out.
int write_pbm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length);
int write_pgm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length);
int write_ppm(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length);

#endif
