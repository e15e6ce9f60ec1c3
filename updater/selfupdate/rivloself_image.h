// The RivloSelf program as data: the padded 53,248-byte image that the updater writes
// out as RivloSelf.DAT. The bytes live in the static library `rivloself_image`, built
// from bin/RivloSelf.exe; the update engine links it, so Rivlox gets the image by
// linking `engine` and needs nothing else. Another program that wants the bytes alone
// links `rivloself_image` and includes this header.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

const unsigned char* RivloSelfImageBytes(void);
size_t RivloSelfImageSize(void);

#ifdef __cplusplus
}
#endif
