#pragma once
// Who may change what the service runs or reads as its settings.
//
// The markups, the job script, the workbook templates and the address books
// in Markup/, the libraries in Res/, the settings Korvel.ini and what
// Admin/ holds decide what code runs in the service, with the service's
// rights. They are taken only as a careful daemon takes the files it
// trusts. Every link on the way is followed, and then the entry and every
// folder that holds it, from / down, pass when they:
// - belong to root, to the service's account or to a member of the
//   service's group (its primary group, or one the group file lists it
//   in): such a member may write every group-shared file of the base
//   (02770 folders, 0660 files) already, so an administrator's own copy of
//   a markup guards nothing less;
// - may be written by no one else: no write for every account, group write
//   only for the service's group or root's. A sticky folder of root's, such
//   as the system's temporary folder, passes whatever its mode: no one but
//   an entry's owner may replace that entry there.
// A link passes where its owner does (its mode means nothing). Anything
// else could be changed by an account outside the installation before the
// service reads it. The first entry at fault from / down is named, with
// the command that mends it.
//
// Every judgement asks KvTrustedAccounts::OfService for the accounts of the
// service of the base folder the entry belongs to, so a file passes or
// fails alike whoever asks: in a host of the engine that service is the
// process itself (its effective user and group); a program that works on a
// base folder for its service (korvel-tool, the monitor, the configuration
// program, run by root or by an administrator in the service's group)
// takes the base folder's owner and group, which the installation gives
// the service.
//
// KvTrustedFile opens what it judges: each folder by a descriptor, the
// next entry below it through that descriptor, and the file read through
// its own, so a folder or file put in place of one already judged is never
// read. The questions KvTrustOfFolder and KvTrustOfFile walk the same way
// and keep nothing open; a library or template handed on by path is safe
// so far as the walk found every entry on its way trusted.
//
// An entry that is not there, or cannot be asked about, is no fault here:
// its reader finds it missing or unreadable and says so. Nothing here
// throws but KvTrustedFile::Read, and nothing is changed. Any thread.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KvError.h"

struct KvTrust {
    bool Trusted = true;
    std::string Path;  // the entry at fault: the file, a folder or a link, as reached (links resolved)
    std::string Fault; // what is wrong with it, e.g. "may be written by every account (mode 0666)"
    std::string Mend;  // the command that mends it, e.g. "chmod o-w /srv/korvel/Markup"
    // Who could change it: "any account", "the account alice", "any member
    // of the group staff".
    std::string Outside;

    explicit operator bool() const { return Trusted; }
};

// Whom the rule trusts besides root: the service's account and the members
// of its group.
struct KvTrustedAccounts {
    unsigned Account = 0;
    unsigned Group = 0;

    // The effective user and group of this process: the engine's hosts.
    static KvTrustedAccounts OfProcess();
    // The owner and group of the folder Base, as the installation gives
    // them to the service of that base folder; the process's own where Base
    // cannot be asked about.
    static KvTrustedAccounts OfBaseFolder(const std::string& Base);

    // The accounts the service of the base folder Base judges its files
    // with: OfProcess in a host of the engine, OfBaseFolder in a program
    // that said it works for the services of base folders. Any thread.
    static KvTrustedAccounts OfService(const std::string& Base);
    // For the main of a program that is no host of the engine but works on
    // base folders for their services: from now on OfService answers with
    // each base folder's owner and group.
    static void WorkForServices();
};

// Path, a folder the service reads from (Markup/, Res/, Admin/, the base
// folder), links followed.
KvTrust KvTrustOfFolder(const std::string& Path, const KvTrustedAccounts& Accounts);

// Path, a file the service runs or reads as settings, links followed.
KvTrust KvTrustOfFile(const std::string& Path, const KvTrustedAccounts& Accounts);

// The entry open as Fd (any descriptor, one without access too), which was
// reached as Path: its owner and its mode judged by the rule, alone (the
// folders above it are the caller's).
KvTrust KvTrustOfOpen(int Fd, const std::string& Path,
                      const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());

// The folder open as Fd, reached as Path, judged as the folder a walk of
// KvTrustedFolder ends on: one the service makes entries in (the folders
// above it are the caller's). One that cannot be asked about, or is no
// folder, is not trusted here.
KvTrust KvTrustOfWrittenFolder(int Fd, const std::string& Path,
                               const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());

// A file opened for reading once the rule passed it and every folder above
// it. Opened() tells whether there is a regular file to read; where there
// is none, Errno says why (ENOENT or ENOTDIR missing, EISDIR a folder,
// EINVAL neither file nor folder, or the open's own errno). A file the rule
// refuses is not opened: Trust() says why. In a program that works for the
// services of base folders, a file their service's account may not read
// (KvServiceReadFault, KvAccess.h) is not opened either (EACCES), whoever
// runs it: it is judged as that service reads it.
class KvTrustedFile {
public:
    KvTrustedFile(const std::string& Path, const KvTrustedAccounts& Accounts);
    ~KvTrustedFile();
    KvTrustedFile(KvTrustedFile&& Other) noexcept;
    KvTrustedFile& operator=(KvTrustedFile&&) = delete;
    KvTrustedFile(const KvTrustedFile&) = delete;
    KvTrustedFile& operator=(const KvTrustedFile&) = delete;

    const std::string& Path() const { return FPath; }
    const KvTrust& Trust() const { return FTrust; }
    bool Opened() const { return FFd >= 0; }
    int Errno() const { return FErrno; }
    // The file as the walk reached it, every link resolved.
    const std::string& Resolved() const { return FResolved; }
    bool Missing() const { return FErrno == ENOENT || FErrno == ENOTDIR; }
    uint64_t Size() const { return FSize; }
    // The whole file, read through the descriptor the rule judged; none
    // where it is missing. Throws KvError naming Path where it is there but
    // cannot be read (a folder, no read permission), or was refused.
    std::optional<std::string> Read() const;

private:
    std::string FPath;
    KvTrust FTrust;
    int FFd = -1;
    int FErrno = 0;
    std::string FResolved;
    uint64_t FSize = 0;
};

// A folder the service writes into (a working folder of the base, the
// folder a store folder is reached from: Keep/, Queue/, an allowed root),
// reached by the one walk every such path takes: from / down, each level
// opened through the one above. A symbolic link on the way is followed only
// where the link and the folder that holds it pass the rule above, so no
// one outside the installation can lead the walk elsewhere; a plain folder
// on the way is passed through as it is (an administrator may put an
// allowed root into a user's own folder: it serves while that user leaves
// its path alone). The folder the walk ends on must pass the rule as a
// folder the service makes entries in: a sticky folder every account may
// write, such as /tmp, does not, as every account could make entries of
// its own there, folders the service would write into among them. The
// descriptor the walk ends on is the one the caller gets, never the path
// opened again.
class KvTrustedFolder {
public:
    explicit KvTrustedFolder(const std::string& Path,
                             const KvTrustedAccounts& Accounts = KvTrustedAccounts::OfProcess());
    ~KvTrustedFolder();
    KvTrustedFolder(KvTrustedFolder&& Other) noexcept;
    KvTrustedFolder& operator=(KvTrustedFolder&&) = delete;
    KvTrustedFolder(const KvTrustedFolder&) = delete;
    KvTrustedFolder& operator=(const KvTrustedFolder&) = delete;

    // Why it is refused: the first link, folder holding a link, or the
    // folder itself at fault.
    const KvTrust& Trust() const { return FTrust; }
    // The folder is open: it is there and trusted.
    bool Opened() const { return FFd >= 0; }
    // Why it is not open where it is trusted (ENOENT or ENOTDIR missing,
    // ELOOP too many links, or the open's own errno).
    int Errno() const { return FErrno; }
    bool Missing() const { return FErrno == ENOENT || FErrno == ENOTDIR; }
    // The folder as the walk reached it, every link resolved.
    const std::string& Resolved() const { return FResolved; }
    // The open folder's descriptor for the caller to own; -1 where none.
    int Release();

private:
    KvTrust FTrust;
    int FFd = -1;
    int FErrno = 0;
    std::string FResolved;
};

// The text that fails a job, or a load, for an untrusted file: What names
// the file as its reader knows it ("The markup INVOICE", "The job script").
// "<What> (<file>) is not loaded: <entry> <fault>, so <outside> could change
// what the service runs. It is loaded again once that is mended: <mend>"
std::string KvUntrustedText(std::string_view What, const std::string& File, const KvTrust& Trust);

// The text that stops a start for an untrusted folder or file, What naming
// it as the start knows it ("The base folder"); the entry at fault follows
// Path where it is another (a folder above it, a link on the way), and
// Could says what an outsider could then do.
// "<What> <Path>[: <entry>] <fault>: <outside> could <Could>. The engine
// does not run until that is mended: <mend>"
std::string KvUntrustedStartText(std::string_view What, const std::string& Path, const KvTrust& Trust,
                                 std::string_view Could = "change what the engine runs");

// Where a save of the file Path (a markup, the settings) writes: Path
// itself, or, where Path is a symbolic link, the file it leads to, so the
// link stays. That file and every entry on the way to it must pass the rule
// for Accounts, else KvUntrustedFile says why and nothing is to be written:
// "<What> (<Path>) is not saved: it is a symbolic link, and <entry> <fault>,
// so <outside> could change what the service runs. It is saved once that
// is mended: <mend>". A link that leads to no file is a KvError.
std::string KvSaveTarget(const std::string& Path, const KvTrustedAccounts& Accounts, std::string_view What);

// A file refused for these reasons, where its reader throws: the text is
// KvUntrustedText's, the place the file.
class KvUntrustedFile : public KvError {
public:
    KvUntrustedFile(const std::string& Text, const std::string& File)
        : KvError(ErrGeneral, Text, File, EPERM) {}
};
