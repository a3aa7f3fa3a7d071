#pragma once
// The office's pipe as the workbook layer checks it before the first byte
// goes through it, and the command that keeps the office to its private
// folder. LibreOffice puts the sockets of its pipes (the one the layer
// connects to, and its own single-instance pipe, whose name anyone can tell
// from the profile's path) in /tmp, where any local account may make files,
// unless /tmp and /var/tmp cannot be written: the office runs in a user and
// mount namespace of its own where both are read-only, and its sockets go
// to its private temporary folder.

#include <string>
#include <string_view>
#include <vector>

// The folder the office puts the sockets of its pipes in: <PrivateFolder>/tmp.
std::string KvOfficePipeFolder(std::string_view PrivateFolder);

// The socket file of the pipe Name: <folder>/OSL_PIPE_0_<Name> (the office
// is root of its own user namespace).
std::string KvOfficePipeSocket(std::string_view PrivateFolder, std::string_view Name);

// LibreOffice's installation as the office started from Office (its
// soffice.bin) sees it: the folder above its program folder, links
// resolved, then every folder or file outside it that a link of the
// installation leads to (Debian keeps the shared extension cache, the
// bundled extensions' cache and the registry in /var and /etc), none below
// another. What every account's office reads, and what an office run by
// root could change for all of them. Empty where Office cannot be resolved.
std::vector<std::string> KvOfficeInstallation(const std::string& Office);

// The command line that runs Office (soffice.bin) with OfficeArgs in a user
// and mount namespace of its own where ReadOnly (the root folder "/", the
// installation, the temporary folders; those missing are passed over) are
// read-only, and so is everything mounted on "/" without a mount of its own,
// but for PrivateFolder (which may lie below them), and whose mounts follow
// the system's (what is mounted or unmounted there is mounted or unmounted
// for the office too; nothing the namespace mounts goes back); in <PrivateFolder>/tmp,
// started again when it asks to be (as it does after it made a new
// profile). So an office run by root changes nothing of the system or of
// LibreOffice that other accounts use. Unshare is the path of unshare(1).
// Where the namespace cannot be made, the command fails at once, its output
// saying why. Lifeline (-1: none) is a descriptor the command inherits
// (KvBackgroundProcess's lifeline): once a read of it returns, the whole
// process group of the command ends, the office itself included, so an office
// never outlives the program that started it.
std::vector<std::string> KvConfinedOfficeCommand(const std::string& Unshare, const std::string& PrivateFolder,
                                                 const std::vector<std::string>& ReadOnly,
                                                 const std::string& Office,
                                                 const std::vector<std::string>& OfficeArgs,
                                                 int Lifeline = -1);

// Throws KvError naming the reason unless Socket is a socket of this account
// in a folder where no one else can replace it, listened on by a process of
// this account in the process group OfficeGroup (the office started there).
// False while no one listens on it yet (the office has made it but does not
// listen yet): ask again.
bool KvCheckOfficePipe(const std::string& Socket, int OfficeGroup);
