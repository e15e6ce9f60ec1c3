// The linked and padded RivloSelf.exe, included byte for byte (RIVLOSELF_IMAGE is its
// path, set by CMakeLists.txt).
#include "rivloself_image.h"

#define RIVLO_STRING2(x) #x
#define RIVLO_STRING(x) RIVLO_STRING2(x)

__asm__(".section .rdata,\"dr\"\n"
        ".p2align 4\n"
        "_rivloself_image_start:\n"
        ".incbin \"" RIVLO_STRING(RIVLOSELF_IMAGE) "\"\n"
        "_rivloself_image_end:\n"
        ".text\n");

extern const unsigned char rivloself_image_start[] __asm__("_rivloself_image_start");
extern const unsigned char rivloself_image_end[] __asm__("_rivloself_image_end");

const unsigned char* RivloSelfImageBytes(void) {
  return rivloself_image_start;
}

size_t RivloSelfImageSize(void) {
  return (size_t)(rivloself_image_end - rivloself_image_start);
}
