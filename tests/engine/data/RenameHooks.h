#pragma once
// The C library's renames for a test preload library (LD_PRELOAD): each
// passes its target and the real call to the library's own
//
//   template <typename TCall> int NamingHook(const char* Target, TCall Real);
//
// which calls Real() (or not) and returns what the rename returns. Every
// rename of the engine goes through rename(), renameat() or renameat2().
// Included by one source of the library, which defines NamingHook.

#include <dlfcn.h>

namespace kvtest {

template <typename TFunction> TFunction Next(const char* Name) {
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, Name));
}

} // namespace kvtest

template <typename TCall> int NamingHook(const char* Target, TCall Real);

extern "C" int rename(const char* From, const char* To) {
    static const auto Real = kvtest::Next<int (*)(const char*, const char*)>("rename");
    return NamingHook(To, [&] { return Real(From, To); });
}

extern "C" int renameat(int FromDir, const char* From, int ToDir, const char* To) {
    static const auto Real = kvtest::Next<int (*)(int, const char*, int, const char*)>("renameat");
    return NamingHook(To, [&] { return Real(FromDir, From, ToDir, To); });
}

extern "C" int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    static const auto Real = kvtest::Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return NamingHook(To, [&] { return Real(FromDir, From, ToDir, To, Flags); });
}
