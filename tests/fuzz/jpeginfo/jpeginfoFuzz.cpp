// JPEG headers: any bytes give a header or a KvError, and the JFIF
// resolution of the first bytes never fails.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extras/JpegInfo.h"
#include "platform/KvError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const TJpegInfo Head = ReadJfifDensity(Bytes);
    if (Head.HorizontalDpi() <= 0 || Head.VerticalDpi() <= 0)
        std::abort();
    try {
        const TJpegInfo Info = ReadJpegInfo(Bytes);
        if (Info.Width <= 0 || Info.Height <= 0)
            std::abort();
    } catch (const KvError&) {
        // Not a JPEG that can be placed.
    }
    return 0;
}
