// The JPEG codec module (libjpeg).
#include "codec_module.h"
#include "../formats/jpeg.h"

using namespace arcvane;
using codec_module::guarded;

ARCVANE_CODEC_MODULE_ENTRIES{"jpeg", guarded<decode_jpeg>, guarded<encode_jpeg>};
