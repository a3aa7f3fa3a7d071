#pragma once
// A shared library loaded at run time, and the addresses of its entries.
//
// The hosts load the engine (bin/libServer.so) by absolute path, the engine
// loads its own libraries from <base>/Res by name. The object owns the handle
// and unloads the library when it goes away; entry addresses taken from it
// must not be used after that. Loading never throws for a missing or broken
// file: Loaded() is false and Error() says why, so callers can treat a missing
// library as a missing feature where that is what users expect. A library
// that an account outside the installation could change (KvTrustedFiles.h)
// is not loaded either: Refused() is true and Error() says who could change
// it and how to mend that; KvOpenLibrary throws it as KvUntrustedFile, so a
// refused library fails the work that needed it rather than going unnoticed.

#include <string>
#include <string_view>

class KvLibrary {
public:
    KvLibrary() = default;
    ~KvLibrary();
    KvLibrary(KvLibrary&& Other) noexcept;
    KvLibrary& operator=(KvLibrary&& Other) noexcept;
    KvLibrary(const KvLibrary&) = delete;
    KvLibrary& operator=(const KvLibrary&) = delete;

    bool Loaded() const { return FHandle != nullptr; }
    const std::string& Path() const { return FPath; }
    const std::string& Error() const { return FError; }
    bool Refused() const { return FRefused; }

    // The address of an entry, or nullptr when the library lacks it.
    void* Symbol(std::string_view Name) const;
    template <class F> F Entry(std::string_view Name) const { return reinterpret_cast<F>(Symbol(Name)); }

    // Unloads the library (nothing when none is loaded).
    void Free();

private:
    friend KvLibrary KvOpenLibraryPath(const std::string& Path);
    void* FHandle = nullptr;
    std::string FPath;
    std::string FError;
    bool FRefused = false;
};

// Loads the library at Path (every symbol bound at once, kept local to it),
// judged for the service of the base folder above the folder that holds it
// (its Res/ or bin/).
KvLibrary KvOpenLibraryPath(const std::string& Path);

// Loads one of our own libraries from the base folder Base: Res/lib<Name>.so.
// Throws KvUntrustedFile where the library is refused.
KvLibrary KvOpenLibrary(std::string_view Base, std::string_view Name);

// The folder of the executable or shared library holding Address (a
// function of the caller's own module); empty when it cannot be told.
std::string KvModuleFolder(const void* Address);

// Keeps the shared library holding Address (a function of the caller's own
// module) loaded until the process ends, whoever unloads it: for a thread
// that is left running its code, stuck in a call that only the process's
// end ends.
void KvKeepModuleLoaded(const void* Address);
