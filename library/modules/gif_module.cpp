// The GIF decoder module (giflib).
#include "codec_module.h"
#include "../formats/gif.h"

using namespace arcvane;
using codec_module::guarded;

ARCVANE_CODEC_MODULE_ENTRIES{"gif", guarded<decode_gif>, nullptr};
