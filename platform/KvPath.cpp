/*
 * Splits and joins path text without touching the file system. The split functions share NameStart
 * and ExtensionStart, so a dot or a separator is judged the same way in each of them. The join
 * functions check every level with KvIsBareName, append it to the folder trimmed by JoinFolder,
 * and pass the result through CheckedBelow before returning it.
 */
#include "platform/KvPath.h"

namespace {

// Where the file name begins: after the last separator, or 0.
size_t NameStart(std::string_view Path, std::string_view Seps) {
    const size_t Sep = Path.find_last_of(Seps);
    return Sep == std::string_view::npos ? 0 : Sep + 1;
}

// Where the file name's extension begins, or npos.
size_t ExtensionStart(std::string_view Path, std::string_view Seps) {
    const size_t Dot = Path.rfind('.');
    // A dot before the name's start belongs to a folder: in "/a/b.c/d" the dot is at 4 and the
    // name starts at 7, so there is no extension.
    return Dot == std::string_view::npos || Dot < NameStart(Path, Seps) ? std::string_view::npos : Dot;
}

// Root without its final "/", and empty for the root folder itself, so
// that Folder + "/" + Name is the join.
std::string JoinFolder(std::string_view Root) {
    std::string Folder = KvWithoutFinalSeparator(Root);
    // Root "/" becomes empty, so joining "x" gives "/x" and not "//x".
    if (Folder == "/")
        Folder.clear();
    return Folder;
}

// The joined path lies below Folder, with no level of the part after it
// leading up again.
std::optional<std::string> CheckedBelow(std::string Joined, std::string_view Folder) {
    // Folder is empty when Root was "/": KvIsBelow("/x", "") holds because Path[0] is "/". The
    // ".." test looks only at the part after Folder.
    if (!KvIsBelow(Joined, Folder) || KvHasParentLevel(std::string_view(Joined).substr(Folder.size())))
        return std::nullopt;
    return Joined;
}

} // namespace

bool KvIsSeparator(char C) { return C == '/' || C == '\\'; }

std::string KvFolderOf(std::string_view Path, std::string_view Seps) {
    const size_t Sep = Path.find_last_of(Seps);
    if (Sep == std::string_view::npos)
        return ".";
    // A separator at index 0 keeps that one character, so "/c.pdf" gives "/" and not an empty
    // folder.
    return std::string(Path.substr(0, Sep == 0 ? 1 : Sep));
}

std::string KvFileNameOf(std::string_view Path, std::string_view Seps) {
    return std::string(Path.substr(NameStart(Path, Seps)));
}

std::string KvExtensionOf(std::string_view Path, std::string_view Seps) {
    const size_t Dot = ExtensionStart(Path, Seps);
    return Dot == std::string_view::npos ? std::string() : std::string(Path.substr(Dot));
}

std::string KvStemOf(std::string_view Path, std::string_view Seps) {
    const std::string_view Name = Path.substr(NameStart(Path, Seps));
    const size_t Dot = Name.rfind('.');
    // Dot 0 is a leading dot, as in ".mku"; ".." needs its own test because its last dot is at 1.
    return std::string(Dot == std::string_view::npos || Dot == 0 || Name == ".." ? Name
                                                                                 : Name.substr(0, Dot));
}

std::string KvChangeExtension(std::string_view Path, std::string_view Ext, std::string_view Seps) {
    std::string Out(Path.substr(0, ExtensionStart(Path, Seps)));
    Out += Ext;
    return Out;
}

std::string KvWithoutFinalSeparator(std::string_view Path, std::string_view Seps) {
    // Size above 1 keeps a lone "/" as the root.
    while (Path.size() > 1 && Seps.find(Path.back()) != std::string_view::npos)
        Path.remove_suffix(1);
    return std::string(Path);
}

std::string KvWithFileName(std::string_view Path, std::string_view Name, std::string_view Seps) {
    std::string Out(Path.substr(0, NameStart(Path, Seps)));
    Out += Name;
    return Out;
}

bool KvIsBelow(std::string_view Path, std::string_view Folder) {
    // Size must exceed Folder.size() + 1, so the "/" after Folder is followed by at least one
    // character: "/k/" is not below "/k".
    return Path.size() > Folder.size() + 1 && Path.substr(0, Folder.size()) == Folder &&
           Path[Folder.size()] == '/';
}

bool KvIsBareName(std::string_view Name) {
    // The view of length 3 includes the NUL; a plain literal would end before it.
    return !Name.empty() && Name != "." &&
           Name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           Name.find("..") == std::string_view::npos;
}

bool KvHasParentLevel(std::string_view Path) {
    size_t Start = 0;
    // Start may equal Path.size(), so a final level is tested too: "a/.." checks "a" and then
    // ".."; Start past the end stops the loop.
    while (Start <= Path.size()) {
        size_t End = Start;
        while (End < Path.size() && !KvIsSeparator(Path[End]))
            ++End;
        if (Path.substr(Start, End - Start) == "..")
            return true;
        Start = End + 1;
    }
    return false;
}

std::optional<std::string> KvJoinName(std::string_view Root, std::string_view Name, std::string_view Suffix) {
    if (Root.empty() || !KvIsBareName(Name))
        return std::nullopt;
    const std::string Folder = JoinFolder(Root);
    std::string Joined = Folder + "/";
    Joined += Name;
    Joined += Suffix;
    return CheckedBelow(std::move(Joined), Folder);
}

std::optional<std::string> KvJoinPath(std::string_view Root, std::string_view Relative) {
    if (Root.empty() || Relative.empty())
        return std::nullopt;
    const std::string Folder = JoinFolder(Root);
    std::string Joined = Folder;
    size_t Start = 0;
    while (Start <= Relative.size()) {
        size_t End = Start;
        while (End < Relative.size() && !KvIsSeparator(Relative[End]))
            ++End;
        const std::string_view Level = Relative.substr(Start, End - Start);
        // Every level, empty ones included, must be a bare name. A leading separator, "a//b" or a
        // final separator yields an empty level and nullopt, while "\" splits levels, so
        // "sub\logo.gif" becomes "sub/logo.gif".
        if (!KvIsBareName(Level))
            return std::nullopt;
        Joined += '/';
        Joined += Level;
        Start = End + 1;
    }
    return CheckedBelow(std::move(Joined), Folder);
}

std::string KvBareName(std::string_view Name) {
    std::string Out(Name);
    for (char& C : Out) {
        if (KvIsSeparator(C) || C == '\0')
            C = '_';
    }
    // This test runs after the replacement, so only names that are exactly "." or ".." change
    // here; "..." stays as it is.
    if (Out == "." || Out == "..")
        Out.assign(1, '_');
    return Out;
}

std::string KvWithSlashes(std::string_view Path) {
    std::string Out(Path);
    for (char& C : Out)
        if (C == '\\')
            C = '/';
    return Out;
}
