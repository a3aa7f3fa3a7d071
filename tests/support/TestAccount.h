#pragma once
// A throw-away account for a test that runs as root: made with useradd
// (with a group of its own name, as Debian makes one for each account, and
// the supplementary groups Groups names), removed with its group again at
// the end. Under another account nothing is made, and Made() says so.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

class TTestAccount {
public:
    TTestAccount(const std::string& Name, const std::string& Groups) : FName(Name) {
        std::vector<std::string> Args = {"--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group"};
        if (!Groups.empty())
            Args.insert(Args.end(), {"-G", Groups});
        Args.push_back(Name);
        FMade = ::geteuid() == 0 && KvRun("useradd", Args).Status == 0;
    }
    ~TTestAccount() {
        if (!FMade)
            return;
        KvRun("userdel", {FName});
        // userdel keeps a group that another test account still lists.
        if (::getgrnam(FName.c_str()))
            KvRun("groupdel", {FName});
    }
    TTestAccount(const TTestAccount&) = delete;
    TTestAccount& operator=(const TTestAccount&) = delete;

    bool Made() const { return FMade; }
    const std::string& Name() const { return FName; }
    unsigned Uid() const {
        const passwd* Entry = ::getpwnam(FName.c_str());
        return Entry ? Entry->pw_uid : 0;
    }
    // Its own group, of its name.
    unsigned Gid() const {
        const passwd* Entry = ::getpwnam(FName.c_str());
        return Entry ? Entry->pw_gid : 0;
    }
    // The arguments of setpriv that run a program as this account.
    std::vector<std::string> AsAccount() const {
        return {"--reuid=" + FName, "--regid=" + FName, "--init-groups"};
    }
    // korvel-tool run as this account.
    KvRunResult Tool(const std::vector<std::string>& ToolArgs) const {
        std::vector<std::string> Args = AsAccount();
        Args.push_back(KvStageProgram("korvel-tool"));
        Args.insert(Args.end(), ToolArgs.begin(), ToolArgs.end());
        return KvRun("setpriv", Args);
    }
    // korvel-tool monitor run as this account.
    KvRunResult Monitor(const std::string& Base, const std::string& Command) const {
        return Tool({"monitor", "--raw", Base, Command});
    }

private:
    std::string FName;
    bool FMade = false;
};
