#include "platform/KvAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/KvTrustedFiles.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

namespace {

// Accounts and groups no system knows, so their names are their numbers:
// the service's account and group, and an administrator of that group.
constexpr unsigned Service = 64101;
constexpr unsigned Admin = 64102;

// Markup/INVOICE.mku below a folder every account may pass, both of the
// service's account and group (02770, 0660) until a case changes them.
struct TMarkupFolder {
    KvTempDir Dir;
    std::string Folder = Dir.Path("Markup");
    std::string File = Dir.Write("Markup/INVOICE.mku", "[PDF]\r\nTITLE=Invoice\r\n");
    TMarkupFolder() {
        ::chmod(Dir.Root().c_str(), 0755);
        Set(Folder, Service, Service, 02770);
        Set(File, Service, Service, 0660);
    }
    static void Set(const std::string& Path, unsigned Owner, unsigned Group, unsigned Mode) {
        EXPECT_EQ(::chown(Path.c_str(), Owner, Group), 0) << Path;
        EXPECT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
    }
};

} // namespace

// A file that is there but closed to the service is named with what keeps
// the service out (the first entry from the top, the file or a folder on the
// way) and the change that opens it to the service's group: an
// administrator's copy made under umask 077, a file of another group, a
// folder made without the group's search right. Root reads everything.
TEST(KvAccess, WhatTheServiceCannotReadIsNamedWithTheChangeThatOpensItToTheGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the files are given to other accounts (the test needs root)";
    struct TCase {
        const char* Name;
        KvTrustedAccounts Accounts;
        unsigned FolderOwner, FolderGroup, FolderMode;
        unsigned FileOwner, FileGroup, FileMode;
        bool AtFolder;     // the entry at fault is Markup/, not the file
        const char* Fault; // none: the service reads it
        const char* Mend;  // {0} the entry
    };
    // One case a row: the accounts; Markup/'s owner, group and mode; the
    // file's; the entry at fault; its fault and mend.
    // clang-format off
    const TCase Cases[] = {
        {"an administrator's copy, group-shared", {Service, Service},
         Service, Service, 02770, Admin, Service, 0640, false, nullptr, nullptr},
        {"root's service reads everything", {0, 0},
         Service, Service, 02700, Admin, Admin, 0600, false, nullptr, nullptr},
        {"an administrator's copy under umask 077", {Service, Service},
         Service, Service, 02770, Admin, Service, 0600, false,
         "may not be read by its group 64101 (mode 0600)", "chmod g+r {0}"},
        {"the service's own without its read right", {Service, Service},
         Service, Service, 02770, Service, Service, 0260, false,
         "may not be read by its owner 64101, the service's account (mode 0260)", "chmod u+r {0}"},
        {"an administrator's copy in her own group", {Service, Service},
         Service, Service, 02770, Admin, Admin, 0640, false,
         "belongs to the account 64102 and the group 64102, which the service's account is not in, and may "
         "not be read by other accounts (mode 0640)",
         "chgrp 64101 {0} && chmod g+r {0}"},
        {"an administrator's folder the group may search", {Service, Service},
         Admin, Service, 02750, Service, Service, 0660, false, nullptr, nullptr},
        {"a folder on the way closed to the group", {Service, Service},
         Admin, Service, 02700, Service, Service, 0660, true,
         "may not be searched by its group 64101 (mode 2700)", "chmod g+x {0}"},
    };
    // clang-format on
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMarkupFolder M;
        TMarkupFolder::Set(M.File, C.FileOwner, C.FileGroup, C.FileMode);
        TMarkupFolder::Set(M.Folder, C.FolderOwner, C.FolderGroup, C.FolderMode);
        const KvAccessFault Fault = KvServiceReadFault(M.File, C.Accounts);
        const std::string Text = KvUnreadableText("The markup INVOICE", M.File, EACCES, C.Accounts);
        if (!C.Fault) {
            EXPECT_FALSE(Fault) << Fault.Path << " " << Fault.Fault;
            continue;
        }
        const std::string Entry = C.AtFolder ? M.Folder : M.File;
        EXPECT_EQ(Fault.Path, Entry);
        EXPECT_EQ(Fault.Fault, C.Fault);
        EXPECT_EQ(Fault.Mend, fmt::format(fmt::runtime(C.Mend), Entry));
        EXPECT_EQ(Text,
                  fmt::format("The markup INVOICE ({}) cannot be read by the service (the account 64101): "
                              "{} {}. It is read once that is mended: {}",
                              M.File, C.AtFolder ? M.Folder : std::string("it"), C.Fault, Fault.Mend));
    }
}

// Where the modes do not tell why (another failure than a refused
// permission), the system's reason stands alone.
TEST(KvAccess, AFailureTheModesDoNotExplainKeepsTheSystemsReason) {
    TMarkupFolder M;
    EXPECT_EQ(KvUnreadableText("The address book customers", M.File, EIO, {Service, Service}),
              "The address book customers (" + M.File +
                  ") cannot be read by the service (the account 64101): Input/output error");
}

// A desktop program's account that is not in the group of a folder it needs
// is told so, with the command that puts it in; folders not made yet pass.
TEST(KvAccess, AnAccountOutsideTheGroupOfAFolderItNeedsIsToldToJoinIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test acts as the account nobody (it needs root)";
    KvTempDir Dir;
    ::chmod(Dir.Root().c_str(), 0755);
    const std::string Base = Dir.Path("base");
    const std::string Temp = Dir.Path("base/Temp");
    std::filesystem::create_directories(Temp);
    ::chmod(Base.c_str(), 0755);
    ASSERT_EQ(::chown(Temp.c_str(), Service, Service), 0);
    ASSERT_EQ(::chmod(Temp.c_str(), 02770), 0);
    std::filesystem::create_directories(Dir.Path("mine"));
    KvOrdinaryAccount Nobody(Dir.Path("mine"));
    EXPECT_FALSE(KvProcessFolderFault({Base, Dir.Path("base/Queue")}));
    const KvAccessFault Fault = KvProcessFolderFault({Base, Temp, Dir.Path("base/Queue")});
    EXPECT_EQ(Fault.Path, Temp);
    EXPECT_EQ(Fault.Fault,
              "may be searched and read by its owner and the group 64101 alone (mode 2770), and the "
              "account nobody is not in that group");
    EXPECT_EQ(Fault.Mend, "usermod -aG 64101 nobody (in force at the account's next login)");
}
