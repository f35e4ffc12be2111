// The TIFF codec module (libtiff).
#include "codec_module.h"
#include "../formats/tiff.h"

using namespace arcvane;
using codec_module::guarded;

ARCVANE_CODEC_MODULE_ENTRIES{"tiff", guarded<decode_tiff>, guarded<encode_tiff>};
