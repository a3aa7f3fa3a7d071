#include "settings/TextPaths.h"

#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiUnicode.h"

namespace {

bool IsAscii(std::string_view Text) {
    for (const char C : Text)
        if (static_cast<unsigned char>(C) >= 0x80)
            return false;
    return true;
}

// The text is read as Windows-1252 and holds a character beyond ASCII:
// its names are converted, and an earlier version named them by its bytes.
bool ReadsAsAnsi(std::string_view Text) { return !IsAscii(Text) && !KvHostTextIsUtf8(Text); }

std::string AnsiToUtf8(std::string_view Text) { return KvUtf16ToUtf8(KvAnsiToUtf16(Text)); }

// The name Level of a Windows-1252 text in the folder whose path, with its
// final "/", is Prefix (empty: the current folder): UTF-8, or its own bytes
// where only those name an entry there.
std::string AnsiLevelIn(std::string_view Prefix, std::string_view Level, std::string_view Suffix = {}) {
    std::string Utf8 = AnsiToUtf8(Level);
    const auto Exists = [&](std::string_view Name) {
        std::string Path(Prefix);
        Path += Name;
        Path += Suffix;
        return KvEntryKindOf(Path) != KvEntryKind::None;
    };
    if (!Exists(Utf8) && Exists(Level))
        return std::string(Level);
    return Utf8;
}

// Prefix followed by the levels of Text, "/" between them as Text has them,
// each named as it is named in the level before it. Each level is read by
// itself: a path may join a folder's own bytes (a base folder given in
// UTF-8, a level an earlier version made) and the levels of a text.
std::string AppendLevels(std::string Prefix, std::string_view Text) {
    if (IsAscii(Text))
        return Prefix + std::string(Text);
    size_t Start = 0;
    for (;;) {
        const size_t Slash = Text.find('/', Start);
        const size_t End = Slash == std::string_view::npos ? Text.size() : Slash;
        const std::string_view Level = Text.substr(Start, End - Start);
        Prefix += ReadsAsAnsi(Level) ? AnsiLevelIn(Prefix, Level) : std::string(Level);
        if (Slash == std::string_view::npos)
            return Prefix;
        Prefix += '/';
        Start = Slash + 1;
    }
}

// Text with each of its levels ("/" between them) converted by Convert.
std::string EachLevel(std::string_view Text, std::string (*Convert)(std::string_view)) {
    if (IsAscii(Text))
        return std::string(Text);
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 2);
    size_t Start = 0;
    for (;;) {
        const size_t Slash = Text.find('/', Start);
        const size_t End = Slash == std::string_view::npos ? Text.size() : Slash;
        Out += Convert(Text.substr(Start, End - Start));
        if (Slash == std::string_view::npos)
            return Out;
        Out += '/';
        Start = Slash + 1;
    }
}

// The path of a folder with its final "/", for a name to follow; empty for
// the current folder.
std::string FolderPrefix(std::string_view Folder) {
    if (Folder.empty())
        return {};
    std::string Prefix = KvWithoutFinalSeparator(Folder);
    if (Prefix != "/")
        Prefix += '/';
    return Prefix;
}

} // namespace

std::string KvFsName(std::string_view Text) { return EachLevel(Text, KvHostTextToUtf8); }

std::string KvTextOfFs(std::string_view Name) { return EachLevel(Name, KvHostTextOfUtf8); }

bool KvSameFsName(std::string_view A, std::string_view B) { return A == B || KvFsName(A) == KvFsName(B); }

std::string KvFsNameIn(std::string_view Folder, std::string_view Name) {
    if (!ReadsAsAnsi(Name))
        return std::string(Name);
    return AnsiLevelIn(FolderPrefix(Folder), Name);
}

std::string KvFsPathBelow(std::string_view Root, std::string_view Relative) {
    return AppendLevels(FolderPrefix(Root), Relative);
}

std::string KvFsPath(std::string_view Text) { return AppendLevels({}, Text); }

std::optional<std::string> KvJoinTextName(std::string_view Root, std::string_view Name, std::string_view Suffix) {
    if (Root.empty() || !KvIsBareName(Name))
        return std::nullopt;
    if (!ReadsAsAnsi(Name))
        return KvJoinName(Root, Name, Suffix);
    return KvJoinName(Root, AnsiLevelIn(FolderPrefix(Root), Name, Suffix), Suffix);
}

std::optional<std::string> KvJoinTextPath(std::string_view Root, std::string_view Relative) {
    const std::string Levels = KvWithSlashes(Relative);
    if (!KvJoinPath(Root, Levels))
        return std::nullopt;
    return KvFsPathBelow(Root, Levels);
}
