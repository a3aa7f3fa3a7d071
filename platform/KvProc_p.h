#pragma once
// What the modules of platform/ that look at processes through /proc, or
// walk folders, share.

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KvFile.h"
#include "platform/KvIgnore.h"

struct KvDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};
// An open folder, closed with its owner; null when it cannot be opened.
using KvDirHandle = std::unique_ptr<DIR, KvDirCloser>;

// A file of /proc (a process's cmdline, environ, stat); empty when the
// process it tells of has gone meanwhile (its read fails with ESRCH).
inline std::string KvReadProcFile(const std::string& Path) {
    std::optional<std::string> Text;
    KvIgnoreFailure("a process that ended meanwhile has nothing to tell", [&] { Text = KvReadFile(Path); });
    return Text.value_or(std::string());
}

// Entry is one of the NUL-separated entries of Text (a cmdline, an environ).
inline bool KvHasNulEntry(std::string_view Text, std::string_view Entry) {
    while (!Text.empty()) {
        const size_t End = Text.find('\0');
        if (Text.substr(0, End) == Entry)
            return true;
        if (End == std::string_view::npos)
            break;
        Text.remove_prefix(End + 1);
    }
    return false;
}
