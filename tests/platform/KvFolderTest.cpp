#include "platform/KvFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

TEST(KvFolder, CreatesEveryMissingLevelGroupShared) {
    KvTempDir Dir;
    const std::string Deep = Dir.Path("a/b/c");
    KvCreateFolders(Deep);
    for (const char* Level : {"a", "a/b", "a/b/c"}) {
        struct stat St;
        ASSERT_EQ(::stat(Dir.Path(Level).c_str(), &St), 0) << Level;
        EXPECT_EQ(St.st_mode & 07777, 02770u) << Level;
    }
    // Creating what is there already is no failure.
    KvCreateFolders(Deep);
    KvCreateFolder(Deep);
    EXPECT_TRUE(KvFolderExists(Deep));
    EXPECT_TRUE(KvFolderWritable(Deep));
}

TEST(KvFolder, AFileInTheWayAndAMissingParentThrowWithErrno) {
    KvTempDir Dir;
    Dir.Write("Blocked", "x");
    try {
        KvCreateFolders(Dir.Path("Blocked/sub"));
        ADD_FAILURE() << "no error";
    } catch (const KvError& E) {
        EXPECT_NE(E.Errno(), 0);
        EXPECT_NE(E.Text().find(Dir.Path("Blocked")), std::string::npos) << E.Text();
    }
    try {
        KvCreateFolder(Dir.Path("no/such"));
        ADD_FAILURE() << "no error";
    } catch (const KvError& E) {
        EXPECT_EQ(E.Errno(), ENOENT);
    }
    EXPECT_FALSE(KvFolderExists(Dir.Path("Blocked")));
    EXPECT_FALSE(KvFolderWritable(Dir.Path("missing")));
}

TEST(KvFolder, ListsOnlyRegularFiles) {
    KvTempDir Dir;
    Dir.Write("q/LP000001.Con", "");
    Dir.Write("q/LP000001.pdf", "");
    Dir.Write("q/sub/LP000002.Con", "");
    // A link counts as what it points to.
    ASSERT_EQ(::symlink("LP000001.pdf", Dir.Path("q/LP000003.Con").c_str()), 0);
    ASSERT_EQ(::symlink("sub", Dir.Path("q/LP000004.Con").c_str()), 0);
    ASSERT_EQ(::symlink("gone", Dir.Path("q/LP000005.Con").c_str()), 0);
    auto Names = KvListFolderFiles(Dir.Path("q"));
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"LP000001.Con", "LP000001.pdf", "LP000003.Con"}));
    EXPECT_TRUE(KvListFolderFiles(Dir.Path("missing")).empty());
}

TEST(KvFolder, SameFolderThroughDotsLinksAndFinalSeparators) {
    KvTempDir Dir;
    KvCreateFolders(Dir.Path("a/b"));
    ASSERT_EQ(symlink(Dir.Path("a").c_str(), Dir.Path("link").c_str()), 0);
    EXPECT_TRUE(KvSameFolder(Dir.Path("a/b"), Dir.Path("a/./c/../b/")));
    EXPECT_TRUE(KvSameFolder(Dir.Path("link/b"), Dir.Path("a/b")));
    EXPECT_TRUE(KvSameFolder(Dir.Path("gone/x"), Dir.Path("gone/y/../x")));
    EXPECT_FALSE(KvSameFolder(Dir.Path("a"), Dir.Path("a/b")));
    EXPECT_FALSE(KvSameFolder(Dir.Path("gone"), Dir.Path("a")));
}

TEST(KvFolder, QuietlyCreatedFolderAndWriteCheck) {
    KvTempDir Dir;
    const std::string Folder = Dir.Path("Queue");
    KvCreateFolderQuietly(Folder);
    KvCreateFolderQuietly(Folder); // existing: nothing happens
    struct stat St;
    ASSERT_EQ(::stat(Folder.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 02770u);
    EXPECT_TRUE(KvFolderWritable(Folder));
    EXPECT_EQ(KvRun("/bin/sh", {"-c", "ls -A '" + Folder + "' | wc -l"}).Out, "0\n");
    EXPECT_FALSE(KvFolderWritable(Dir.Path("missing")));
    KvCreateFolderQuietly(Dir.Path("a/b")); // only the last component is created
    EXPECT_NE(::stat(Dir.Path("a/b").c_str(), &St), 0);
}

// A folder is made where it is missing; what keeps a file from being
// written in it comes back as its errno.
TEST(KvFolder, AWritableFolderIsMadeOrItsCauseGiven) {
    KvTempDir Dir;
    EXPECT_TRUE(KvMakeWritableFolder(Dir.Path("Queue")).Ok());
    EXPECT_TRUE(KvFolderExists(Dir.Path("Queue")));
    EXPECT_TRUE(KvMakeWritableFolder(Dir.Path("Queue")).Ok()) << "there already";
    Dir.Write("File", "in the way");
    EXPECT_EQ(KvMakeWritableFolder(Dir.Path("File")).Errno(), EEXIST);
    EXPECT_EQ(KvMakeWritableFolder(Dir.Path("a/b")).Errno(), ENOENT);
    ASSERT_EQ(::chmod(Dir.Path("Queue").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0555), 0);
    {
        const KvOrdinaryAccount Account(Dir.Root());
        EXPECT_EQ(KvMakeWritableFolder(Dir.Path("Queue")).Errno(), EACCES) << "read-only, there";
        EXPECT_EQ(KvMakeWritableFolder(Dir.Path("Keep")).Errno(), EACCES) << "missing, not to be made";
    }
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0700), 0);
}

TEST(KvFolder, SystemText) {
    const std::string Os = KvOsVersionText();
    EXPECT_NE(Os.find(" - "), std::string::npos);
    EXPECT_NE(Os.rfind("NT4", 0), 0u);
    EXPECT_NE(Os.rfind("Win", 0), 0u);
}
