#include "platform/KvTrustedFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/KvBaseFolder.h"
#include "platform/KvLibrary.h"
#include "platform/KvPath.h"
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
        EXPECT_TRUE(KvTrustOfFile(M.File));
        EXPECT_TRUE(KvTrustOfFolder(M.Folder));
    }
    // What is not there is for its reader to find missing.
    TMarkupFolder M;
    EXPECT_TRUE(KvTrustOfFile(M.Dir.Path("Markup/NONE.mku")));
    EXPECT_TRUE(KvTrustOfFolder(M.Dir.Path("Res")));
    // A root-only folder outside, that a link leads to, is root's own.
    fs::create_symlink("/root", M.Dir.Path("Res"));
    EXPECT_TRUE(KvTrustOfFolder(M.Dir.Path("Res")));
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
        {"sticky makes no difference", 01777, 0644, false, false, true,
         "may be written by every account (mode 01777)", "chmod o-w"},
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
        const KvTrust Trust = KvTrustOfFile(Asked);
        EXPECT_FALSE(Trust);
        EXPECT_EQ(Trust.Path, AtFault);
        EXPECT_EQ(Trust.Fault, C.Fault);
        EXPECT_EQ(Trust.Mend, std::string(C.Mend) + " " + AtFault);
        if (C.FolderAtFault) {
            EXPECT_EQ(KvTrustOfFolder(M.Folder).Fault, C.Fault);
        }
    }
}

// An entry of an account that is neither root nor the service's: refused
// whatever its mode, as a file or as the folder holding one.
TEST(KvTrustedFiles, AnotherAccountsEntryIsRefusedWhateverItsMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another account";
    const std::string Fault = "belongs to the account nobody, which is neither root nor the account the "
                              "service runs as (root)";
    {
        TMarkupFolder M;
        ASSERT_EQ(::chown(M.File.c_str(), Nobody, static_cast<gid_t>(-1)), 0);
        const KvTrust Trust = KvTrustOfFile(M.File);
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
    for (const KvTrust& Trust : {KvTrustOfFolder(M.Folder), KvTrustOfFile(M.File)}) {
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
    EXPECT_EQ(Refused.Error(), KvUntrustedText("The library", Library, KvTrustOfFile(Library)));
    EXPECT_THROW(KvOpenLibrary(Dir.Root(), "KorvelProps"), KvUntrustedFile);
    ASSERT_EQ(::chmod(Library.c_str(), 0755), 0);
    EXPECT_TRUE(KvOpenLibrary(Dir.Root(), "KorvelProps").Loaded());
}
