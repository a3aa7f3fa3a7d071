/*
 * Checks the helpers that inspect and tighten file permissions: how an entry is classed without
 * following a link, when other accounts may replace entries in a folder, how outsiders' write
 * permission is taken away, how a private folder is made or refused, that a creation probe leaves
 * nothing, how a socket's listener is found, and which entry an ordinary account first cannot
 * read. Each test builds its layout in a KvTempDir, sets modes and groups with chmod and chown,
 * and compares each helper's answer with a table of cases. Cases that need another account or
 * group run only as root.
 */
#include "platform/KvPrivateFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/KvAccounts.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// A socket bound to Path, listened on when Listen is set; closed with the object.
struct TBoundSocket {
    // Failures of bind or listen are recorded as test failures but do not stop construction.
    TBoundSocket(const std::string& Path, bool Listen)
        : Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        // Copies at most one byte less than sun_path holds, so the zeroed Address keeps its
        // terminating null; a longer Path is cut.
        std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
        EXPECT_EQ(::bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0) << Path;
        if (Listen) {
            EXPECT_EQ(::listen(Fd, 4), 0);
        }
    }
    ~TBoundSocket() { ::close(Fd); }
    int Fd;
};

// Uses lstat so a link reports its own mode, not its target's. Keeps the permission, set-id and
// sticky bits, so a folder set to 02770 gives 02770, and gives 0 when the entry cannot be
// examined, as for a missing one.
unsigned ModeOf(const std::string& Path) {
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0 ? Info.st_mode & 07777 : 0;
}

TEST(KvPrivateFiles, AnEntryIsSeenItselfNotThroughALink) {
    KvTempDir Dir;
    const std::string File = Dir.Write("file", "x");
    std::filesystem::create_directory(Dir.Path("folder"));
    std::filesystem::create_symlink(Dir.Path("folder"), Dir.Path("link"));
    // Only the socket's kind is checked here, so it is bound but not listened on.
    const TBoundSocket Socket(Dir.Path("socket"), false);
    ::chmod(File.c_str(), 0640);
    struct TCase {
        std::string Name;
        KvEntry::TKind Kind;
        bool Mine;
        int Errno;
    };
    const TCase Cases[] = {
        {"file", KvEntry::TKind::Other, true, 0},
        {"folder", KvEntry::TKind::Folder, true, 0},
        {"link", KvEntry::TKind::Link, true, 0},
        {"socket", KvEntry::TKind::Socket, true, 0},
        {"missing", KvEntry::TKind::Missing, false, ENOENT},
    };
    for (const TCase& C : Cases) {
        // The link to a folder must come back as Link, not Folder, and the missing entry as
        // Missing, not Mine, with ENOENT.
        const KvEntry Entry = KvEntryOf(Dir.Path(C.Name));
        EXPECT_EQ(Entry.Kind, C.Kind) << C.Name;
        EXPECT_EQ(Entry.Mine, C.Mine) << C.Name;
        EXPECT_EQ(Entry.Errno, C.Errno) << C.Name;
    }
    // The 0640 set on the file above must be read back as it stands.
    EXPECT_EQ(KvEntryOf(File).Mode, 0640u);
}

TEST(KvPrivateFiles, OthersMayReplaceEntriesInAFolderTheyWriteUnlessItIsSticky) {
    KvTempDir Dir;
    const std::string Folder = Dir.Path("shared");
    std::filesystem::create_directory(Folder);
    struct TCase {
        unsigned Mode;
        bool Replaceable;
    };
    // 0700 and 0755 give neither group nor others write, so nothing is replaceable; 0770 and 0777
    // do; 01777 adds the sticky bit and is not; 02770 has set-group-id but no sticky bit, so it
    // stays replaceable.
    for (const TCase C : {TCase{0700, false}, TCase{0755, false}, TCase{0770, true}, TCase{0777, true},
                          TCase{01777, false}, TCase{02770, true}}) {
        ASSERT_EQ(::chmod(Folder.c_str(), C.Mode), 0);
        EXPECT_EQ(KvOthersMayReplaceIn(Folder), C.Replaceable) << std::oct << C.Mode;
    }
    EXPECT_TRUE(KvOthersMayReplaceIn(Dir.Path("missing"))) << "what cannot be asked about is not trusted";
    EXPECT_TRUE(KvMayWriteIn(Dir.Root()));
    EXPECT_FALSE(KvMayWriteIn(Dir.Path("missing")));
}

// Every account's write permission, and that of a group outside the
// installation, is taken off what this account owns, through a link too;
// the installation's group (the base folder's) and the process's own keep
// theirs. Another account's entry is left as it is, and so is a folder
// shared on purpose (sticky and every account's) that a link leads to.
TEST(KvPrivateFiles, OutsidersWriteIsWithdrawnWhereTheEntryIsOurs) {
    KvTempDir Dir;
    const std::string Base = Dir.Root();
    const std::string Folder = Dir.Path("Markup");
    std::filesystem::create_directory(Folder);
    const std::string Link = Dir.Path("link");
    std::filesystem::create_symlink(Folder, Link);
    const std::string File = Dir.Write("Korvel.ini", "");
    using TState = KvOthersWrite::TState;
    const gid_t Own = ::getegid(), Nogroup = 65534;
    struct TCase {
        const char* Name;
        std::string Path;
        std::string Changed; // what the mode is read from
        unsigned Mode;
        gid_t Group, BaseGroup;
        TState State;
        unsigned After;
        bool Everyone;
        const char* Outside; // the outside group named
        bool Linked;         // Target names Folder
    };
    // Worked examples: 02777 becomes 02775, as only others' write bit is cleared and set-group-id
    // stays; 02775 owned by Nogroup while the base is Own becomes 02755, as that group is outside
    // the installation; 0660 and 0644 with an outside group give no outsider write, so they are
    // Closed and unchanged.
    const TCase Cases[] = {
        {"closed folder", Folder, Folder, 0775, Own, Own, TState::Closed, 0775, false, "", false},
        {"every account", Folder, Folder, 02777, Own, Own, TState::Withdrawn, 02775, true, "", false},
        {"through a link", Link, Folder, 0777, Own, Own, TState::Withdrawn, 0775, true, "", true},
        {"sticky", Folder, Folder, 01777, Own, Own, TState::Withdrawn, 01775, true, "", false},
        // A folder shared on purpose, as /tmp is: the link is the fault.
        {"through a link, sticky", Link, Folder, 01777, Own, Own, TState::Open, 01777, true, "", true},
        {"file", File, File, 0666, Own, Own, TState::Withdrawn, 0664, true, "", false},
        {"shared file", File, File, 0660, Own, Own, TState::Closed, 0660, false, "", false},
        // Only root can give an entry to a group it is not in.
        {"outside group", Folder, Folder, 02775, Nogroup, Own, TState::Withdrawn, 02755, false, "nogroup",
         false},
        {"outside group and every account", Folder, Folder, 0777, Nogroup, Own, TState::Withdrawn, 0755, true,
         "nogroup", false},
        {"outside group may only read", File, File, 0644, Nogroup, Own, TState::Closed, 0644, false, "",
         false},
        {"the installation's group", Folder, Folder, 02770, Nogroup, Nogroup, TState::Closed, 02770, false,
         "", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if ((C.Group == Nogroup || C.BaseGroup == Nogroup) && ::geteuid() != 0)
            continue;
        ASSERT_EQ(::chown(C.Changed.c_str(), static_cast<uid_t>(-1), C.Group), 0);
        // The installation's group is read from the base folder, so it is set again for each case.
        ASSERT_EQ(::chown(Base.c_str(), static_cast<uid_t>(-1), C.BaseGroup), 0);
        // The mode is set after both chowns, because a chown can clear the set-group-id bit that
        // cases such as 02777 need in place.
        ASSERT_EQ(::chmod(C.Changed.c_str(), C.Mode), 0);
        const KvOthersWrite Found = KvWithdrawOthersWrite(C.Path, Base);
        EXPECT_EQ(Found.State, C.State);
        EXPECT_EQ(ModeOf(C.Changed), C.After);
        EXPECT_EQ(Found.Everyone, C.Everyone);
        EXPECT_EQ(Found.Group, C.Outside);
        // Mode and Target are compared only when write permission was found, whether withdrawn or
        // left open.
        if (C.State != TState::Closed) {
            EXPECT_EQ(Found.Mode, C.Mode);
            EXPECT_EQ(Found.Target, C.Linked ? Folder : "");
        }
    }
    // A missing entry has nothing to withdraw and counts as Closed.
    EXPECT_EQ(KvWithdrawOthersWrite(Dir.Path("missing"), Base).State, TState::Closed);
    if (::geteuid() != 0)
        return; // only root can give an entry to another account here
    // The file goes to another account with 0666: the helper must report it Open and leave its
    // mode as it was.
    ASSERT_EQ(::chown(File.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(File.c_str(), 0666), 0);
    const KvOthersWrite Found = KvWithdrawOthersWrite(File, Base);
    EXPECT_EQ(Found.State, TState::Open);
    EXPECT_EQ(Found.Mode, 0666u);
    EXPECT_EQ(ModeOf(File), 0666u);
}

TEST(KvPrivateFiles, APrivateFolderIsMadeOrMendedOrRefusedWithTheReason) {
    KvTempDir Dir;
    const std::string Made = Dir.Path("made");
    // The first call makes the folder with mode 0700; the second must accept it as it is, and the
    // third must narrow 0775 back to 0700.
    KvMakePrivateFolder(Made);
    EXPECT_EQ(ModeOf(Made), 0700u);
    KvMakePrivateFolder(Made); // there already: no failure
    ASSERT_EQ(::chmod(Made.c_str(), 0775), 0);
    KvMakePrivateFolder(Made);
    EXPECT_EQ(ModeOf(Made), 0700u) << "an open mode is closed";

    Dir.Write("file", "in the way");
    std::filesystem::create_symlink(Made, Dir.Path("link"));
    struct TCase {
        std::string Name;
        std::string Reason;
        int Errno;
    };
    // Both the file and the link are refused as not a folder, so the link is not followed; a
    // missing parent gives ENOENT with the text KvErrnoText gives for it.
    const TCase Refused[] = {
        {"file", "not a folder", ENOTDIR},
        {"link", "not a folder", ENOTDIR},
        {"missing/made", KvErrnoText(ENOENT), ENOENT},
    };
    for (const TCase& C : Refused) {
        try {
            KvMakePrivateFolder(Dir.Path(C.Name));
            ADD_FAILURE() << C.Name << " was taken for a private folder";
        } catch (const KvError& Error) {
            EXPECT_EQ(Error.Text(), C.Reason) << C.Name;
            // Where names the path as asked for, not a resolved one.
            EXPECT_EQ(Error.Where(), Dir.Path(C.Name));
            EXPECT_EQ(Error.Errno(), C.Errno) << C.Name;
        }
    }
    // The link's refusal left its target, Made, at 0700.
    EXPECT_EQ(ModeOf(Made), 0700u) << "a link's target is left alone";
}

TEST(KvPrivateFiles, AFolderOfAnotherAccountIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another account can be made by root only";
    KvTempDir Dir;
    const std::string Folder = Dir.Path("theirs");
    std::filesystem::create_directory(Folder);
    // Only chown by root can give the folder to another account; after it, KvEntryOf must report
    // it as not Mine.
    ASSERT_EQ(::chown(Folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(KvEntryOf(Folder).Mine);
    try {
        KvMakePrivateFolder(Folder);
        ADD_FAILURE() << "another account's folder was taken";
    } catch (const KvError& Error) {
        EXPECT_EQ(Error.Text(), "owned by another account");
    }
}

TEST(KvPrivateFiles, AProbeLeavesNothingBehindAndNamesWhatStoppedIt) {
    KvTempDir Dir;
    // Both a file and a folder are probed; the root must stay empty afterwards, and a missing
    // folder must give ENOENT.
    for (const bool AFile : {false, true}) {
        EXPECT_TRUE(KvProbeCreating(Dir.Root(), AFile).Ok()) << AFile;
        EXPECT_TRUE(std::filesystem::is_empty(Dir.Root())) << AFile;
        EXPECT_EQ(KvProbeCreating(Dir.Path("missing"), AFile).Errno(), ENOENT) << AFile;
    }
}

TEST(KvPrivateFiles, TheListenerOfASocketIsNamedOrItsSilenceTold) {
    KvTempDir Dir;
    const TBoundSocket Listening(Dir.Path("listening"), true);
    const KvSocketListener Listener = KvListenerOf(Dir.Path("listening"));
    EXPECT_EQ(Listener.State, KvSocketListener::TState::Listening);
    // The test itself holds the listening socket, so the listener is this account and its process
    // group is this process's.
    EXPECT_TRUE(Listener.Mine);
    EXPECT_EQ(Listener.ProcessGroup, ::getpgrp());

    const TBoundSocket Bound(Dir.Path("bound"), false);
    EXPECT_EQ(KvListenerOf(Dir.Path("bound")).State, KvSocketListener::TState::NotListening);
    const KvSocketListener Missing = KvListenerOf(Dir.Path("missing"));
    EXPECT_EQ(Missing.State, KvSocketListener::TState::NoAnswer);
    EXPECT_EQ(Missing.Errno, ENOENT);
    // With no socket to ask, ProcessGroup stays -1 and Errno tells why.
    EXPECT_EQ(Missing.ProcessGroup, -1);
}

// The first entry an account cannot read is named, top down in name order:
// a folder it may not list or enter is not entered, and a link is not
// followed. The files are read as an ordinary account (root reads all).
TEST(KvPrivateFiles, TheFirstUnreadableEntryIsNamed) {
    KvTempDir Dir;
    const std::string Root = Dir.Path("install");
    Dir.Write("install/a/plain", "x");
    Dir.Write("install/b/closed/inside", "x");
    Dir.Write("install/c/secret", "x");
    // The link leads into a folder an ordinary account may not read; it must not be followed, or
    // the walk would name it.
    std::filesystem::create_symlink("/root", Root + "/a/link");
    {
        // The scope limits the ordinary account's lifetime; its end closes the block.
        const KvOrdinaryAccount Account(Dir.Root());
        EXPECT_EQ(KvFirstUnreadable(Root).Path, "");
        ASSERT_EQ(::chmod((Root + "/c/secret").c_str(), 0200), 0);
        // Mode 0200 takes read from the file; mode 0300 keeps write and search but takes listing
        // from the folder. b comes before c in name order, so b/closed is named first.
        ASSERT_EQ(::chmod((Root + "/b/closed").c_str(), 0300), 0);
        const KvUnreadable Found = KvFirstUnreadable(Root);
        EXPECT_EQ(Found.Path, Root + "/b/closed");
        EXPECT_EQ(Found.Mode, 0300u);
        EXPECT_EQ(Found.Owner, KvCurrentUserName());
        ASSERT_EQ(::chmod((Root + "/b/closed").c_str(), 0700), 0);
        // With b/closed readable again, the walk goes on to c/secret.
        EXPECT_EQ(KvFirstUnreadable(Root).Path, Root + "/c/secret");
    }
}

} // namespace
