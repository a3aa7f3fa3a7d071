#include "platform/KvXattr.h"

#include <sys/xattr.h>

#include <cerrno>

namespace {

constexpr std::string_view UserPrefix = "user.";

// Names of Path's attributes as the kernel lists them, NUL-separated.
std::string ListNames(const std::string& Path) {
    for (int Try = 0; Try < 4; ++Try) {
        const ssize_t Size = ::listxattr(Path.c_str(), nullptr, 0);
        if (Size <= 0)
            return {};
        std::string Names(static_cast<size_t>(Size), '\0');
        const ssize_t Got = ::listxattr(Path.c_str(), Names.data(), Names.size());
        if (Got >= 0) {
            Names.resize(static_cast<size_t>(Got));
            return Names;
        }
        // ERANGE: an attribute was added between the two calls.
        if (errno != ERANGE)
            return {};
    }
    return {};
}

} // namespace

KvSysResult KvSetUserAttribute(const std::string& Path, std::string_view Name, std::string_view Value) {
    const std::string Key(Name);
    if (Key.compare(0, UserPrefix.size(), UserPrefix) != 0)
        return KvSysResult::Failed(EINVAL);
    if (::lsetxattr(Path.c_str(), Key.c_str(), Value.data(), Value.size(), 0) != 0)
        return KvSysResult::Failed(errno);
    return {};
}

KvSysResult KvRemoveUserAttribute(const std::string& Path, std::string_view Name) {
    const std::string Key(Name);
    if (Key.compare(0, UserPrefix.size(), UserPrefix) != 0)
        return KvSysResult::Failed(EINVAL);
    if (::lremovexattr(Path.c_str(), Key.c_str()) != 0)
        return KvSysResult::Failed(errno);
    return {};
}

std::optional<std::string> KvGetUserAttribute(const std::string& Path, std::string_view Name) {
    const std::string Key(Name);
    for (int Try = 0; Try < 4; ++Try) {
        const ssize_t Size = ::getxattr(Path.c_str(), Key.c_str(), nullptr, 0);
        if (Size < 0)
            return std::nullopt;
        std::string Value(static_cast<size_t>(Size), '\0');
        const ssize_t Got = ::getxattr(Path.c_str(), Key.c_str(), Value.data(), Value.size());
        if (Got >= 0) {
            Value.resize(static_cast<size_t>(Got));
            return Value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> KvUserAttributes(const std::string& Path) {
    std::vector<std::pair<std::string, std::string>> Out;
    const std::string Names = ListNames(Path);
    for (size_t Start = 0; Start < Names.size();) {
        size_t End = Names.find('\0', Start);
        if (End == std::string::npos)
            End = Names.size();
        const std::string Name = Names.substr(Start, End - Start);
        Start = End + 1;
        if (Name.compare(0, UserPrefix.size(), UserPrefix) != 0)
            continue;
        if (auto Value = KvGetUserAttribute(Path, Name))
            Out.emplace_back(Name, std::move(*Value));
    }
    return Out;
}

void KvCopyUserAttributes(const std::string& Source, const std::string& Target) {
    for (const auto& [Name, Value] : KvUserAttributes(Source))
        static_cast<void>(KvSetUserAttribute(Target, Name, Value));
}
