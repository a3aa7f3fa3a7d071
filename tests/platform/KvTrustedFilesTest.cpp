#include "platform/KvTrustedFiles.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvLibrary.h"
#include "platform/KvPath.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned Nobody = 65534; // the account nobody and the group nogroup

// A markup folder Markup/ 0750 holding INVOICE.mku 0640, both this
// account's and of the group the process runs with, as the installation
// leaves them; each case changes one thing.
struct TMarkupFolder {
    KvTempDir Dir;
    std::string Folder = Dir.Path("Markup");
    std::string File = Dir.Write("Markup/INVOICE.mku", "[PDF]\r\nTITLE=Invoice\r\n");
    TMarkupFolder() {
        ::chmod(Folder.c_str(), 0750);
        ::chmod(File.c_str(), 0640);
    }
};

} // namespace

// The installation's own modes pass: a file and folder of the service's
// account, or root's, that only it and its own group may write (the
// group-shared 02770 and 0660 too).
TEST(KvTrustedFiles, WhatOnlyTheServiceAndItsGroupMayWriteIsTrusted) {
    struct TCase {
        const char* Name;
        unsigned FolderMode, FileMode;
    };
    const TCase Cases[] = {
        {"read by every account", 0755, 0644},
        {"group-shared", 02770, 0660},
        {"private", 0700, 0600},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMarkupFolder M;
        ASSERT_EQ(::chmod(M.Folder.c_str(), C.FolderMode), 0);
        ASSERT_EQ(::chmod(M.File.c_str(), C.FileMode), 0);
        EXPECT_TRUE(KvTrustOfFile(M.File, KvTrustedAccounts::OfProcess()));
        EXPECT_TRUE(KvTrustOfFolder(M.Folder, KvTrustedAccounts::OfProcess()));
    }
    // What is not there is for its reader to find missing.
    TMarkupFolder M;
    EXPECT_TRUE(KvTrustOfFile(M.Dir.Path("Markup/NONE.mku"), KvTrustedAccounts::OfProcess()));
    EXPECT_TRUE(KvTrustOfFolder(M.Dir.Path("Res"), KvTrustedAccounts::OfProcess()));
    // A root-only folder outside, that a link leads to, is root's own.
    fs::create_symlink("/root", M.Dir.Path("Res"));
    EXPECT_TRUE(KvTrustOfFolder(M.Dir.Path("Res"), KvTrustedAccounts::OfProcess()));
}

// Every account, or a group not the service's, may write the file or the
// folder holding it: refused, naming the entry (a link's target), the
// fault and the chmod that mends it.
TEST(KvTrustedFiles, WhatOthersMayWriteIsRefusedWithItsMend) {
    struct TCase {
        const char* Name;
        unsigned FolderMode, FileMode;
        bool OtherGroup; // the entry at fault belongs to the group nogroup
        bool ByLink;     // the file is reached through a link in another folder
        bool FolderAtFault;
        const char* Fault;
        const char* Mend;
    };
    const TCase Cases[] = {
        {"a file every account may write", 0755, 0666, false, false, false,
         "may be written by every account (mode 0666)", "chmod o-w"},
        {"its folder every account may write", 0777, 0644, false, false, true,
         "may be written by every account (mode 0777)", "chmod o-w"},
        {"a link to a file every account may write", 0755, 0666, false, true, false,
         "may be written by every account (mode 0666)", "chmod o-w"},
        {"a file an outside group may write", 0755, 0664, true, false, false,
         "may be written by the group nogroup, which is not the service's (mode 0664)", "chmod g-w"},
        {"a folder an outside group and every account may write", 02777, 0640, true, false, true,
         "may be written by every account (mode 02777)", "chmod go-w"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.OtherGroup && ::geteuid() != 0)
            continue; // only root gives an entry to a group it is not in
        TMarkupFolder M;
        const std::string AtFault = C.FolderAtFault ? M.Folder : M.File;
        if (C.OtherGroup) {
            ASSERT_EQ(::chown(AtFault.c_str(), static_cast<uid_t>(-1), Nobody), 0);
        }
        ASSERT_EQ(::chmod(M.Folder.c_str(), C.FolderMode), 0);
        ASSERT_EQ(::chmod(M.File.c_str(), C.FileMode), 0);
        std::string Asked = M.File;
        if (C.ByLink) {
            fs::create_directory(M.Dir.Path("Other"));
            Asked = M.Dir.Path("Other/INVOICE.mku");
            fs::create_symlink(M.File, Asked);
        }
        const KvTrust Trust = KvTrustOfFile(Asked, KvTrustedAccounts::OfProcess());
        EXPECT_FALSE(Trust);
        EXPECT_EQ(Trust.Path, AtFault);
        EXPECT_EQ(Trust.Fault, C.Fault);
        EXPECT_EQ(Trust.Mend, std::string(C.Mend) + " " + AtFault);
        if (C.FolderAtFault) {
            EXPECT_EQ(KvTrustOfFolder(M.Folder, KvTrustedAccounts::OfProcess()).Fault, C.Fault);
        }
    }
}

// An entry of an account that is neither root nor the service's: refused
// whatever its mode, as a file or as the folder holding one.
TEST(KvTrustedFiles, AnotherAccountsEntryIsRefusedWhateverItsMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another account";
    const std::string Fault = "belongs to the account nobody, which is neither root, nor the account the "
                              "service runs as (root), nor a member of its group (root)";
    {
        TMarkupFolder M;
        ASSERT_EQ(::chown(M.File.c_str(), Nobody, static_cast<gid_t>(-1)), 0);
        const KvTrust Trust = KvTrustOfFile(M.File, KvTrustedAccounts::OfProcess());
        EXPECT_FALSE(Trust);
        EXPECT_EQ(Trust.Fault, Fault);
        EXPECT_EQ(Trust.Outside, "the account nobody");
        EXPECT_EQ(Trust.Mend, "chown root " + M.File);
        EXPECT_EQ(KvUntrustedText("The markup INVOICE", M.File, Trust),
                  fmt::format("The markup INVOICE ({0}) is not loaded: it {1}, so the account nobody could "
                              "change what the service runs. It is loaded again once that is mended: chown "
                              "root {0}",
                              M.File, Fault));
    }
    // The markup folder a link to another account's 0755 folder.
    TMarkupFolder M;
    KvTempDir Outside;
    fs::create_directory(Outside.Path("markups"));
    ASSERT_EQ(::chown(Outside.Path("markups").c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod(Outside.Path("markups").c_str(), 0755), 0);
    fs::rename(M.File, Outside.Path("markups/INVOICE.mku"));
    fs::remove(M.Folder);
    fs::create_symlink(Outside.Path("markups"), M.Folder);
    for (const KvTrust& Trust : {KvTrustOfFolder(M.Folder, KvTrustedAccounts::OfProcess()),
                                 KvTrustOfFile(M.File, KvTrustedAccounts::OfProcess())}) {
        EXPECT_FALSE(Trust);
        EXPECT_EQ(Trust.Path, Outside.Path("markups"));
        EXPECT_EQ(Trust.Fault, Fault);
    }
}

// A library is asked the same: one every account may write is not loaded,
// and its loader says why and how to mend it.
TEST(KvTrustedFiles, ALibraryOthersMayWriteIsNotLoaded) {
    KvTempDir Dir;
    const std::string Library = KvBaseFolder(Dir.Root()).Resources().Library("KorvelProps");
    fs::create_directories(KvFolderOf(Library));
    fs::copy_file(KvStagedBase().Resources().Library("KorvelProps"), Library);
    ASSERT_EQ(::chmod(Library.c_str(), 0666), 0);
    KvLibrary Refused = KvOpenLibraryPath(Library);
    EXPECT_FALSE(Refused.Loaded());
    EXPECT_TRUE(Refused.Refused());
    EXPECT_EQ(Refused.Error(), KvUntrustedText("The library", Library,
                                               KvTrustOfFile(Library, KvTrustedAccounts::OfProcess())));
    EXPECT_THROW(KvOpenLibrary(Dir.Root(), "KorvelProps"), KvUntrustedFile);
    ASSERT_EQ(::chmod(Library.c_str(), 0755), 0);
    EXPECT_TRUE(KvOpenLibrary(Dir.Root(), "KorvelProps").Loaded());
}

// The service's account and every member of its group are trusted as root
// is, and a file only that group may write passes: a member may write every
// group-shared file of the base already. An account outside the group is
// not trusted whatever the mode, nor a group other than the service's.
TEST(KvTrustedFiles, TheMembersOfTheServicesGroupAreTrustedAsItsAccountIs) {
    const std::string Suffix = std::to_string(::getpid() % 100000);
    const TTestAccount Service("kvtsv" + Suffix, "");
    if (!Service.Made())
        GTEST_SKIP() << "no test account can be made here (the test needs root)";
    const TTestAccount Member("kvtad" + Suffix, Service.Name());
    const TTestAccount Outsider("kvtou" + Suffix, "");
    ASSERT_TRUE(Member.Made() && Outsider.Made());
    const KvTrustedAccounts AsService{Service.Uid(), Service.Gid()};
    // A root-run service of the same group: the service's account is only
    // a member of it, by its primary group.
    const KvTrustedAccounts AsRootOfGroup{0, Service.Gid()};
    // A program an administrator runs under her own group, which hosts the
    // engine itself.
    const KvTrustedAccounts AsAdministrator{Member.Uid(), Member.Gid()};
    struct TCase {
        const char* Name;
        const KvTrustedAccounts& Accounts;
        const TTestAccount* Owner; // none: root
        unsigned Group;
        unsigned Mode;
        const char* Fault; // none: trusted
        const char* Mend;
    };
    const std::string OutsiderFault = fmt::format(
        "belongs to the account {}, which is neither root, nor the account the service runs as ({}), nor a "
        "member of its group ({})",
        Outsider.Name(), Service.Name(), Service.Name());
    const std::string ServiceFault = fmt::format(
        "belongs to the account {}, which is neither root, nor the account the service runs as ({}), nor a "
        "member of its group ({})",
        Service.Name(), Member.Name(), Member.Name());
    const std::string GroupFault =
        fmt::format("may be written by the group {}, which is not the service's (mode 0664)", Member.Name());
    const TCase Cases[] = {
        {"the service's own", AsService, &Service, Service.Gid(), 0660, nullptr, nullptr},
        {"a member's, by the group file", AsService, &Member, Service.Gid(), 0660, nullptr, nullptr},
        {"a member's of its own group, read by all", AsService, &Member, Member.Gid(), 0644, nullptr,
         nullptr},
        {"a member's, by its primary group", AsRootOfGroup, &Service, Service.Gid(), 0660, nullptr, nullptr},
        {"root's, root's group may write", AsService, nullptr, 0, 0664, nullptr, nullptr},
        {"an outsider's, read-only", AsService, &Outsider, Outsider.Gid(), 0444, OutsiderFault.c_str(),
         "chown {0} {1}"},
        {"a member's, another group may write", AsService, &Member, Member.Gid(), 0664, GroupFault.c_str(),
         "chmod g-w {1}"},
        {"the service's, to an administrator's program of her own group", AsAdministrator, &Service,
         Service.Gid(), 0660, ServiceFault.c_str(),
         "newgrp {0}, then the program started again from that shell"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMarkupFolder M;
        ASSERT_EQ(::chown(M.File.c_str(), C.Owner ? C.Owner->Uid() : 0, C.Group), 0);
        ASSERT_EQ(::chmod(M.File.c_str(), C.Mode), 0);
        const KvTrust Trust = KvTrustOfFile(M.File, C.Accounts);
        const KvTrustedFile Opened(M.File, C.Accounts);
        EXPECT_EQ(Opened.Trust().Fault, Trust.Fault);
        if (!C.Fault) {
            EXPECT_TRUE(Trust) << Trust.Fault;
            EXPECT_EQ(Opened.Read(), "[PDF]\r\nTITLE=Invoice\r\n");
            continue;
        }
        EXPECT_FALSE(Trust);
        EXPECT_EQ(Trust.Path, M.File);
        EXPECT_EQ(Trust.Fault, C.Fault);
        EXPECT_EQ(Trust.Mend, fmt::format(fmt::runtime(C.Mend), Service.Name(), M.File));
        EXPECT_FALSE(Opened.Opened());
    }
    // An administrator taken out of the group is refused from then on.
    TMarkupFolder M;
    ASSERT_EQ(::chown(M.File.c_str(), Member.Uid(), Service.Gid()), 0);
    EXPECT_TRUE(KvTrustOfFile(M.File, AsService));
    ASSERT_EQ(KvRun("gpasswd", {"--delete", Member.Name(), Service.Name()}).Status, 0);
    EXPECT_EQ(KvTrustOfFile(M.File, AsService).Outside, "the account " + Member.Name());
}

// Every folder from / down to the file is judged, after each link on the
// way is followed, and a link by its owner: whoever may change a folder
// above, or owns a link on the way, chooses what is read as much as the
// file's owner does. A sticky folder of root's, as /tmp is, passes; one of
// another account does not. The first entry at fault from the top is named.
TEST(KvTrustedFiles, EveryFolderAboveAndEveryLinkOnTheWayIsJudged) {
    const bool Root = ::geteuid() == 0;
    struct TCase {
        const char* Name;
        bool NeedsRoot;
        // Changes the layout below Dir: home/base/Markup/INVOICE.mku, reached
        // as Asked; returns the entry at fault ("" where none is).
        std::function<std::string(const KvTempDir& Dir)> Change;
        const char* Fault; // {0}: the entry at fault
        const char* Mend;
    };
    const TCase Cases[] = {
        {"an ancestor every account may write", false,
         [](const KvTempDir& Dir) {
             ::chmod(Dir.Path("home").c_str(), 0777);
             return Dir.Path("home");
         },
         "may be written by every account (mode 0777)", "chmod o-w {0}"},
        {"a sticky ancestor of root's, as /tmp is", true,
         [](const KvTempDir& Dir) {
             ::chmod(Dir.Path("home").c_str(), 01777);
             return std::string();
         },
         nullptr, nullptr},
        {"a sticky ancestor of the service's account", true,
         [](const KvTempDir& Dir) {
             ::chown(Dir.Path("home").c_str(), Nobody, Nobody);
             ::chmod(Dir.Path("home").c_str(), 01777);
             return Dir.Path("home");
         },
         "may be written by every account (mode 01777)", "chmod o-w {0}"},
        {"an ancestor of another account", true,
         [](const KvTempDir& Dir) {
             ::chown(Dir.Path("home").c_str(), 1, 1); // the account daemon
             return Dir.Path("home");
         },
         "belongs to the account daemon, which is neither root, nor the account the service runs as "
         "(nobody), "
         "nor a member of its group (nogroup)",
         "what the service uses moved out of {0} into a folder of the installation's own"},
        {"a link of another account in a sticky folder of root's", true,
         [](const KvTempDir& Dir) {
             fs::create_directory(Dir.Path("shared"));
             ::chmod(Dir.Path("shared").c_str(), 01777);
             fs::create_directory_symlink(Dir.Path("home/base"), Dir.Path("shared/base"));
             ::lchown(Dir.Path("shared/base").c_str(), 1, 1);
             return Dir.Path("shared/base");
         },
         "is a link that belongs to the account daemon, which is neither root, nor the account the service "
         "runs as (nobody), nor a member of its group (nogroup)",
         "rm {0}"},
        {"a link of root's there, relative, through ..", true,
         [](const KvTempDir& Dir) {
             fs::create_directory(Dir.Path("shared"));
             ::chmod(Dir.Path("shared").c_str(), 01777);
             fs::create_directory_symlink("../home/./base", Dir.Path("shared/base"));
             return std::string();
         },
         nullptr, nullptr},
    };
    // As a service of the account nobody would judge it, so that root can
    // stand for any trusted account (the folders above are root's).
    const KvTrustedAccounts Accounts =
        Root ? KvTrustedAccounts{Nobody, Nobody} : KvTrustedAccounts::OfProcess();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.NeedsRoot && !Root)
            continue; // only root gives a folder to another account
        KvTempDir Dir;
        const std::string File = Dir.Write("home/base/Markup/INVOICE.mku", "[PDF]\r\n");
        const std::string AtFault = C.Change(Dir);
        const std::string Asked =
            fs::exists(Dir.Path("shared/base")) ? Dir.Path("shared/base/Markup/INVOICE.mku") : File;
        const KvTrustedFile Opened(Asked, Accounts);
        if (AtFault.empty()) {
            EXPECT_TRUE(Opened.Trust()) << Opened.Trust().Path << " " << Opened.Trust().Fault;
            EXPECT_EQ(Opened.Resolved(), File);
            EXPECT_EQ(Opened.Read(), "[PDF]\r\n");
            continue;
        }
        EXPECT_FALSE(Opened.Trust());
        EXPECT_FALSE(Opened.Opened());
        EXPECT_EQ(Opened.Trust().Path, AtFault);
        EXPECT_EQ(Opened.Trust().Fault, C.Fault);
        EXPECT_EQ(Opened.Trust().Mend, fmt::format(fmt::runtime(C.Mend), AtFault));
        EXPECT_EQ(KvTrustOfFolder(KvFolderOf(Asked), Accounts).Path, AtFault);
    }
}

// What is not a regular file is not opened, and says why; a FIFO in a
// file's place is not waited on.
TEST(KvTrustedFiles, OnlyARegularFileIsOpened) {
    TMarkupFolder M;
    ASSERT_EQ(::mkfifo(M.Dir.Path("Markup/FIFO.mku").c_str(), 0640), 0);
    struct TCase {
        const char* Name;
        std::string Path;
        int Errno;
    };
    const TCase Cases[] = {
        {"a file", M.File, 0},
        {"missing", M.Dir.Path("Markup/NONE.mku"), ENOENT},
        {"below a file", M.File + "/x", ENOTDIR},
        {"a folder", M.Folder, EISDIR},
        {"a FIFO", M.Dir.Path("Markup/FIFO.mku"), EINVAL},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const KvTrustedFile Opened(C.Path, KvTrustedAccounts::OfProcess());
        EXPECT_TRUE(Opened.Trust());
        EXPECT_EQ(Opened.Errno(), C.Errno);
        EXPECT_EQ(Opened.Opened(), C.Errno == 0);
        if (C.Errno == ENOENT || C.Errno == ENOTDIR) {
            EXPECT_EQ(Opened.Read(), std::nullopt);
        } else if (C.Errno != 0) {
            EXPECT_THROW(Opened.Read(), KvError);
        }
    }
}
