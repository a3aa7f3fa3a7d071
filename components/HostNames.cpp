/*
 * Names the computer that holds a path by reading a Linux mount table. MachineOfPath resolves the
 * path, reads /proc/self/mountinfo and hands both, with this computer's name, to MachineOfPathIn.
 * MachineOfPathIn splits each table line with Fields and decodes the mount point and source with
 * Unescape. It keeps the longest mount point that Below says covers the path, then asks ServerOf
 * for the server named in that mount's source. An empty server, or no covering mount, gives the
 * local name.
 */
#include "components/HostNames.h"

#include <filesystem>
#include <vector>

#include "platform/KvAccounts.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"

namespace {

// Fields of a mountinfo line are separated by blanks; blanks and other
// bytes inside a field are written as a backslash and three octal digits.
bool IsOctal(char C) { return C >= '0' && C <= '7'; }

// Copies Field, turning each backslash followed by three octal digits into one byte. For example,
// "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A backslash without three octal digits after it is
// copied as it is.
std::string Unescape(std::string_view Field) {
    std::string Out;
    for (size_t I = 0; I < Field.size(); ++I) {
        const bool Octal = Field[I] == '\\' && I + 3 < Field.size() && IsOctal(Field[I + 1]) &&
                           IsOctal(Field[I + 2]) && IsOctal(Field[I + 3]);
        if (!Octal) {
            Out += Field[I];
            continue;
        }
        Out += static_cast<char>((Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 + (Field[I + 3] - '0'));
        // Together with the loop's own step, this moves past the backslash and all three digits.
        I += 3;
    }
    return Out;
}

// Splits only on single blanks. The npos returned by find is clamped to the line's end, and runs
// of blanks add no empty fields.
std::vector<std::string_view> Fields(std::string_view Line) {
    std::vector<std::string_view> Out;
    size_t At = 0;
    while (At < Line.size()) {
        const size_t End = std::min(Line.find(' ', At), Line.size());
        if (End > At)
            Out.push_back(Line.substr(At, End - At));
        At = End + 1;
    }
    return Out;
}

// True when Path is the mount point itself or continues it with a slash: "/mnt/a/b" lies below
// "/mnt/a", but "/mnt/ab" does not. The root covers every absolute path.
bool Below(std::string_view Path, std::string_view MountPoint) {
    if (MountPoint == "/")
        return !Path.empty() && Path.front() == '/';
    return Path.substr(0, MountPoint.size()) == MountPoint &&
           (Path.size() == MountPoint.size() || Path[MountPoint.size()] == '/');
}

// The server named by a mount's source: "srv1:/export" or "[fe80::1]:/export"
// for NFS, "//srv2/share" for CIFS.
std::string ServerOf(std::string_view Type, std::string_view Source) {
    // For "[fe80::1]:/export" the result is the text between the brackets; for "srv1:/export" it
    // is the text before the first colon. With no closing bracket, or no colon, the result is
    // empty and the caller falls back to the local name.
    if (Type == "nfs" || Type == "nfs4") {
        if (!Source.empty() && Source.front() == '[') {
            const size_t Close = Source.find(']');
            return Close == std::string_view::npos ? std::string() : std::string(Source.substr(1, Close - 1));
        }
        const size_t Colon = Source.find(':');
        return Colon == std::string_view::npos ? std::string() : std::string(KvTrim(Source.substr(0, Colon)));
    }
    // For "//srv2/share" the result is "srv2". A source with no further slash yields all of what
    // follows the leading slashes. Any other filesystem type names no server, so its paths count
    // as local.
    if (Type == "cifs" || Type == "smb3" || Type == "smbfs") {
        std::string_view Rest = Source;
        if (Rest.substr(0, 2) == "//")
            Rest.remove_prefix(2);
        return std::string(KvTrim(Rest.substr(0, Rest.find('/'))));
    }
    return {};
}

} // namespace

std::string MachineOfPathIn(std::string_view Path, std::string_view MountInfo, std::string_view LocalHost) {
    size_t Longest = 0;
    std::string Server;
    bool Found = false;
    while (!MountInfo.empty()) {
        const size_t End = std::min(MountInfo.find('\n'), MountInfo.size());
        const std::vector<std::string_view> F = Fields(MountInfo.substr(0, End));
        MountInfo.remove_prefix(std::min(End + 1, MountInfo.size()));
        // id parent dev root mountpoint options [optional...] - type source super
        size_t Dash = 6;
        while (Dash < F.size() && F[Dash] != "-")
            ++Dash;
        // If no dash is found, Dash equals the field count, so the line is skipped, as is a line
        // without both a type and a source after the dash.
        if (F.size() < 5 || Dash + 2 >= F.size())
            continue;
        const std::string MountPoint = Unescape(F[4]);
        // A later mount on the same place hides the earlier one.
        if (!Below(Path, MountPoint) || MountPoint.size() < Longest)
            continue;
        Longest = MountPoint.size();
        // A local mount nested under a network mount yields an empty server, so paths below it are
        // named as this computer.
        Server = ServerOf(F[Dash + 1], Unescape(F[Dash + 2]));
        Found = true;
    }
    return Found && !Server.empty() ? Server : std::string(LocalHost);
}

std::string MachineOfPath(std::string_view Path) {
    std::error_code Ec;
    // weakly_canonical resolves links and dots in the part that exists, so the prefix test sees
    // the real mounted path. On failure, the path is used as given.
    const std::filesystem::path Full = std::filesystem::weakly_canonical(std::string(Path), Ec);
    std::string MountInfo;
    KvIgnoreAnyFailure("without the mount table every path is this machine's",
                       [&] { MountInfo = KvReadFile("/proc/self/mountinfo").value_or(""); });
    return MachineOfPathIn(Ec ? std::string(Path) : Full.string(), MountInfo, ComputerNameText());
}

std::string ComputerNameText() { return KvHostName(); }

std::string UserNameText() { return KvCurrentUserName(); }
