#pragma once
// Who may change what the service runs or reads as its settings.
//
// The markups, the job script, the workbook templates and the address books
// in Markup/, the libraries in Res/, the settings Korvel.ini and what
// Admin/ holds decide what code runs in the service, with the service's
// rights. They are taken only as a careful daemon takes the files it
// trusts: after every symbolic link is followed, the entry, and for a file
// the folder holding it too, belongs to the account the process runs as or
// to root, and no one else may write it but the process's own group (the
// group it runs with, which the installation's group-shared folders 02770
// and files 0660 carry): no write permission for every account, group write
// only for that group. Anything else could be changed by an account outside
// the installation before the service reads it.
//
// A question about the entry as it is now; it never throws and changes
// nothing. An entry that is not there, or cannot be asked about, is no
// fault here: its reader finds it missing or unreadable and says so. Any
// thread.

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/KvError.h"

struct KvTrust {
    bool Trusted = true;
    std::string Path;  // the entry at fault: the file or a folder, as reached (a link resolved)
    std::string Fault; // what is wrong with it, e.g. "may be written by every account (mode 0666)"
    std::string Mend;  // the command that mends it, e.g. "chmod o-w /srv/korvel/Markup"
    // Who could change it: "any account", "the account alice", "any member
    // of the group staff".
    std::string Outside;

    explicit operator bool() const { return Trusted; }
};

// Path, a folder the service reads from (Markup/, Res/, Admin/), links
// followed.
KvTrust KvTrustOfFolder(const std::string& Path);

// Path, a file the service runs or reads as settings, and the folder that
// holds it, links followed.
KvTrust KvTrustOfFile(const std::string& Path);

// The text that fails a job, or a load, for an untrusted file: What names
// the file as its reader knows it ("The markup INVOICE", "The job script").
// "<What> (<file>) is not loaded: <entry> <fault>, so <outside> could change
// what the service runs. It is loaded again once that is mended: <mend>"
std::string KvUntrustedText(std::string_view What, const std::string& File, const KvTrust& Trust);

// A file refused for these reasons, where its reader throws: the text is
// KvUntrustedText's, the place the file.
class KvUntrustedFile : public KvError {
public:
    KvUntrustedFile(const std::string& Text, const std::string& File)
        : KvError(ErrGeneral, Text, File, EPERM) {}
};
