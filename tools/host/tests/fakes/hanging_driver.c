/* A driver whose run hangs after its first callback, as one stuck in a
 * blocking call would: it never asks ShouldStop again. */
#include <unistd.h>

#include "pbxlink/pbxlink.h"

PBX_EXPORT int32_t PBX_CALL Run(DriverHost *host) {
    char type[32];
    host->GetExchangeType(host->context, type, (int32_t)sizeof type);
    for (;;) pause();
    return 0;
}
