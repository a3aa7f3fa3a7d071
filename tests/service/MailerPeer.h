#pragma once
// korvel-mailer as the tests run it: in the foreground on a base folder of
// their own, its LPD listener on a free port, and korvel-tool monitor as a
// monitor that prints what the service answers.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "settings/PinFile.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestSupport.h"

// The limit of a wait for the service in a Qt event loop; every wait ends as
// soon as what it waits for is there.
inline constexpr int MailerWaitMs = KvWaitLimitMs;

// A korvel-mailer in the foreground; its standard error (the event log) in a file.
class TMailer : public KvChildProcess {
public:
    TMailer(const std::string& Base, const std::string& ErrPath)
        : KvChildProcess(KvStageProgram("korvel-mailer"), {"--foreground", "--base", Base}, ErrPath, 2),
          FBase(Base) {}
    // The service run by the command Within (a program's path and its
    // arguments, the service's command line after them).
    TMailer(const std::vector<std::string>& Within, const std::string& Base, const std::string& ErrPath)
        : KvChildProcess(Within.front(), Wrapped(Within, Base), ErrPath, 2), FBase(Base) {}
    std::string Log() const { return Output(); }
    // Waits until the log holds Text; false when the mailer ended first.
    bool WaitFor(const std::string& Text) const { return WaitForOutput(Text); }
    // Waits until the service's control socket is there; false when the
    // mailer ended first.
    bool WaitForControlSocket() const { return KvWaitForFile(FBase.ControlSocket(), this); }

private:
    static std::vector<std::string> Wrapped(const std::vector<std::string>& Within, const std::string& Base) {
        std::vector<std::string> All(Within.begin() + 1, Within.end());
        All.insert(All.end(), {KvStageProgram("korvel-mailer"), "--foreground", "--base", Base});
        return All;
    }

    KvBaseFolder FBase;
};

// A command that runs a program in a network namespace of its own (where
// no one else listens on any port), for a service whose settings name a
// fixed port: as root, or as the root of a user namespace of its own.
inline std::vector<std::string> KvInOwnNetwork() {
    if (::geteuid() == 0)
        return {"/usr/bin/unshare", "--net"};
    return {"/usr/bin/unshare", "--user", "--map-root-user", "--net"};
}

// A free LPD port: below 9000, so the listener speaks LPD.
inline int FreeLpdPort() { return KvFreePort(2000, 8999); }

// The delivered settings with the LPD listener on Port.
inline void WriteSettings(const KvTempDir& Dir, int Port) {
    const KvBaseFolder Base(Dir.Path("base"));
    std::filesystem::create_directories(Base.Root());
    std::ofstream(Base.SettingsFile(), std::ios::binary) << KvReadAll(KvStagedBase().DeliveredSettingsFile());
    TPinFile File(Base.SettingsFile());
    File.WriteInteger("LPD", "PORT", Port);
    File.UpdateFile();
}

// korvel-tool monitor --raw; keep-alives, which come every 30 seconds whatever
// is asked, are left out of the output.
inline KvRunResult Monitor(const std::string& Base, const std::string& Command,
                           const std::string& Argument = {}) {
    std::vector<std::string> Args = {"monitor", "--raw", Base, Command};
    if (!Argument.empty())
        Args.push_back(Argument);
    KvRunResult R = KvRunTool(Args);
    for (size_t At; (At = R.Out.find("keepalive\n")) != std::string::npos;)
        R.Out.erase(At, 10);
    return R;
}

// The key of an installation that has its own (Res/Crypt.key).
inline constexpr const char* InstallationKey =
    "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba";

// Gives the base folder Base a resources folder of its own: the staged
// resources linked in one by one, beside the installation key.
inline void WriteKeyedResources(const std::string& Base) {
    const KvBaseFolder Folder(Base);
    KvLinkEachStagedResource(Folder);
    KvWriteFile(Folder.Resources().CryptKeyFile(), std::string(InstallationKey) + "\n");
}
