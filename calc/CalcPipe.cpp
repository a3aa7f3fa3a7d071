#include "calc/CalcPipe.h"

#include <filesystem>

#include "platform/KvError.h"
#include "platform/KvPrivateFiles.h"

std::string KvOfficePipeFolder(std::string_view PrivateFolder) { return std::string(PrivateFolder) + "/tmp"; }

std::string KvOfficePipeSocket(std::string_view PrivateFolder, std::string_view Name) {
    return KvOfficePipeFolder(PrivateFolder) + "/OSL_PIPE_0_" + std::string(Name);
}

std::vector<std::string> KvConfinedOfficeCommand(const std::string& Unshare, const std::string& PrivateFolder,
                                                 const std::string& Office,
                                                 const std::vector<std::string>& OfficeArgs) {
    // The paths reach the shell as its arguments, never as script text. A
    // read-only /tmp carries the mounts below it (a base folder there stays
    // where it is); the private folder is mounted on itself to be written
    // all the same. Exit code 81 asks for a restart.
    static const char* Script =
        "for d in /tmp /var/tmp; do\n"
        "  [ -d \"$d\" ] || continue\n"
        "  mount --rbind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" || exit 125\n"
        "done\n"
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,rw \"$1\" && cd \"$1/tmp\" || exit 125\n"
        "shift\n"
        "n=0\n"
        "while :; do\n"
        "  \"$@\"\n"
        "  rc=$?\n"
        "  n=$((n + 1))\n"
        "  [ \"$rc\" -eq 81 ] && [ \"$n\" -lt 3 ] || exit \"$rc\"\n"
        "done\n";
    std::vector<std::string> Command = {Unshare, "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                        Script,  "sh",     PrivateFolder,     Office};
    Command.insert(Command.end(), OfficeArgs.begin(), OfficeArgs.end());
    // Neither /tmp nor /var/tmp can be written: the sockets go where this
    // names. A socket's path has room for 107 bytes, the longest name the
    // office gives ("OSL_PIPE_0_SingleOfficeIPC_" and 32 digits) 59 of them:
    // beyond, the office's current folder names the same (as it does for
    // a path holding what the office's settings take for a macro).
    const std::string Folder = KvOfficePipeFolder(PrivateFolder);
    const bool Plain = Folder.size() + 1 + 59 < 108 && Folder.find_first_of("$\\") == std::string::npos;
    Command.push_back("-env:OSL_SOCKET_PATH=" + (Plain ? Folder : std::string(".")));
    return Command;
}

bool KvCheckOfficePipe(const std::string& Socket, int OfficeGroup) {
    const auto Refuse = [&](const std::string& Reason) {
        throw KvError(ErrGeneral, "The connection to LibreOffice (soffice) was refused: the pipe " + Socket +
                                      " " + Reason + ".");
    };
    // In a folder everyone writes, a file stays its owner's only when the
    // folder is sticky; then no one else can put another socket in its place
    // between this check and the connection.
    if (KvOthersMayReplaceIn(std::filesystem::path(Socket).parent_path()))
        Refuse("lies in a folder where others may replace it");
    const KvEntry Entry = KvEntryOf(Socket);
    if (Entry.Kind != KvEntry::TKind::Socket)
        Refuse("is no socket");
    if (!Entry.Mine)
        Refuse("belongs to another account");
    // The process listening on it must be the office started here.
    const KvSocketListener Listener = KvListenerOf(Socket);
    switch (Listener.State) {
    case KvSocketListener::TState::CannotAsk:
        Refuse("cannot be tried: " + KvErrnoText(Listener.Errno));
        break;
    // The office makes the socket's file when it binds it and listens only
    // a moment later: until then the connection is refused and it is asked
    // again, not taken for another program's socket.
    case KvSocketListener::TState::NotListening: return false;
    case KvSocketListener::TState::NoAnswer: Refuse("does not answer"); break;
    case KvSocketListener::TState::Listening: break;
    }
    if (!Listener.Mine || OfficeGroup <= 0 || Listener.ProcessGroup != OfficeGroup)
        Refuse("is held by a process that is not the office started for this base folder");
    return true;
}
