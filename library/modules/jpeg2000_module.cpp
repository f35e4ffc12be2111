// The JPEG 2000 codec module (OpenJPEG): JP2 files, then bare code streams.
#include "codec_module.h"
#include "../formats/jpeg2000.h"

using namespace arcvane;
using codec_module::guarded;

ARCVANE_CODEC_MODULE_ENTRIES{"jpeg2000", guarded<decode_jp2>, guarded<encode_jp2>, guarded<decode_jpc>, guarded<encode_jpc>};
