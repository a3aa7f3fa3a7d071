#pragma once
// Files of this account alone in folders that other accounts share.
//
// A helper program that talks to us through a socket in the system's
// temporary folder, or keeps its profile under a folder the service's group
// may write, must not be handed a file another account put in its place.
// These questions and actions look at an entry itself, never through a
// last symbolic link, and compare its owner with the account the process
// runs as (its effective user).
//
// Errors: a question never throws and gives its neutral answer for an entry
// that cannot be asked about (KvEntryOf says Missing, with the errno);
// KvMakePrivateFolder throws KvError whose text is the reason alone ("not a
// folder", "owned by another account", or the errno's text), with the path
// as its place and the errno beside, for a caller that words the failure
// in its own terms; the probe gives the errno of the step that failed.

#include <string>

#include "platform/KvError.h"

// The numeric id of the account the process runs as; programs that put
// files of one account into a shared folder name them by it.
unsigned KvCurrentUserId();

// The name of the account Uid, and of the group Gid; the number where the
// system knows no name for it.
std::string KvAccountNameOf(unsigned Uid);
std::string KvGroupNameOf(unsigned Gid);

// The account may write in Folder by its permissions (nothing is made there).
bool KvMayWriteIn(const std::string& Folder);

// What a path names, the entry itself (a symbolic link is a link).
struct KvEntry {
    enum class TKind { Missing, Folder, Socket, Link, Other };
    TKind Kind = TKind::Missing;
    bool Mine = false; // owned by the account the process runs as
    unsigned Mode = 0; // the permission bits, with set-id and sticky
    int Errno = 0;     // why it could not be asked about (Missing)
};
KvEntry KvEntryOf(const std::string& Path);

// Another account could replace an entry of ours in Folder: the folder is
// writable by its group or by others and not sticky. A folder that cannot
// be asked about counts as one where others may.
bool KvOthersMayReplaceIn(const std::string& Folder);

// The first entry at or below Root, top down and links not followed, that
// this account may not read: a file it may not read, or a folder it may not
// list or enter (which is not entered). A program whose installation holds
// one fails in ways that rarely name it. Path is empty when every entry
// can be read.
struct KvUnreadable {
    std::string Path;
    std::string Owner; // the owner's account name, or its number
    unsigned Mode = 0; // the permission bits
};
KvUnreadable KvFirstUnreadable(const std::string& Root);

// Accounts outside the installation may write Path (a symbolic link
// followed): put or replace the entries of a folder, change a file. They
// are every account where others may write, and the members of its group
// where the group may write and is neither the group of SharedFolder (the
// base folder, whose group-shared folders pass it down) nor the one the
// process runs with. Where Path is this account's, that right is taken
// away (Withdrawn); where it is another account's, or the change fails, it
// stays (Open), as it does for a folder shared on purpose (sticky and
// every account's, such as /tmp) that a link leads to. Closed for a path
// they may not write or that cannot be asked about.
struct KvOthersWrite {
    enum class TState { Closed, Withdrawn, Open };
    TState State = TState::Closed;
    unsigned Mode = 0;         // the permission bits as found, with set-id and sticky
    bool Everyone = false;     // others may write
    std::string Group;         // the outside group that may write, by name (or number); empty: none
    std::string Target;        // where Path, a symbolic link, leads; empty where it is none
    bool SharedFolder = false; // sticky, and every account may write
};
KvOthersWrite KvWithdrawOthersWrite(const std::string& Path, const std::string& SharedFolder);

// Makes Path a folder this account alone may enter (0700), its parent
// existing: created when missing; one that is there must be a folder, no
// link, and this account's, and is given mode 0700 where it has another.
void KvMakePrivateFolder(const std::string& Path);

// Makes and removes a folder ("probe") in Folder, or, with AFile, a file of
// that name: whether a program can make what it needs there. The errno of
// the making when it fails.
KvSysResult KvProbeCreating(const std::string& Folder, bool AFile);

// Who listens on the stream socket file Path, asked by connecting to it
// and hanging up at once.
struct KvSocketListener {
    enum class TState {
        Listening,    // Mine and ProcessGroup describe the listener
        NotListening, // refused: bound but not listened on (yet)
        NoAnswer,     // no listener could be asked about (Errno)
        CannotAsk,    // no socket to ask with could be made (Errno)
    };
    TState State = TState::NoAnswer;
    int Errno = 0;
    bool Mine = false;     // the listener runs as this account
    int ProcessGroup = -1; // the listener's process group; -1 when unknown
};
KvSocketListener KvListenerOf(const std::string& Path);
