#pragma once
// The one start-up path of every program and library that reads an
// installation's settings: the service, the engine, the desktop programs,
// korvel-tool and the scripting library.
//
// Reading the settings of a base folder first puts the base folder's key
// (Res/Crypt.key, or the built-in alphabet when there is none) in force for
// the scrambler, then reads Korvel.ini into a settings description. Callers
// never read Korvel.ini or load the key on their own, so no program can read
// the settings with another installation's key and take its passwords as
// damaged. The key is a process-wide state of this module's copy of the
// scrambler; each shared library that carries its own copy puts the key in
// force through the same call. Any thread; never throws for anything the
// files hold (see TIniDesc).

#include <memory>
#include <string>
#include <string_view>

class KvBaseFolder;
class KvResFolder;
class TIniDesc;

// Puts the scrambler key of Base in force.
void UseInstallationKey(const KvBaseFolder& Base);

// The settings of Base: its key in force, then its Korvel.ini read (the
// delivered Korvel.inx moved into place when Korvel.ini is missing).
std::shared_ptr<const TIniDesc> ReadInstalledSettings(const KvBaseFolder& Base);

// The same for a settings file that a host names in place of Base's own
// Korvel.ini (the engine's initialisation): read with Base's key.
std::shared_ptr<const TIniDesc> ReadInstalledSettings(const KvBaseFolder& Base, std::string_view IniPath);

// The settings an engine runs on (its start, every reread, the scripts'
// bounds): as the call above, with IniPath read through a descriptor that
// the trust rule (KvTrustedFiles.h) passed for the account and group the
// process runs as. A file the rule refuses gives a description that is not
// valid, its ErrorText naming the entry at fault and the command that mends
// it.
std::shared_ptr<const TIniDesc> ReadServedSettings(const KvBaseFolder& Base, std::string_view IniPath);

// Makes the key of an installation, Res/Crypt.key of its resources folder:
// 76 characters from 57 random bytes, readable by the caller and Group alone
// (0640), so that the installation's scrambled values are its own. A key
// that is there already is kept as it is (values scrambled with it read
// only with it): false. Throws KvError when the key cannot be written or
// given to Group; a key that was made stays.
bool MakeInstallationKey(const KvResFolder& Res, const std::string& Group);
