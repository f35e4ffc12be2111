// The PNG decoder module (libpng); the encoder is the library's own.
#include "codec_module.h"
#include "../formats/png.h"

using namespace arcvane;
using codec_module::guarded;

ARCVANE_CODEC_MODULE_ENTRIES{"png", guarded<decode_png>, nullptr};
