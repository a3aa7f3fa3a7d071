#include "calc/KvCalc.h"

#include <memory>
#include <mutex>

#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvLibrary.h"

namespace {
// The loaded workbook layer, kept for the life of the process.
KvLibrary* CalcLibrary = nullptr;
std::mutex Lock;
KvCalc* Service = nullptr;
} // namespace

KvCalc* KvLoadedCalc() {
    std::lock_guard Guard(Lock);
    return Service;
}

KvCalc& KvLoadCalc(const std::string& ResFolder) {
    std::lock_guard Guard(Lock);
    if (Service)
        return *Service;
    auto Loaded =
        std::make_unique<KvLibrary>(KvOpenLibraryPath(KvResFolder(ResFolder).Library(KorvelCalcLibraryName)));
    if (!Loaded->Loaded())
        throw KvError(ErrGeneral,
                      "Spreadsheets need LibreOffice Calc, which cannot be used here: " + Loaded->Error());
    const auto Entry = Loaded->Entry<TCalcServiceProc>(CalcServiceName);
    KvCalc* Found = Entry ? Entry() : nullptr;
    if (!Found)
        throw KvError(ErrGeneral, "The workbook layer " + Loaded->Path() + " has no " + CalcServiceName);
    // Never unloaded: the office connection and its threads live in the
    // library until the process ends, and LibreOffice's own libraries are
    // not made to be unloaded and loaded again.
    CalcLibrary = Loaded.release();
    Service = Found;
    return *Service;
}
