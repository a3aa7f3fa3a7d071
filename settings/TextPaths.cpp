#include "settings/TextPaths.h"

#include <algorithm>

#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiUnicode.h"

namespace {

// The name of the level Level (a text, or a name of the file system) in
// the folder whose path, with its final "/", is Prefix (empty: the current
// folder): its UTF-8 form, or the Windows-1252 bytes an earlier version
// named it by, where only an entry of those is there.
std::string LevelIn(std::string_view Prefix, std::string_view Level, std::string_view Suffix = {}) {
    std::string Utf8 = KvHostTextToUtf8(Level);
    const std::string Older = KvHostTextOfUtf8(Utf8);
    if (Older == Utf8)
        return Utf8;
    const auto Exists = [&](std::string_view Name) {
        std::string Path(Prefix);
        Path += Name;
        Path += Suffix;
        return KvEntryKindOf(Path) != KvEntryKind::None;
    };
    if (!Exists(Utf8) && Exists(Older))
        return Older;
    return Utf8;
}

// Prefix followed by the levels of Text, "/" between them as Text has them,
// each named as it is named in the level before it.
std::string AppendLevels(std::string Prefix, std::string_view Text) {
    if (KvIsAscii(Text))
        return Prefix + std::string(Text);
    size_t Start = 0;
    for (;;) {
        const size_t Slash = Text.find('/', Start);
        const size_t End = Slash == std::string_view::npos ? Text.size() : Slash;
        const std::string_view Level = Text.substr(Start, End - Start);
        Prefix += KvIsAscii(Level) ? std::string(Level) : LevelIn(Prefix, Level);
        if (Slash == std::string_view::npos)
            return Prefix;
        Prefix += '/';
        Start = Slash + 1;
    }
}

// Text with each of its levels ("/" between them) converted by Convert.
std::string EachLevel(std::string_view Text, std::string (*Convert)(std::string_view)) {
    if (KvIsAscii(Text))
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
    return KvIsAscii(Name) ? std::string(Name) : LevelIn(FolderPrefix(Folder), Name);
}

std::string KvFsPathBelow(std::string_view Root, std::string_view Relative) {
    return AppendLevels(FolderPrefix(Root), Relative);
}

std::string KvFsPath(std::string_view Text) { return AppendLevels({}, Text); }

std::optional<std::string> KvJoinTextName(std::string_view Root, std::string_view Name,
                                          std::string_view Suffix) {
    if (Root.empty() || !KvIsBareName(Name))
        return std::nullopt;
    if (KvIsAscii(Name))
        return KvJoinName(Root, Name, Suffix);
    return KvJoinName(Root, LevelIn(FolderPrefix(Root), Name, Suffix), Suffix);
}

std::optional<std::string> KvJoinTextPath(std::string_view Root, std::string_view Relative) {
    const std::string Levels = KvWithSlashes(Relative);
    if (!KvJoinPath(Root, Levels))
        return std::nullopt;
    return KvFsPathBelow(Root, Levels);
}

std::optional<std::string> KvFsPrefixOf(std::string_view Path, std::string_view Root) {
    const std::string Form = KvFsName(Path);
    const std::string RootForm = KvFsName(KvWithoutFinalSeparator(Root));
    if (RootForm == "/")
        return Form.starts_with('/') ? std::optional<std::string>("/") : std::nullopt;
    if (Form == RootForm)
        return std::string(Path);
    if (!KvIsBelow(Form, RootForm))
        return std::nullopt;
    // Each level keeps its place between the separators in either form.
    const size_t Levels = static_cast<size_t>(std::count(RootForm.begin(), RootForm.end(), '/'));
    size_t At = 0;
    for (size_t Seen = 0; Seen <= Levels; ++At)
        if (Path[At] == '/')
            ++Seen;
    return std::string(Path.substr(0, At - 1));
}
