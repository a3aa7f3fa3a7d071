#include "platform/KvStoreFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvXattr.h"
#include "tests/support/HungMount.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Missing levels are made below the root, group-shared, never the root
// itself; a level that is a link or a file is refused by its path.
TEST(KvStoreFolder, ReachesTheFolderLevelByLevel) {
    KvTempDir Dir;
    KvCreateFolders(Dir.Path("Root"));
    const KvStoreFolder Made = KvStoreFolder::Open(Dir.Root(), Dir.Path("Root"), Dir.Path("Root/a/b"), true);
    EXPECT_EQ(Made.Path(), Dir.Path("Root/a/b"));
    struct stat St;
    ASSERT_EQ(::stat(Dir.Path("Root/a/b").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 02770u);

    const auto RefusedAt = [&](const std::string& Root, const std::string& Folder, bool Create) {
        try {
            KvStoreFolder::Open(Dir.Root(), Dir.Path(Root), Dir.Path(Folder), Create);
        } catch (const KvStoreFolderRefused& E) {
            return E.Level() + " " + std::to_string(E.Errno());
        }
        return std::string("opened");
    };
    EXPECT_EQ(RefusedAt("Missing", "Missing/a", true), Dir.Path("Missing") + " " + std::to_string(ENOENT));
    EXPECT_FALSE(KvFolderExists(Dir.Path("Missing")));
    EXPECT_EQ(RefusedAt("Root", "Root/c", false), Dir.Path("Root/c") + " " + std::to_string(ENOENT));

    KvCreateFolders(Dir.Path("Elsewhere"));
    fs::create_directory_symlink(Dir.Path("Elsewhere"), Dir.Path("Root/link"));
    Dir.Write("Root/file", "x");
    EXPECT_EQ(RefusedAt("Root", "Root/link/x", true), Dir.Path("Root/link") + " " + std::to_string(ELOOP));
    EXPECT_EQ(RefusedAt("Root/link", "Root/link", true), Dir.Path("Root/link") + " " + std::to_string(ELOOP));
    EXPECT_EQ(RefusedAt("Root", "Root/file/x", true), Dir.Path("Root/file") + " " + std::to_string(ENOTDIR));
    EXPECT_TRUE(fs::is_empty(Dir.Path("Elsewhere")));
    // The start is the administrator's: a link there is followed.
    fs::create_directory_symlink(Dir.Path("Root"), Dir.Path("Admin"));
    EXPECT_NO_THROW(KvStoreFolder::Open(Dir.Path("Admin"), Dir.Path("Admin"), Dir.Path("Admin/a"), false));
}

// Renames never replace; links are listed as nothing, never followed for a
// mark; a copy carries its mark and the source's attributes.
TEST(KvStoreFolder, WorksThroughTheFolder) {
    KvTempDir Dir;
    const std::string Source = Dir.Write("job.pdf", "new");
    ASSERT_TRUE(KvSetUserAttribute(Source, "user.xdg.comment", "summary").Ok());
    KvCreateFolders(Dir.Path("Store"));
    const KvStoreFolder Folder = KvStoreFolder::Open(Dir.Root(), Dir.Root(), Dir.Path("Store"), false);
    Dir.Write("Store/a.pdf", "a");
    Dir.Write("Store/b.pdf", "b");
    fs::create_symlink(Source, Dir.Path("Store/link.pdf"));
    ASSERT_TRUE(KvSetUserAttribute(Source, KvKeptMark, "x/y/z").Ok());

    EXPECT_EQ(Folder.Rename("a.pdf", "b.pdf").Errno(), EEXIST);
    EXPECT_EQ(KvReadAll(Dir.Path("Store/b.pdf")), "b");
    auto Names = Folder.ListFiles();
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(Folder.Has("link.pdf"));
    EXPECT_EQ(Folder.MarkOf("link.pdf"), std::nullopt);

    KvStoreFolder::CopyOptions Options;
    Options.Mark = "base/LP000001/Doc";
    EXPECT_THROW(Folder.CopyIn(Source, "a.pdf", Options), KvError);
    EXPECT_EQ(KvReadAll(Dir.Path("Store/a.pdf")), "a");
    EXPECT_TRUE(Folder.CopyIn(Source, "c.pdf", Options).Marked);
    EXPECT_EQ(Folder.MarkOf("c.pdf"), "base/LP000001/Doc");
    EXPECT_EQ(KvGetUserAttribute(Dir.Path("Store/c.pdf"), "user.xdg.comment"), "summary");
    Options.Replace = true;
    Options.Mark.clear();
    EXPECT_FALSE(Folder.CopyIn(Source, "a.pdf", Options).Marked);
    EXPECT_EQ(KvReadAll(Dir.Path("Store/a.pdf")), "new");
    EXPECT_EQ(Folder.MarkOf("a.pdf"), std::nullopt);
    EXPECT_TRUE(Folder.Delete("link.pdf").Ok());
    EXPECT_EQ(KvReadAll(Source), "new");

    // A copy cut short by a kill left its temporary file: the same copy
    // taken up again (the same TempTag) removes it. A probe leaves nothing.
    Dir.Write("Store/.~kvjob7.0.tmp", "ne");
    Options.TempTag = "job7.0";
    EXPECT_NO_THROW(Folder.CopyIn(Source, "d.pdf", Options));
    EXPECT_TRUE(Folder.ProbeWriting("job7").Ok());
    Names = Folder.ListFiles();
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "d.pdf"}));
}

// The start is the administrator's and may be a link (an archive on another
// disk): where it leads must be a folder the service trusts, else nothing
// is kept there and the text says why and how it is mended.
TEST(KvStoreFolder, AStartThatIsALinkLeadsToATrustedFolder) {
    KvTempDir Dir;
    KvCreateFolders(Dir.Path("Disk/Archive"));
    ASSERT_EQ(::chmod(Dir.Path("Disk/Archive").c_str(), 02770), 0);
    fs::create_directory_symlink(Dir.Path("Disk/Archive"), Dir.Path("Keep"));
    EXPECT_NO_THROW(KvStoreFolder::Open(Dir.Path("Keep"), Dir.Path("Keep"), Dir.Path("Keep/a"), true));
    EXPECT_TRUE(KvFolderExists(Dir.Path("Disk/Archive/a")));

    ASSERT_EQ(::chmod(Dir.Path("Disk/Archive").c_str(), 0777), 0);
    try {
        KvStoreFolder::Open(Dir.Path("Keep"), Dir.Path("Keep"), Dir.Path("Keep/b"), true);
        ADD_FAILURE() << "opened";
    } catch (const KvStoreFolderRefused& E) {
        EXPECT_TRUE(E.NamesLevel());
        EXPECT_EQ(E.Level(), Dir.Path("Keep"));
        EXPECT_EQ(E.Text(), Dir.Path("Keep") + " is a symbolic link to " + Dir.Path("Disk/Archive") +
                                ", which may be written by every account (mode 0777): any account could "
                                "change where kept documents go. No document is kept there until that is "
                                "mended: chmod o-w " +
                                Dir.Path("Disk/Archive"));
    }
    EXPECT_FALSE(KvFolderExists(Dir.Path("Disk/Archive/b")));
}

// The start is reached from / as every folder the service writes into: a
// plain folder on the way may be a user's own (a root the administrator
// put in a home folder serves while the user leaves its path alone), but a
// link is followed only where it and the folder holding it are the
// installation's, and the folder reached must be one the service trusts,
// whether a link leads there or not. What is refused is not touched.
TEST(KvStoreFolder, AStartIsReachedThroughTheInstallationsLinksToATrustedFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives a folder to another account";
    constexpr unsigned Nobody = 65534;
    const auto Give = [](const std::string& Path, unsigned Owner, unsigned Mode) {
        ASSERT_EQ(::lchown(Path.c_str(), Owner, Owner), 0) << Path;
        if (!fs::is_symlink(Path)) {
            ASSERT_EQ(::chmod(Path.c_str(), Mode), 0) << Path;
        }
    };
    const std::string Owner = "the account nobody, which is neither root, nor the account the service runs "
                              "as (root), nor a member of its group (root)";
    struct TCase {
        const char* Name;
        // Changes the layout below Dir: the user's home/x/Archive, an archive
        // of root's, and Elsewhere, the service's own folder; returns the
        // start.
        std::function<std::string(const KvTempDir& Dir)> Change;
        const char* Text; // {0}: Dir; none: opened
    };
    const TCase Cases[] = {
        {"a root in a user's folder", [](const KvTempDir& Dir) { return Dir.Path("home/x/Archive"); },
         nullptr},
        {"the user puts its own link in place of a folder on the way",
         [&](const KvTempDir& Dir) {
             fs::rename(Dir.Path("home/x"), Dir.Path("home/x.old"));
             fs::create_directory_symlink(Dir.Path("Elsewhere"), Dir.Path("home/x"));
             Give(Dir.Path("home/x"), Nobody, 0);
             return Dir.Path("home/x/Archive");
         },
         "{0}/home/x/Archive: {0}/home/x is a link that belongs to OWNER: the account nobody could change "
         "where kept documents go. No document is kept there until that is mended: rm {0}/home/x"},
        {"a link of root's in a user's folder",
         [](const KvTempDir& Dir) {
             fs::rename(Dir.Path("home/x"), Dir.Path("home/x.old"));
             fs::create_directory_symlink(Dir.Path("Elsewhere"), Dir.Path("home/x"));
             return Dir.Path("home/x/Archive");
         },
         "{0}/home/x/Archive: {0}/home belongs to OWNER: the account nobody could change where kept "
         "documents "
         "go. No document is kept there until that is mended: what the service uses moved out of {0}/home "
         "into a folder of the installation's own"},
        {"a root of another account",
         [&](const KvTempDir& Dir) {
             Give(Dir.Path("home/x/Archive"), Nobody, 0755);
             return Dir.Path("home/x/Archive");
         },
         "{0}/home/x/Archive belongs to OWNER: the account nobody could change where kept documents go. No "
         "document is kept there until that is mended: what the service uses moved out of {0}/home/x/Archive "
         "into a folder of the installation's own"},
        {"a root every account may write",
         [&](const KvTempDir& Dir) {
             Give(Dir.Path("Elsewhere/Archive"), 0, 0777);
             return Dir.Path("Elsewhere/Archive");
         },
         "{0}/Elsewhere/Archive may be written by every account (mode 0777): any account could change where "
         "kept documents go. No document is kept there until that is mended: chmod o-w "
         "{0}/Elsewhere/Archive"},
        {"a root every account may make entries in, as /tmp",
         [&](const KvTempDir& Dir) {
             Give(Dir.Path("Elsewhere/Archive"), 0, 01777);
             return Dir.Path("Elsewhere/Archive");
         },
         "{0}/Elsewhere/Archive may be written by every account (mode 01777): any account could change where "
         "kept documents go. No document is kept there until that is mended: a folder of the installation's "
         "own in place of {0}/Elsewhere/Archive"},
        {"a link to it",
         [&](const KvTempDir& Dir) {
             Give(Dir.Path("Elsewhere/Archive"), 0, 01777);
             fs::create_directory_symlink(Dir.Path("Elsewhere/Archive"), Dir.Path("Keep"));
             return Dir.Path("Keep");
         },
         "{0}/Keep is a symbolic link to {0}/Elsewhere/Archive, which may be written by every account (mode "
         "01777): any account could change where kept documents go. No document is kept there until that is "
         "mended: a folder of the installation's own in place of {0}/Elsewhere/Archive"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        KvCreateFolders(Dir.Path("home/x/Archive"));
        KvCreateFolders(Dir.Path("Elsewhere/Archive"));
        Give(Dir.Path("home"), Nobody, 0755);
        Give(Dir.Path("home/x"), Nobody, 0755);
        const std::string Start = C.Change(Dir);
        if (!C.Text) {
            EXPECT_NO_THROW(KvStoreFolder::Open(Start, Start, Start + "/a", true));
            EXPECT_TRUE(KvFolderExists(Start + "/a"));
            continue;
        }
        std::string Expected = fmt::format(fmt::runtime(C.Text), Dir.Root());
        if (const size_t At = Expected.find("OWNER"); At != std::string::npos)
            Expected.replace(At, 5, Owner);
        try {
            KvStoreFolder::Open(Start, Start, Start + "/a", true);
            ADD_FAILURE() << "opened";
        } catch (const KvStoreFolderRefused& E) {
            EXPECT_TRUE(E.NamesLevel());
            EXPECT_EQ(E.Level(), Start);
            EXPECT_EQ(E.Text(), Expected);
        }
        EXPECT_FALSE(fs::exists(Dir.Path("Elsewhere/Archive/a")));
        EXPECT_FALSE(fs::exists(Dir.Path("home/x/Archive/a")));
        EXPECT_FALSE(fs::exists(Dir.Path("home/x.old/Archive/a")));
    }
}

// A store folder reached from the home folder (the base folder) with
// neither a link nor a mount point on the way is opened from there, as the
// folder itself; anything else is left to the walk from / (nullopt), which
// says why it refuses or follows a link it trusts.
TEST(KvStoreFolder, OpensFromHomeOnlyWithoutALinkOnTheWay) {
    KvTempDir Dir;
    const std::string Home = Dir.Path("base"), Keep = Dir.Path("base/Keep");
    KvCreateFolders(Keep + "/Docs/a");
    KvCreateFolders(Dir.Path("Disk/Archive/Docs"));
    KvCreateFolders(Dir.Path("Elsewhere"));
    KvCreateFolders(Dir.Path("base/Open"));
    ASSERT_EQ(::chmod(Dir.Path("base/Open").c_str(), 0777), 0);
    fs::create_directory_symlink(Dir.Path("Disk/Archive"), Dir.Path("base/Linked"));
    fs::create_directory_symlink(Dir.Path("Elsewhere"), Keep + "/Docs/link");
    struct TCase {
        const char* Name;
        std::string Start, Folder;
        bool Opened;
    };
    const TCase Cases[] = {
        {"a folder below Keep/", Keep, Keep + "/Docs/a", true},
        {"Keep/ itself", Keep, Keep, true},
        {"a start that is a link", Dir.Path("base/Linked"), Dir.Path("base/Linked/Docs"), false},
        {"a link below the start", Keep, Keep + "/Docs/link", false},
        {"a level still to be made", Keep, Keep + "/Docs/b", false},
        {"a \"..\" level", Keep, Keep + "/Docs/../Docs", false},
        {"a start outside the home", Dir.Path("Disk/Archive"), Dir.Path("Disk/Archive/Docs"), false},
        {"a start every account may write", Dir.Path("base/Open"), Dir.Path("base/Open"), false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Opened = KvStoreFolder::OpenAtHome(Home, C.Start, C.Start, C.Folder);
        ASSERT_EQ(Opened.has_value(), C.Opened);
        if (!Opened)
            continue;
        EXPECT_EQ(Opened->Path(), C.Folder);
        const auto Id = KvFolderIdOf(C.Folder);
        ASSERT_TRUE(Id);
        EXPECT_EQ(Opened->Id().Device, Id->Device);
        EXPECT_EQ(Opened->Id().Inode, Id->Inode);
    }
    EXPECT_TRUE(fs::is_empty(Dir.Path("Elsewhere")));
    EXPECT_FALSE(fs::exists(Keep + "/Docs/b"));
}

// A disk mounted over the start or a level below it is never entered from
// the home folder: the open answers at once, without a call on that disk,
// where a disk that does not answer would hold it.
TEST(KvStoreFolder, OpensFromHomeNeverIntoAMount) {
    struct TCase {
        const char* Name;
        const char* Mount;  // below the base folder
        const char* Folder; // the store folder, below Keep/
    };
    const TCase Cases[] = {
        {"a disk mounted over Keep/", "Keep", "Keep/Reports"},
        {"a disk mounted below Keep/", "Keep/Hung", "Keep/Hung/Reports"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string Keep = Dir.Path("base/Keep");
        KvCreateFolders(Keep);
        auto Hung = std::make_unique<THungMount>(Dir.Path("base/") + C.Mount);
        if (!Hung->Active())
            GTEST_SKIP() << "the disk that never answers needs root and /dev/fuse";
        std::atomic<bool> Done{false}, Opened{true};
        std::thread Asking([&] {
            Opened = KvStoreFolder::OpenAtHome(Dir.Path("base"), Keep, Keep, Dir.Path("base/") + C.Folder)
                         .has_value();
            Done = true;
        });
        EXPECT_TRUE(KvWaitUntil([&] { return Done.load(); }, [] { return THungMount::Waits(::getpid()); }))
            << "the open waits on the mount";
        // The mount goes first: a call that waits on it then fails and its thread ends.
        Hung.reset();
        Asking.join();
        EXPECT_FALSE(Opened.load());
    }
}

} // namespace
