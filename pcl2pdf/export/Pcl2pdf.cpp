// The C export of Res/libPcl2pdf.so (signature in pcl2pdf/PclKit.h).
//
// The body runs through one trap, so no exception reaches the caller: a
// KvError becomes PclKitFailed after a note with its text, anything else
// PclKitFailed. The library has no entry work of its own.

#include <algorithm>
#include <string>
#include <vector>

#include "pcl2pdf/PclKit.h"
#include "pcl2pdf/PclKitRun.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvVersion.h"

KV_VERSION_MARKER("Pcl2pdf");

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int32_t PclKitExport(int32_t Argc, const char* const* Argv, KvProgressProc Progress, void* Context,
                               uint32_t Message) __asm__("ConvertPcl2Pdf");

int32_t PclKitExport(int32_t Argc, const char* const* Argv, KvProgressProc Progress, void* Context,
                     uint32_t Message) {
    try {
        std::vector<std::string> Args;
        const int32_t Count = Argv ? std::min(Argc, PclKitMaxArgs) : 0;
        for (int32_t I = 0; I < Count; ++I)
            Args.emplace_back(Argv[I] ? Argv[I] : "");
        return static_cast<int32_t>(PclKitConvert(Args, Progress, Context, Message));
    } catch (const KvError& Error) {
        KvIgnoreAnyFailure("the caller still learns of the failure from the result", [&] {
            if (Progress) {
                const std::string Text = Error.what();
                Progress(Context, WM_PCLKIT_NOTE, 0, reinterpret_cast<intptr_t>(Text.c_str()));
            }
        });
        return PclKitFailed;
    } catch (...) {
        return PclKitFailed;
    }
}
