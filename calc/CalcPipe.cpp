#include "calc/CalcPipe.h"

#include <algorithm>
#include <filesystem>

#include "platform/KvError.h"
#include "platform/KvPrivateFiles.h"

std::string KvOfficePipeFolder(std::string_view PrivateFolder) { return std::string(PrivateFolder) + "/tmp"; }

std::string KvOfficePipeSocket(std::string_view PrivateFolder, std::string_view Name) {
    return KvOfficePipeFolder(PrivateFolder) + "/OSL_PIPE_0_" + std::string(Name);
}

std::vector<std::string> KvOfficeInstallation(const std::string& Office) {
    namespace fs = std::filesystem;
    std::error_code Error;
    const fs::path Root = fs::canonical(Office, Error).parent_path().parent_path();
    if (Error || Root.empty() || Root == Root.root_path())
        return {};
    const auto Below = [](const fs::path& Path, const fs::path& Folder) {
        const auto [End, Rest] = std::mismatch(Folder.begin(), Folder.end(), Path.begin(), Path.end());
        return End == Folder.end();
    };
    std::vector<fs::path> Outside;
    for (auto It =
             fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, Error);
         !Error && It != fs::recursive_directory_iterator(); It.increment(Error)) {
        if (!It->is_symlink(Error))
            continue;
        // A link that leads nowhere shares nothing.
        std::error_code Dangling;
        const fs::path Target = fs::canonical(It->path(), Dangling);
        if (!Dangling && !Below(Target, Root))
            Outside.push_back(Target);
    }
    std::sort(Outside.begin(), Outside.end());
    std::vector<std::string> Folders = {Root.string()};
    for (const fs::path& Target : Outside)
        if (!Below(Target, Folders.back()))
            Folders.push_back(Target.string());
    return Folders;
}

std::vector<std::string> KvConfinedOfficeCommand(const std::string& Unshare, const std::string& PrivateFolder,
                                                 const std::vector<std::string>& ReadOnly,
                                                 const std::string& Office,
                                                 const std::vector<std::string>& OfficeArgs, int Lifeline) {
    // The paths reach the shell as its arguments, never as script text. A
    // shell of the group waits on the lifeline first and, when it ends,
    // kills the group (the shell, the office and what the office started):
    // the office runs as the shell's child, which no signal of the program's
    // end would reach. "/" is made read-only where it is; every other path
    // gets a mount of its own first (a read-only /tmp carries the mounts
    // below it, so a base folder there stays where it is). The private
    // folder is mounted on itself to be written all the same. Exit code 81
    // asks for a restart.
    static const char* Script =
        "p=$1 l=$2 n=$3\n"
        "shift 3\n"
        "if [ \"$l\" -ge 0 ]; then { read -r _ <&\"$l\"; kill -s KILL 0; } & fi\n"
        "while [ \"$n\" -gt 0 ]; do\n"
        "  d=$1 n=$((n - 1))\n"
        "  shift\n"
        "  if [ \"$d\" = / ]; then mount -o remount,bind,ro /\n"
        "  elif [ -e \"$d\" ]; then mount --rbind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\"\n"
        "  fi || { echo \"$d cannot be made read-only for the office\" >&2; exit 125; }\n"
        "done\n"
        "mount --bind \"$p\" \"$p\" && mount -o remount,bind,rw \"$p\" && cd \"$p/tmp\" ||\n"
        "  { echo \"$p cannot be made the office's own\" >&2; exit 125; }\n"
        "n=0\n"
        "while :; do\n"
        "  \"$@\"\n"
        "  rc=$?\n"
        "  n=$((n + 1))\n"
        "  [ \"$rc\" -eq 81 ] && [ \"$n\" -lt 3 ] || exit \"$rc\"\n"
        "done\n";
    // The office's mounts follow the system's (slave propagation): a file
    // system an administrator mounts is there for the office, and one the
    // administrator unmounts goes for it too, where a private copy of the
    // mount table held every file system mounted when the office started.
    // Nothing mounted here reaches the system.
    std::vector<std::string> Command = {Unshare,
                                        "--user",
                                        "--map-root-user",
                                        "--mount",
                                        "--propagation",
                                        "slave",
                                        "/bin/sh",
                                        "-c",
                                        Script,
                                        "sh",
                                        PrivateFolder,
                                        std::to_string(Lifeline < 0 ? -1 : Lifeline),
                                        std::to_string(ReadOnly.size())};
    Command.insert(Command.end(), ReadOnly.begin(), ReadOnly.end());
    Command.push_back(Office);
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
