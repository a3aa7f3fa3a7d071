#pragma once
// Setting up the service host on a machine: the base folder a run works in,
// and the systemd unit that runs korvel-mailer as the service account.
//
// PrepareBaseFolder gives a base folder that is not the installation itself
// what the installer would have put there: links to the installation's
// Res/ and Help/ (when the base has none) and the delivered default settings
// (Korvel.inx, when the base has neither Korvel.ini nor Korvel.inx); the
// engine creates the working folders itself.
//
// InstallService checks the installation, creates the service account and
// group when missing (only when writing the system's unit folder), gives the
// base folder to them, makes the installation's key Res/Crypt.key (when it
// has none and the base folder has no settings yet; group-readable for the
// account's group), writes the unit (Type=notify, the account, the
// capability to bind the LPD port 515 without root) and enables it. Into the
// system's unit folder it installs only where systemd runs, and changes
// nothing where it does not; a unit written into another folder is left for
// the caller to enable. UninstallService disables and removes the unit.
// Both tell Say each step they did and throw KvError with the text a person
// needs.

#include <functional>
#include <string>

class KvBaseFolder;

inline constexpr const char* ServiceUnitName = "korvel-mailer.service";
inline constexpr const char* SystemUnitFolder = "/etc/systemd/system";
inline constexpr const char* DefaultServiceAccount = "korvel";
inline constexpr const char* TextCannotFindFile = "Cannot find file: ";
inline constexpr const char* ServiceDescription = "Converts OS400 spooled-files to PDF";
inline constexpr const char* TextNoSystemd =
    "systemd does not run on this machine (no /run/systemd/system): no unit was written or enabled. "
    "Start the service with korvel-mailer --base DIR from the machine's own service manager, or write the "
    "unit into another folder with --unit-dir DIR";

void PrepareBaseFolder(const std::string& Base, const std::string& Install);

struct TServiceSetup {
    std::string Program; // absolute path of korvel-mailer
    std::string Base;    // the base folder it serves
    std::string Account = DefaultServiceAccount;
    std::string UnitFolder = SystemUnitFolder;
};

// The unit file's text.
std::string ServiceUnitText(const TServiceSetup& Setup);
// Told each step as it is done ("wrote /etc/systemd/system/...").
using TSetupReport = std::function<void(const std::string& Done)>;
void InstallService(const TServiceSetup& Setup, const TSetupReport& Say);
// The step of InstallService that gives the installation Installed its key
// (Res/Crypt.key, group Setup.Account), made before the first password is
// scrambled with it. A key that is there is kept; a base folder that has
// its settings already may hold values scrambled without a key, which a new
// key would leave unreadable, so there none is made and Say tells how to.
void GiveInstallationKey(const KvBaseFolder& Installed, const TServiceSetup& Setup, const TSetupReport& Say);
void UninstallService(const TServiceSetup& Setup, const TSetupReport& Say);
