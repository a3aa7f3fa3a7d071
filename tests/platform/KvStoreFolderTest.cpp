#include "platform/KvStoreFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvXattr.h"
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

} // namespace
