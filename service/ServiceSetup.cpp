#include "service/ServiceSetup.h"

#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/EngineTypes.h"
#include "platform/KvAccounts.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "settings/Installation.h"

namespace fs = std::filesystem;

namespace {

bool SystemdRuns() { return KvFolderExists("/run/systemd/system"); }

// Runs a systemctl command; throws with the command and its status when it fails.
void RunSystemctl(const std::vector<std::string>& Argv) {
    const int Status = KvRunProgram(Argv);
    if (Status != 0)
        throw KvError(ErrGeneral, fmt::format("{} failed (exit status {})", fmt::join(Argv, " "), Status));
}

} // namespace

void PrepareBaseFolder(const std::string& Base, const std::string& Install) {
    std::error_code Ec;
    fs::create_directories(Base, Ec);
    if (fs::equivalent(Base, Install, Ec))
        return;
    const KvBaseFolder Target(Base), Installed(Install);
    // The resources and the administrator's guide (Help/, which the desktop
    // programs' Help opens) are the installation's.
    const std::pair<std::string, std::string> Shared[] = {{Installed.Res(), Target.Res()},
                                                          {Installed.Help(), Target.Help()}};
    for (const auto& [From, To] : Shared)
        if (!fs::exists(To, Ec) && fs::is_directory(From, Ec))
            fs::create_directory_symlink(From, To, Ec);
    // The copy is the base folder's, group-shared like every file the
    // programs write there, whatever the installation's own mode.
    if (!fs::exists(Target.SettingsFile(), Ec) && !fs::exists(Target.DeliveredSettingsFile(), Ec)) {
        KvIgnoreFailure("the settings' own check says what is missing", [&] {
            if (const auto Delivered = KvReadFile(Installed.DeliveredSettingsFile()))
                KvWriteFile(Target.DeliveredSettingsFile(), *Delivered);
        });
    }
}

std::string ServiceUnitText(const TServiceSetup& Setup) {
    return fmt::format("[Unit]\n"
                       "Description={0}\n"
                       "After=network-online.target\n"
                       "Wants=network-online.target\n"
                       "\n"
                       "[Service]\n"
                       "Type=notify\n"
                       "NotifyAccess=main\n"
                       "User={1}\n"
                       "Group={1}\n"
                       "UMask=0007\n"
                       "ExecStart={2} --base {3}\n"
                       // systemctl reload: the settings read again, as Linux
                       // daemons read theirs on SIGHUP.
                       "ExecReload=/bin/kill -HUP $MAINPID\n"
                       "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
                       "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
                       "NoNewPrivileges=yes\n"
                       // The office's pipes are sockets in /tmp: a /tmp of the
                       // service's own keeps every other account from them.
                       "PrivateTmp=yes\n"
                       // Each LPD connection holds its socket and up to three job
                       // files; the listener's cap keeps well below this.
                       "LimitNOFILE=16384\n"
                       "TimeoutStopSec=15min\n"
                       // A service that ended on an error (or was killed) comes
                       // back by itself; a clean stop stays stopped.
                       "Restart=on-failure\n"
                       "RestartSec=10s\n"
                       "\n"
                       "[Install]\n"
                       "WantedBy=multi-user.target\n",
                       ServiceDescription, Setup.Account, Setup.Program, Setup.Base);
}

void GiveInstallationKey(const KvBaseFolder& Installed, const TServiceSetup& Setup, const TSetupReport& Say) {
    const std::string Key = Installed.Resources().CryptKeyFile();
    if (KvFileExists(Key)) {
        Say("kept the installation key " + Key);
        return;
    }
    const std::string Settings = KvBaseFolder(Setup.Base).SettingsFile();
    if (KvFileExists(Settings)) {
        Say(fmt::format("made no installation key: {} may hold passwords scrambled without one; make {} "
                        "as the guide says and enter them again",
                        Settings, Key));
        return;
    }
    if (MakeInstallationKey(Installed.Resources(), Setup.Account))
        Say(fmt::format("made the installation key {} (mode 0640, group {})", Key, Setup.Account));
    else
        Say("kept the installation key " + Key);
}

void InstallService(const TServiceSetup& Setup, const TSetupReport& Say) {
    const KvBaseFolder Installed = KvBaseFolder::OfProgram(Setup.Program);
    for (const std::string& Needed : {Installed.EngineLibrary(), Installed.Res()})
        if (!fs::exists(Needed))
            throw KvError(ErrGeneral, TextCannotFindFile + Needed);
    const bool System = Setup.UnitFolder == SystemUnitFolder;
    // A unit in the system's folder is only of use where systemd runs it;
    // nothing is changed on a machine without it.
    if (System && !SystemdRuns())
        throw KvError(ErrGeneral, TextNoSystemd);
    if (System && !KvAccountExists(Setup.Account)) {
        if (!KvGroupExists(Setup.Account)) {
            if (KvRunProgram({"groupadd", "--system", Setup.Account}) != 0)
                throw KvError(ErrGeneral, "Cannot create the service group", Setup.Account);
            Say("created the group " + Setup.Account);
        }
        if (KvRunProgram({"useradd", "--system", "--gid", Setup.Account, "--no-create-home", "--home-dir",
                          Setup.Base, "--shell", "/usr/sbin/nologin", Setup.Account}) != 0)
            throw KvError(ErrGeneral, "Cannot create the service account", Setup.Account);
        Say("created the account " + Setup.Account);
    }
    KvCreateFolders(Setup.Base);
    if (System) {
        KvChangeOwner(Setup.Base, Setup.Account, Setup.Account);
        Say(fmt::format("gave the base folder {} to {}:{}", Setup.Base, Setup.Account, Setup.Account));
        GiveInstallationKey(Installed, Setup, Say);
    }
    KvCreateFolders(Setup.UnitFolder);
    const std::string Unit = Setup.UnitFolder + "/" + ServiceUnitName;
    KvWriteFile(Unit, ServiceUnitText(Setup));
    // A unit file is read by systemd and by anyone who asks what runs.
    fs::permissions(Unit, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    Say("wrote " + Unit);
    if (!System) {
        Say(fmt::format("{} is not the system's unit folder: the unit is not enabled", Setup.UnitFolder));
        return;
    }
    RunSystemctl({"systemctl", "daemon-reload"});
    RunSystemctl({"systemctl", "enable", ServiceUnitName});
    Say(fmt::format("enabled {}; start it with: systemctl start {}", ServiceUnitName, ServiceUnitName));
}

void UninstallService(const TServiceSetup& Setup, const TSetupReport& Say) {
    const bool System = Setup.UnitFolder == SystemUnitFolder;
    // A unit that is not enabled (or not known to systemd) is removed all the same.
    if (System && SystemdRuns() && KvRunProgram({"systemctl", "disable", ServiceUnitName}) == 0)
        Say("disabled " + std::string(ServiceUnitName));
    const std::string Unit = Setup.UnitFolder + "/" + ServiceUnitName;
    std::error_code Ec;
    if (fs::remove(Unit, Ec))
        Say("removed " + Unit);
    else
        Say("found no " + Unit);
    if (System && SystemdRuns())
        RunSystemctl({"systemctl", "daemon-reload"});
}
