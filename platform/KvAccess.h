#pragma once
// Why an account cannot reach a file or folder that is there, told by the
// modes of the entries on the way, and the command that mends it.
//
// The service reads what administrators put into its base folder: a markup
// copied under a strict umask (0600), a folder made by hand without the
// group's rights, is there but closed to the service. Its job then fails at
// once, naming the entry that is closed, why and the change of that entry
// that opens it for the service's group (never for every account). A
// desktop program started by an account that may not use the base folder
// (a desk user not yet in the service's group) says which folder is closed
// to it, and who may open it.
//
// An entry's owner reaches it by the owner's bits, a member of its group by
// the group's, anyone else by the others', as the system decides; root
// reaches every folder and file. What the modes do not explain (access
// lists, a security module) is named by the system's own reason alone.
// Nothing here changes a file. Any thread.

#include <string>
#include <string_view>
#include <vector>

struct KvTrustedAccounts;

struct KvAccessFault {
    std::string Path;  // the entry at fault: File itself or a folder on its way
    std::string Fault; // e.g. "may be read by its owner alone (mode 0600)"
    std::string Mend;  // e.g. "chmod g+r /srv/korvel/Markup/INVOICE.mku"

    explicit operator bool() const { return !Path.empty(); }
};

// The first entry from / down to File that the service of Accounts may not
// search (a folder on the way) or read (File itself); none where the modes
// let the service through. The mend changes the entry, for the service's
// group.
KvAccessFault KvServiceReadFault(const std::string& File, const KvTrustedAccounts& Accounts);

// The text that fails a job, or a load, for a file that is there but that
// the service of Accounts could not read (Errno: why not), What naming it
// as its reader knows it ("The markup INVOICE"):
// "<What> (<file>) cannot be read by the service (the account <account>):
// <entry> <fault>. It is read once that is mended: <mend>"; without an
// entry at fault, the system's reason in its place.
std::string KvUnreadableText(std::string_view What, const std::string& File, int Errno,
                             const KvTrustedAccounts& Accounts);

// The first entry from / down to each of Folders that this process may not
// search, or, for the folder itself, search and read; folders that are not
// there are passed over. The mend gives this process's account what the
// folder's group has, where that is enough.
KvAccessFault KvProcessFolderFault(const std::vector<std::string>& Folders);
