#include "platform/KvLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "platform/KvBaseFolder.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"

// Under AddressSanitizer a freed library stays mapped, so what it allocated
// can still be named in a leak report.
#if defined(__SANITIZE_ADDRESS__)
constexpr int KeepLoadedFlag = RTLD_NODELETE;
#else
constexpr int KeepLoadedFlag = 0;
#endif

KvLibrary::~KvLibrary() { Free(); }

KvLibrary::KvLibrary(KvLibrary&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, nullptr)), FPath(std::move(Other.FPath)),
      FError(std::move(Other.FError)), FRefused(Other.FRefused) {}

KvLibrary& KvLibrary::operator=(KvLibrary&& Other) noexcept {
    if (this != &Other) {
        Free();
        FHandle = std::exchange(Other.FHandle, nullptr);
        FPath = std::move(Other.FPath);
        FError = std::move(Other.FError);
        FRefused = Other.FRefused;
    }
    return *this;
}

void* KvLibrary::Symbol(std::string_view Name) const {
    if (!FHandle)
        return nullptr;
    const std::string Key(Name);
    return ::dlsym(FHandle, Key.c_str());
}

void KvLibrary::Free() {
    if (FHandle)
        ::dlclose(FHandle);
    FHandle = nullptr;
}

KvLibrary KvOpenLibraryPath(const std::string& Path) {
    KvLibrary Lib;
    Lib.FPath = Path;
    // A library runs with the process's rights: one that an account outside
    // the installation could have changed is not loaded. It is judged for
    // the service of the base folder whose Res/ or bin/ holds it.
    const std::string Base = KvFolderOf(KvFolderOf(Path));
    if (const KvTrust Trust = KvTrustOfFile(Path, KvTrustedAccounts::OfService(Base)); !Trust) {
        Lib.FError = KvUntrustedText("The library", Path, Trust);
        Lib.FRefused = true;
        return Lib;
    }
    Lib.FHandle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL | KeepLoadedFlag);
    if (!Lib.FHandle) {
        const char* Why = ::dlerror();
        Lib.FError = Why ? Why : "Cannot load " + Path;
    }
    return Lib;
}

KvLibrary KvOpenLibrary(std::string_view Base, std::string_view Name) {
    const std::string Path = KvBaseFolder(Base).Resources().Library(Name);
    KvLibrary Lib = KvOpenLibraryPath(Path);
    if (Lib.Refused())
        throw KvUntrustedFile(Lib.Error(), Path);
    return Lib;
}

std::string KvModuleFolder(const void* Address) {
    Dl_info Info{};
    if (::dladdr(Address, &Info) == 0 || !Info.dli_fname)
        return {};
    const std::string Path = Info.dli_fname;
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash);
}

void KvKeepModuleLoaded(const void* Address) {
    Dl_info Info{};
    if (::dladdr(Address, &Info) == 0 || !Info.dli_fname)
        return;
    // A handle never closed, on a library marked never to be unloaded.
    static_cast<void>(::dlopen(Info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE));
}
