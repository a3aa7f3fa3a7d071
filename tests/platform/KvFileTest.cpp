#include "platform/KvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/sysmacros.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvDiskSync.h"
#include "platform/KvError.h"
#include "platform/KvFolder.h"
#include "platform/KvLockFile.h"
#include "platform/KvLockedFile.h"
#include "platform/KvPath.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/TestSupport.h"

TEST(KvFile, OverwriteKeepsTheFileAndCutsItToTheNewBytes) {
    KvTempDir Dir;
    struct TCase {
        const char* Old;
        const char* New;
    };
    for (const TCase& C : {TCase{"a much longer first content\r\n", "short\r\n"},
                           TCase{"x", "a longer second content\r\n"}, TCase{"old", ""}}) {
        const std::string File = Dir.Write("f.Tmp", C.Old);
        ::chmod(File.c_str(), 0644);
        struct stat Before;
        ASSERT_EQ(::stat(File.c_str(), &Before), 0);
        KvOverwriteFile(File, C.New);
        EXPECT_EQ(KvReadAll(File), C.New) << C.Old;
        struct stat After;
        ASSERT_EQ(::stat(File.c_str(), &After), 0);
        EXPECT_EQ(After.st_ino, Before.st_ino) << "written in place";
        EXPECT_EQ(After.st_mode & 07777, 0660u) << "group-shared, never world-readable";
    }
}

TEST(KvFile, OverwriteCreatesAMissingFileAndFailsInAMissingFolder) {
    KvTempDir Dir;
    KvOverwriteFile(Dir.Path("new.Tmp"), "text");
    EXPECT_EQ(KvReadAll(Dir.Path("new.Tmp")), "text");
    EXPECT_THROW(KvOverwriteFile(Dir.Path("no/such/f.Tmp"), "text"), KvError);
}

namespace {

// The errno of the KvError that Action throws; 0 when it throws none.
template <typename F> int ErrnoOf(F Action) {
    try {
        Action();
    } catch (const KvError& E) {
        return E.Errno();
    }
    return 0;
}

} // namespace

TEST(KvFile, ReadFileTakesWhatEveryKindOfFileHolds) {
    KvTempDir Dir;
    EXPECT_EQ(KvReadFile(Dir.Write("empty", "")), "");
    EXPECT_EQ(KvReadFile(Dir.Write("small", "the document")), "the document");
    const std::string Large(200000, 'x');
    EXPECT_EQ(KvReadFile(Dir.Write("large", Large)), Large);
    // The kernel's own files say they are empty and hold text all the same.
    const std::optional<std::string> Status = KvReadFile("/proc/self/status");
    ASSERT_TRUE(Status.has_value());
    EXPECT_NE(Status->find("\nUmask:"), std::string::npos);
    EXPECT_EQ(Status->back(), '\n');
}

TEST(KvFile, ActionsThrowWithErrnoQuestionsAnswerNeutrally) {
    KvTempDir Dir;
    const std::string Missing = Dir.Path("missing.pdf");
    EXPECT_EQ(ErrnoOf([&] { KvMoveFile(Missing, Dir.Path("x.pdf")); }), ENOENT);
    EXPECT_EQ(ErrnoOf([&] { KvCopyFile(Missing, Dir.Path("x.pdf")); }), ENOENT);
    EXPECT_EQ(ErrnoOf([&] { KvCreateSharedFile(Dir.Path("no/such/f"), false); }), ENOENT);
    // A file that is gone already is what a delete wants.
    EXPECT_EQ(ErrnoOf([&] { KvDeleteFile(Missing); }), 0);
    Dir.Write("folder/f", "x");
    EXPECT_NE(ErrnoOf([&] { KvDeleteFile(Dir.Path("folder")); }), 0);
    KvDeleteFileQuietly(Dir.Path("folder"));
    EXPECT_FALSE(KvReadFile(Missing).has_value());

    EXPECT_FALSE(KvFileExists(Missing));
    EXPECT_FALSE(KvFileExists(Dir.Path("folder")));
    EXPECT_EQ(KvFileSize(Missing), 0);
    EXPECT_EQ(KvFileAge(Missing), -1);
    EXPECT_EQ(KvFileSize(Dir.Write("five", "12345")), 5);
    EXPECT_GT(KvFileAge(Dir.Path("five")), 0);
}

TEST(KvFile, CopyReplacesTheTargetWholeAndGroupShared) {
    KvTempDir Dir;
    const std::string Source = Dir.Write("a.pdf", std::string(200000, 'a'));
    const std::string Target = Dir.Write("b.pdf", "old");
    KvCopyFile(Source, Target);
    EXPECT_EQ(KvReadAll(Target), std::string(200000, 'a'));
    struct stat St;
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0660u);
    // A failed copy leaves neither the target changed nor its temporary file.
    EXPECT_THROW(KvCopyFile(Dir.Path("missing"), Target), KvError);
    EXPECT_THROW(KvCopyFile(Source, Dir.Path("no/such/c.pdf")), KvError);
    EXPECT_EQ(KvReadAll(Target), std::string(200000, 'a'));
    EXPECT_FALSE(KvFileExists(Target + ".kvcopy"));
    // Only a regular file is copied: a FIFO that no program writes fails at
    // once, where its open waited for a writer without end; so does a
    // folder. The target stays as it was.
    const std::string Fifo = Dir.Path("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrnoOf([&] { KvCopyFile(Fifo, Target); }), EINVAL);
    // A move onto another file system copies, and so fails the same way.
    struct stat Here, Shm;
    if (::stat(Dir.Path("").c_str(), &Here) == 0 && ::stat("/dev/shm", &Shm) == 0 &&
        Here.st_dev != Shm.st_dev) {
        const std::string Away = "/dev/shm/korvel-move-" + std::to_string(::getpid());
        EXPECT_EQ(ErrnoOf([&] { KvMoveFileAnywhere(Fifo, Away, true); }), EINVAL);
        EXPECT_FALSE(std::filesystem::exists(Away));
    }
    EXPECT_EQ(ErrnoOf([&] { KvCopyFile(Dir.Path("no"), Target); }), ENOENT);
    EXPECT_EQ(ErrnoOf([&] { KvCopyFile(Dir.Path(""), Target); }), EISDIR);
    EXPECT_EQ(KvReadAll(Target), std::string(200000, 'a'));
}

TEST(KvFile, MoveReplacesAndSharedFileKeepsOrEmpties) {
    KvTempDir Dir;
    const std::string A = Dir.Write("a", "new");
    const std::string B = Dir.Write("b", "old");
    KvMoveFile(A, B);
    EXPECT_FALSE(KvFileExists(A));
    EXPECT_EQ(KvReadAll(B), "new");
    KvCreateSharedFile(B, false);
    EXPECT_EQ(KvReadAll(B), "new");
    KvCreateSharedFile(B, true);
    EXPECT_EQ(KvReadAll(B), "");
}

TEST(KvFile, MoveToAnotherFileSystemCopiesAndDeletes) {
    // /dev/shm is a memory file system wherever Linux runs; the test folder
    // is on the disk.
    const std::string Other = "/dev/shm/korvel-move-" + std::to_string(::getpid());
    std::filesystem::create_directories(Other);
    struct stat A {
    }, B{};
    KvTempDir Dir;
    if (::stat(Other.c_str(), &A) != 0 || ::stat(Dir.Root().c_str(), &B) != 0 || A.st_dev == B.st_dev) {
        std::filesystem::remove_all(Other);
        GTEST_SKIP() << "no second file system";
    }
    const std::string Source = Other + "/LP000001.pdf";
    KvWriteFile(Source, "the document");
    const std::string Target = Dir.Write("Queue/Work/LP000001.pdf", "an older one");
    KvMoveFile(Source, Target);
    EXPECT_EQ(KvReadFile(Target), "the document");
    EXPECT_FALSE(KvFileExists(Source));
    EXPECT_EQ(std::filesystem::status(Target).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    // Nothing of the copy stays beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path("Queue/Work")),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(Other);
}

TEST(KvFile, CopyReplacesOnlyWhenAsked) {
    KvTempDir Dir;
    const std::string A = Dir.Write("a", "new"), B = Dir.Write("b", "old");
    EXPECT_EQ(ErrnoOf([&] { KvCopyFile(A, B, false); }), EEXIST);
    EXPECT_EQ(KvReadAll(B), "old");
    KvCopyFile(A, Dir.Path("c"), false);
    EXPECT_EQ(KvReadAll(Dir.Path("c")), "new");
    KvCopyFile(A, B);
    EXPECT_EQ(KvReadAll(B), "new");
    // No copy in progress is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Root()), {}), 3);
}

TEST(KvFile, MoveAnywhereWithinAndAcrossFileSystems) {
    KvTempDir Dir;
    const std::string A = Dir.Write("a", "one"), B = Dir.Write("b", "old");
    EXPECT_EQ(ErrnoOf([&] { KvMoveFileAnywhere(A, B, false); }), EEXIST);
    EXPECT_EQ(KvReadAll(A), "one");
    KvMoveFileAnywhere(A, B, true);
    EXPECT_FALSE(std::filesystem::exists(A));
    EXPECT_EQ(KvReadAll(B), "one");
    EXPECT_EQ(ErrnoOf([&] { KvMoveFileAnywhere(A, B, true); }), ENOENT);

    // /dev/shm is a memory file system of its own where the machine has one.
    std::string Other = "/dev/shm/korvel-test-XXXXXX";
    struct stat Here, There;
    if (::stat(Dir.Root().c_str(), &Here) != 0 || ::stat("/dev/shm", &There) != 0 ||
        Here.st_dev == There.st_dev || !::mkdtemp(Other.data()))
        GTEST_SKIP() << "no second file system";
    const struct TRemove {
        std::string Folder;
        ~TRemove() { std::filesystem::remove_all(Folder); }
    } Remove{Other};
    const std::string Far = Other + "/far";
    const std::string Kept = Dir.Write("kept", "x");
    KvMoveFileAnywhere(B, Far, false);
    EXPECT_FALSE(std::filesystem::exists(B));
    EXPECT_EQ(KvReadAll(Far), "one");
    EXPECT_EQ(ErrnoOf([&] { KvMoveFileAnywhere(Kept, Far, false); }), EEXIST);
    EXPECT_EQ(KvReadAll(Kept), "x");
    KvMoveFileAnywhere(Kept, Far, true);
    EXPECT_EQ(KvReadAll(Far), "x");
}

TEST(KvFile, CreateGivesTheFileItsNameAtOnceAndEmptiesAnExistingOne) {
    KvTempDir Dir;
    // New: there under its name before anything is written, then written
    // through the descriptor.
    const std::string New = Dir.Path("LP000001.lpr");
    const int Fd = KvCreateJobFile(New);
    ASSERT_GE(Fd, 0);
    EXPECT_TRUE(KvFileExists(New));
    EXPECT_EQ(KvFileSize(New), 0);
    ASSERT_EQ(::write(Fd, "data", 4), 4);
    ::close(Fd);
    EXPECT_EQ(KvReadAll(New), "data");

    // Existing: the same file, emptied, as open() with O_TRUNC leaves it.
    const std::string Old = Dir.Write("LP000002.pdf", "an earlier attempt");
    struct stat Before;
    ASSERT_EQ(::stat(Old.c_str(), &Before), 0);
    std::FILE* File = KvCreateStdFile(Old, true);
    ASSERT_NE(File, nullptr);
    std::fputs("new", File);
    std::rewind(File);
    char Back[8] = {};
    EXPECT_EQ(std::fread(Back, 1, sizeof Back, File), 3u);
    std::fclose(File);
    EXPECT_EQ(KvReadAll(Old), "new");
    struct stat After;
    ASSERT_EQ(::stat(Old.c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);

    errno = 0;
    EXPECT_EQ(KvCreateJobFile(Dir.Path("no/such/f.Tmp"), false), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(KvCreateStdFile(Dir.Path("no/such/f.Log")), nullptr);
}

TEST(KvFile, AReplacementLeavesNothingBesideItsTarget) {
    KvTempDir Dir;
    const std::string Target = Dir.Write("LP000001.Con", "[WORK]\r\n");
    int Created = 0;
    using TWrite = std::function<void(const std::string&, std::string_view)>;
    const auto Synced = [](KvWriteSync Sync) {
        return TWrite(
            [Sync](const std::string& Path, std::string_view Bytes) { KvWriteFile(Path, Bytes, Sync); });
    };
    const auto Replacing = [](KvWriteSync Sync) {
        return TWrite(
            [Sync](const std::string& Path, std::string_view Bytes) { KvReplaceFile(Path, Bytes, Sync); });
    };
    for (const TWrite& Write :
         {Synced(KvWriteSync::Rename), Synced(KvWriteSync::File), Synced(KvWriteSync::FileAndFolder),
          TWrite(KvWriteNewFile), Replacing(KvWriteSync::Rename), Replacing(KvWriteSync::File)}) {
        // A file that is there is replaced whole.
        const std::string Bytes = "[WORK]\r\nDEBUG=" + std::to_string(++Created) + "\r\n";
        Write(Target, Bytes);
        EXPECT_EQ(KvReadAll(Target), Bytes);
        // A file that was not there is written whole under its own name.
        const std::string Fresh = Dir.Path("LP00010" + std::to_string(Created) + ".Con");
        Write(Fresh, "[WORK]\r\n");
        EXPECT_EQ(KvReadAll(Fresh), "[WORK]\r\n");
        struct stat St;
        ASSERT_EQ(::stat(Fresh.c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0660u);
    }
    // A target that cannot be replaced (a folder) fails, and the written
    // bytes do not stay behind under a temporary name.
    std::filesystem::create_directory(Dir.Path("LP000002.Con"));
    EXPECT_THROW(KvWriteFile(Dir.Path("LP000002.Con"), "x"), KvError);
    EXPECT_THROW(KvWriteNewFile(Dir.Path("LP000002.Con"), "x"), KvError);
    EXPECT_THROW(KvReplaceFile(Dir.Path("LP000002.Con"), "x", KvWriteSync::Rename), KvError);
    size_t Files = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Dir.Root()))
        ++Files;
    EXPECT_EQ(Files, 2u + Created);
}

TEST(KvFile, AnUnnamedFileAppearsOnlyWhenNamedAndNeverOverAnother) {
    KvTempDir Dir;
    const auto Names = [&] { return KvListFolderFiles(Dir.Root()); };
    const std::string Path = Dir.Path("LP000001.Rcv");
    {
        KvUnnamedFile File(Path, "KORVELRECEIPT=1\n");
        EXPECT_TRUE(Names().empty());
        KvGroupSync::SyncFiles({}, {&File});
        File.Name();
        EXPECT_EQ(Names(), std::vector<std::string>{"LP000001.Rcv"});
    }
    EXPECT_EQ(KvReadAll(Path), "KORVELRECEIPT=1\n");
    struct stat St;
    ASSERT_EQ(::stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0660u);

    // Never named: nothing stays. Named over an existing file: refused, and
    // the file there keeps its bytes.
    { KvUnnamedFile Dropped(Dir.Path("LP000002.Rcv"), "x"); }
    KvUnnamedFile Second(Path, "other");
    EXPECT_THROW(Second.Name(), KvError);
    EXPECT_EQ(KvReadAll(Path), "KORVELRECEIPT=1\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"LP000001.Rcv"});
    EXPECT_THROW(KvUnnamedFile(Dir.Path("no/such/LP000003.Rcv"), "x"), KvError);
}

TEST(KvFile, ExistsOnlyForARegularFile) {
    KvTempDir Dir;
    const std::string File = Dir.Write("f.txt", "x");
    ::chmod(File.c_str(), 0400);
    EXPECT_TRUE(KvFileExists(File));
    EXPECT_FALSE(KvFileExists(Dir.Path("missing")));
    EXPECT_FALSE(KvFileExists(Dir.Root()));
}

TEST(KvFile, CreateSharedFileQuietlyKeepsOrReplaces) {
    KvTempDir Dir;
    const std::string File = Dir.Write("f.txt", "contents");
    EXPECT_TRUE(KvCreateSharedFileQuietly(File, false));
    EXPECT_EQ(KvReadAll(File), "contents");
    EXPECT_TRUE(KvCreateSharedFileQuietly(File, true));
    EXPECT_EQ(KvReadAll(File), "");
    struct stat St;
    ASSERT_EQ(::stat(File.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0007, 0u) << "never world-accessible";
    EXPECT_FALSE(KvCreateSharedFileQuietly(Dir.Path("no/such/f.txt"), false));
    EXPECT_FALSE(KvCreateSharedFileQuietly(Dir.Path("no/such/f.txt"), true));
}

TEST(KvFile, RegularFileSizeOfAnOpenFile) {
    KvTempDir Dir;
    const int File = ::open(Dir.Write("f.txt", "12345").c_str(), O_RDONLY | O_CLOEXEC);
    const int Folder = ::open(Dir.Root().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(KvRegularFileSize(File), 5);
    EXPECT_EQ(KvRegularFileSize(Folder), std::nullopt);
    EXPECT_EQ(KvRegularFileSize(-1), std::nullopt);
    ::close(File);
    ::close(Folder);
}

TEST(KvFile, VersionTextOfAProgramFile) {
    KvTempDir Dir;
    EXPECT_EQ(KvFileVersionText(Dir.Write("plain.bin", "no marker here")), "Korvel v???");
    EXPECT_EQ(KvFileVersionText(Dir.Path("missing")), "Korvel v???");
    EXPECT_EQ(KvFileVersionText(Dir.Write("empty.so", "")), "Korvel v???");
    EXPECT_EQ(KvFileVersionText(Dir.Path("")), ""); // a folder is no program
    // The marker at the very end of the file, without its NUL.
    EXPECT_EQ(KvFileVersionText(Dir.Write("tail.so", "xx\x01KvVersionInfo\x01"
                                                     "FileVersion=3.2")),
              "tail v3.2");
    EXPECT_EQ(
        KvFileVersionText(Dir.Write("lib.so", std::string("xx\x01KvVersionInfo\x01OriginalFileName=Server.dll"
                                                          "\x01"
                                                          "FileVersion=2.1.0.7\x01\0yy",
                                                          66))),
        "Server v2.1.0.7");
    EXPECT_EQ(KvFileVersionText(Dir.Write("korvel-x", std::string("\x01KvVersionInfo\x01"
                                                                  "FileVersion=1.0\x01\0",
                                                                  33))),
              "korvel-x v1.0");
    // The searched-for prefix alone, as every binary linked with this code
    // holds it, comes before the real marker.
    EXPECT_EQ(
        KvFileVersionText(Dir.Write("libX.so", std::string("\x01KvVersionInfo\x01\0zz\x01KvVersionInfo\x01"
                                                           "OriginalFileName=X\x01"
                                                           "FileVersion=1.2\x01\0",
                                                           69))),
        "X v1.2");
    EXPECT_EQ(KvFileVersionText(Dir.Write("bare.so", std::string("\x01KvVersionInfo\x01\0", 16))),
              "Korvel v???");
}

namespace {

// What another account of a base folder's group can put in a job file's
// place, each beside a root-only file outside the queue.
struct TPlanted {
    const char* Kind; // as the refusal names it
    std::function<bool(const std::string& Path, const std::string& Target)> Make;
};

const TPlanted Planted[] = {
    {"a symbolic link",
     [](const std::string& P, const std::string& T) { return ::symlink(T.c_str(), P.c_str()) == 0; }},
    {"a FIFO", [](const std::string& P, const std::string&) { return ::mkfifo(P.c_str(), 0660) == 0; }},
    {"a folder", [](const std::string& P, const std::string&) { return ::mkdir(P.c_str(), 0770) == 0; }},
    // The null device itself, where this account may make one.
    {"a device", [](const std::string& P,
                    const std::string&) { return ::mknod(P.c_str(), S_IFCHR | 0660, ::makedev(1, 3)) == 0; }},
};

// Every open of a job's file, by what it does.
struct TJobOpen {
    const char* Name;
    std::function<void(const std::string& Path)> Open;
};

void CloseIfOpen(int Fd) {
    if (Fd >= 0)
        ::close(Fd);
}

const TJobOpen JobOpens[] = {
    {"read", [](const std::string& P) { CloseIfOpen(KvOpenJobFile(P, KvJobAccess::Read)); }},
    {"read and write", [](const std::string& P) { CloseIfOpen(KvOpenJobFile(P, KvJobAccess::ReadWrite)); }},
    {"open or create",
     [](const std::string& P) { CloseIfOpen(KvOpenJobFile(P, KvJobAccess::OpenOrCreate)); }},
    {"append", [](const std::string& P) { CloseIfOpen(KvOpenJobFile(P, KvJobAccess::Append)); }},
    {"create", [](const std::string& P) { CloseIfOpen(KvCreateJobFile(P)); }},
    {"read whole", [](const std::string& P) { static_cast<void>(KvReadJobFile(P)); }},
    {"copy", [](const std::string& P) { KvCopyJobFile(P, P + ".copy"); }},
    {"lock", [](const std::string& P) { KvFileLockGuard Lock(P, KvFileLockGuard::TMode::Shared); }},
};

struct TStatOf {
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
    bool operator==(const TStatOf&) const = default;
};

TStatOf EntryStat(const std::string& Path) {
    struct stat St {};
    ::lstat(Path.c_str(), &St);
    return {St.st_mode, St.st_uid, St.st_gid};
}

} // namespace

// Each is refused by every open of a job's file at once (a FIFO without a
// writer included), the refusal names the file and what it is, and neither
// the entry nor the file a link points at is read or changed.
TEST(KvFile, WhatLiesInAJobFilesPlaceIsRefusedAndLeftAsItIs) {
    KvTempDir Dir;
    const std::string Target = Dir.Write("outside/shadow", "root's own secret");
    ASSERT_EQ(::chmod(Target.c_str(), 0600), 0);
    const TStatOf TargetBefore = EntryStat(Target);
    for (const TPlanted& P : Planted) {
        const std::string Path = Dir.Path(std::string("queue-") + P.Kind + "/LP000001.lpr");
        std::filesystem::create_directories(KvFolderOf(Path));
        if (!P.Make(Path, Target)) {
            EXPECT_EQ(std::string(P.Kind), "a device") << "cannot make " << P.Kind;
            continue; // only root makes a device
        }
        const TStatOf Before = EntryStat(Path);
        for (const TJobOpen& O : JobOpens) {
            SCOPED_TRACE(std::string(P.Kind) + ", " + O.Name);
            try {
                O.Open(Path);
                ADD_FAILURE() << "opened";
            } catch (const KvRefusedFile& Refusal) {
                EXPECT_EQ(Refusal.Text(), std::string("LP000001.lpr is ") + P.Kind +
                                              ", not a file of the job: it is neither read nor changed.");
                EXPECT_EQ(Refusal.Where(), Path);
            }
            EXPECT_EQ(EntryStat(Path), Before);
            EXPECT_FALSE(KvFileExists(Path + ".copy"));
        }
        // The locked appends of a job's log go through the same open.
        EXPECT_THROW(KvAppendLocked(Path, "a line\r\n"), KvRefusedFile) << P.Kind;
        EXPECT_THROW(KvReadLocked(Path), KvRefusedFile) << P.Kind;
    }
    EXPECT_EQ(KvReadAll(Target), "root's own secret");
    EXPECT_EQ(EntryStat(Target), TargetBefore);
}

// The job's own files open, a missing one is missing, a new one is
// group-shared, and the copy of a job file replaces what lay at the copy's
// name without writing through it.
TEST(KvFile, AJobsOwnFilesOpenAndNewOnesAreGroupShared) {
    KvTempDir Dir;
    const std::string Lpr = Dir.Write("queue/LP000001.lpr", "spool data");
    EXPECT_EQ(KvReadJobFile(Lpr), "spool data");
    EXPECT_EQ(KvReadJobFile(Dir.Path("queue/LP000002.lpr")), std::nullopt);
    errno = 0;
    EXPECT_EQ(KvOpenJobFile(Dir.Path("queue/LP000002.lpr"), KvJobAccess::Read), -1);
    EXPECT_EQ(errno, ENOENT);

    const std::string Log = Dir.Path("queue/LP000001.Log");
    KvAppendLocked(Log, "one\r\n");
    KvAppendLocked(Log, "two\r\n");
    EXPECT_EQ(KvReadLocked(Log), "one\r\ntwo\r\n");
    EXPECT_EQ(EntryStat(Log).Mode & 07777, 0660u);

    const std::string Target = Dir.Write("outside/shadow", "root's own secret");
    ASSERT_EQ(::chmod(Target.c_str(), 0600), 0);
    const std::string Copy = Dir.Path("queue/LP000003.lpr");
    ASSERT_EQ(::symlink(Target.c_str(), (Copy + ".kvcopy").c_str()), 0);
    ASSERT_EQ(::symlink(Target.c_str(), Copy.c_str()), 0);
    KvCopyJobFile(Lpr, Copy);
    EXPECT_EQ(KvReadJobFile(Copy), "spool data");
    EXPECT_EQ(EntryStat(Copy).Mode & 07777, 0660u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Copy + ".kvcopy")));
    EXPECT_EQ(KvReadAll(Target), "root's own secret");
    EXPECT_EQ(EntryStat(Target).Mode & 07777, 0600u);

    // A mode is given through the file itself: a link to a file of this
    // account keeps what it points at as it was.
    const std::string Link = Dir.Path("queue/LP000004.zip");
    ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0);
    KvShareFileWithGroup(Link);
    EXPECT_EQ(EntryStat(Target).Mode & 07777, 0600u);
}

// A monitor run by another account of the group writes a job's files as
// itself, in the folder's group; a file of any other account, such as a hard
// link to one outside the queue, is refused.
TEST(KvFile, AJobFileOfAnotherAccountOpensOnlyInTheFoldersGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another account can be made by root only";
    KvTempDir Dir;
    const std::string Shared = Dir.Write("shared/LP000001.Con", "[WORK]\r\n");
    ASSERT_EQ(::chown(Dir.Path("shared").c_str(), 0, 65534), 0);
    ASSERT_EQ(::chown(Shared.c_str(), 65534, 65534), 0);
    EXPECT_EQ(KvReadJobFile(Shared), "[WORK]\r\n");

    const std::string Foreign = Dir.Write("queue/LP000002.Con", "[WORK]\r\n");
    ASSERT_EQ(::chown(Foreign.c_str(), 65534, 65534), 0);
    try {
        static_cast<void>(KvReadJobFile(Foreign));
        ADD_FAILURE() << "a file of another account was read";
    } catch (const KvRefusedFile& Refusal) {
        EXPECT_EQ(Refusal.Text(),
                  "LP000002.Con is a file of another account (user 65534, group 65534), not a "
                  "file of the job: it is neither read nor changed.");
    }
}

// A file that administrators edit for the service keeps what the service
// reads it by: its group and mode, and its owner where root writes it; a
// new one takes its folder's group. The writer's own files stay the writer's.
TEST(KvFile, AKeptFileKeepsItsOwnerGroupAndModeAndANewOneTakesItsFoldersGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other accounts and groups can be made by root only";
    KvTempDir Dir;
    const std::string Settings = Dir.Write("base/Korvel.ini", "[PDF]\r\n");
    ASSERT_EQ(::chown(Settings.c_str(), 4321, 4242), 0);
    ASSERT_EQ(::chmod(Settings.c_str(), 0640), 0);
    KvWriteFile(Settings, "[PDF]\r\nAUTHOR=x\r\n", KvWriteSync::File, KvFileOwner::Kept);
    EXPECT_EQ(KvReadAll(Settings), "[PDF]\r\nAUTHOR=x\r\n");
    EXPECT_EQ(EntryStat(Settings), (TStatOf{S_IFREG | 0640, 4321, 4242}));
    KvWriteFile(Settings, "[PDF]\r\n");
    EXPECT_EQ(EntryStat(Settings), (TStatOf{S_IFREG | 0660, 0, 0})) << "the writer's";

    // The folder has no set-group bit: its group comes from the write.
    const std::string Markup = Dir.Path("base/Markup");
    std::filesystem::create_directories(Markup);
    ASSERT_EQ(::chown(Markup.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(Markup.c_str(), 0770), 0);
    KvWriteFile(Markup + "/NEW.mku", "[PDF]\r\n", KvWriteSync::Rename, KvFileOwner::Kept);
    EXPECT_EQ(EntryStat(Markup + "/NEW.mku"), (TStatOf{S_IFREG | 0660, 0, 4242}));
}

// An administrator who is no root (here nobody, of the group nogroup) keeps
// the file's group where the folder would give another, and its mode; a
// file of a group the administrator is no member of is left as it was.
TEST(KvFile, AnAdministratorKeepsTheGroupItIsAMemberOf) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other accounts and groups can be made by root only";
    const passwd* Nobody = ::getpwnam("nobody");
    ASSERT_NE(Nobody, nullptr);
    KvTempDir Dir;
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0755), 0);
    // Any account may add files here; new ones take the folder's group, root.
    const std::string Shared = Dir.Path("shared");
    std::filesystem::create_directories(Shared);
    ASSERT_EQ(::chmod(Shared.c_str(), 02777), 0);
    const std::string Kept = Dir.Write("shared/Korvel.ini", "old");
    ASSERT_EQ(::chown(Kept.c_str(), 0, Nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(Kept.c_str(), 0640), 0);
    const std::string Foreign = Dir.Write("shared/Other.mku", "old");
    ASSERT_EQ(::chown(Foreign.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(Foreign.c_str(), 0660), 0);
    std::filesystem::create_directories(Dir.Path("nobody"));
    {
        const KvOrdinaryAccount Account(Dir.Path("nobody"));
        KvWriteFile(Kept, "new", KvWriteSync::File, KvFileOwner::Kept);
        try {
            KvWriteFile(Foreign, "new", KvWriteSync::File, KvFileOwner::Kept);
            ADD_FAILURE() << "the file went to another group";
        } catch (const KvError& Error) {
            EXPECT_EQ(Error.Errno(), EPERM);
            EXPECT_EQ(Error.Text(),
                      "Cannot keep the file's group 4242: this account is no member of it, so the file was "
                      "left as it was");
        }
    }
    EXPECT_EQ(KvReadAll(Kept), "new");
    EXPECT_EQ(EntryStat(Kept), (TStatOf{S_IFREG | 0640, Nobody->pw_uid, Nobody->pw_gid}));
    EXPECT_EQ(KvReadAll(Foreign), "old");
    EXPECT_EQ(EntryStat(Foreign), (TStatOf{S_IFREG | 0660, 0, 4242}));
    EXPECT_EQ(KvListFolderEntries(Shared).size(), 2u) << "no draft left behind";
}
