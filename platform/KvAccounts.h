#pragma once
// Accounts and programs for installing a service: the service account and
// its group, ownership of its base folder, and running the system's tools
// (useradd, systemctl) without a shell.

#include <functional>
#include <string>
#include <vector>

#include "platform/KvError.h"

bool KvAccountExists(const std::string& User);
bool KvGroupExists(const std::string& Group);
// The account Uid is a member of the group Gid: its primary group, or one
// the group file lists it in. False for an account the system does not know.
bool KvAccountInGroup(unsigned Uid, unsigned Gid);
// Runs Argv[0] (looked up in PATH) with Argv, waits; the exit status, or -1
// when it could not be run.
int KvRunProgram(const std::vector<std::string>& Argv);
// Runs Argv[0] (looked up in PATH) with Argv, without a shell, and waits for
// its end. On success ExitCode is set (128 + the signal for a program a
// signal ended); a program that could not be started gives the errno
// (ENOENT: not found).
KvSysResult KvRunProgramWaiting(const std::vector<std::string>& Argv, int& ExitCode);
// How a program ended: its exit code, or the signal that ended it.
struct KvProgramEnd {
    bool Signalled = false;
    int Code = 0;
};
// Runs Argv[0] (looked up in PATH) with Argv, without a shell, in a session
// of its own (a command of a script: KvOrphans.h), and waits for its end, asking GoOn at least every 100
// ms meanwhile. When GoOn answers false the whole group is killed and
// reaped, and the result is ECANCELED; a program that could not be started
// gives the errno.
KvSysResult KvRunProgramWhile(const std::vector<std::string>& Argv, KvProgramEnd& End,
                              const std::function<bool()>& GoOn);
// Gives Path to User and Group; throws KvError.
void KvChangeOwner(const std::string& Path, const std::string& User, const std::string& Group);
// The name of the account the process runs as.
std::string KvCurrentUserName();
