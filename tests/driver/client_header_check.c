/* The client header as a C program sees it, next to <windows.h> as a client would have. */
#include <windows.h>

#include "ndisgate_client.h"

unsigned ClientRecordSizesFromC(void) {
  return (unsigned)(sizeof(KFilterStatus) + sizeof(KAdapterInfo) + sizeof(KIpRule) +
                    sizeof(KAdvIpRule) + sizeof(KArpEntry) + sizeof(KFilterEvent));
}
