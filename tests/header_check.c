/* Compiled as C11: the library's public header must stay usable from C. */
#include <stdlib.h>
#include "arcvane/imaging.h"

int arcvane_header_check(void)
{
    const char *message = NULL;
    int width = 0, height = 0;
    unsigned char *pixels = NULL;
    get_last_error_message(&message);
    return read_image_file("x.wsq", &width, &height, &pixels) + (message != NULL);
}
