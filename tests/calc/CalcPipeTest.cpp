// The office's pipe is used only when it is the office's own: a socket of
// this account, in a folder where no one else can replace it, listened on by
// the process group the layer started. Listeners here are small Python
// programs started the way the layer starts soffice. The office's command
// keeps it to its private folder and ends it with the program that started
// it.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calc/CalcPipe.h"
#include "platform/KvBackgroundProcess.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

using testing::HasSubstr;

namespace {

// A process in a group of its own listening on Socket; the constructor
// returns once the socket is there. The socket is bound under another name
// and given its own only once it listens (or, without Listen, once bound),
// so it is never seen half made.
struct TListener {
    explicit TListener(const std::string& Socket, bool Listen = true)
        : Process(KvBackgroundProcess::Start({"python3", "-c",
                                              "import os, socket, sys, time\n"
                                              "s = socket.socket(socket.AF_UNIX)\n"
                                              "s.bind(sys.argv[1] + '.new')\n"
                                              "if sys.argv[2] == '1': s.listen(8)\n"
                                              "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
                                              "time.sleep(600)\n",
                                              Socket, Listen ? "1" : "0"},
                                             077)) {
        struct stat Info {};
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::lstat(Socket.c_str(), &Info) != 0 && Process.Running() &&
               std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KvBackgroundProcess Process;
};

TEST(CalcPipe, OnlyTheOfficesOwnSocketIsUsed) {
    KvTempDir Dir;
    const std::string Socket = Dir.Path("OSL_PIPE_test");
    TListener Office(Socket);
    ASSERT_TRUE(Office.Process.Running());
    EXPECT_TRUE(KvCheckOfficePipe(Socket, Office.Process.Pid()));

    // The same socket, but another group than the office started here
    // listens on it (this test's own group stands for any other process).
    EXPECT_THAT([&] { KvCheckOfficePipe(Socket, ::getpgrp()); },
                FailsWith(ErrGeneral, HasSubstr("is held by a process that is not the office")));
    const TListener Stranger(Dir.Path("OSL_PIPE_other"));
    EXPECT_THAT([&] { KvCheckOfficePipe(Dir.Path("OSL_PIPE_other"), Office.Process.Pid()); },
                FailsWith(ErrGeneral, HasSubstr("is held by a process that is not the office")));

    EXPECT_THAT([&] { KvCheckOfficePipe(Dir.Write("plain", "x"), Office.Process.Pid()); },
                FailsWith(ErrGeneral, HasSubstr("is no socket")));
    EXPECT_THAT([&] { KvCheckOfficePipe(Dir.Path("missing"), Office.Process.Pid()); },
                FailsWith(ErrGeneral, HasSubstr("is no socket")));
    // A socket that is there but not listened on yet (the office binds it a
    // moment before it listens) is asked again, not refused.
    const TListener Binding(Dir.Path("OSL_PIPE_binding"), false);
    EXPECT_FALSE(KvCheckOfficePipe(Dir.Path("OSL_PIPE_binding"), Binding.Process.Pid()));

    // Anyone could put another socket in its place.
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0777), 0);
    EXPECT_THAT([&] { KvCheckOfficePipe(Socket, Office.Process.Pid()); },
                FailsWith(ErrGeneral, HasSubstr("lies in a folder where others may replace it")));
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 01777), 0);
    EXPECT_TRUE(KvCheckOfficePipe(Socket, Office.Process.Pid()));
    ASSERT_EQ(::chmod(Dir.Root().c_str(), 0700), 0);
}

TEST(CalcPipe, ASocketOfAnotherAccountIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another account can be made by root only";
    KvTempDir Dir;
    const std::string Socket = Dir.Path("OSL_PIPE_test");
    TListener Office(Socket);
    ASSERT_EQ(::chown(Socket.c_str(), 65534, 65534), 0);
    EXPECT_THAT([&] { KvCheckOfficePipe(Socket, Office.Process.Pid()); },
                FailsWith(ErrGeneral, HasSubstr("belongs to another account")));
}

} // namespace

namespace {

// The office's command, run with a shell in the office's place: what it may
// write (nothing of the system, of LibreOffice's folders or of the temporary
// folders, whoever runs it, but its private folder), where it runs, and its
// start again when it asks for one.
TEST(CalcPipe, TheOfficeWritesNoTemporaryFolderButItsPrivateOne) {
    KvTempDir Dir;
    const std::string Private = Dir.Path("Temp/Office-1");
    std::filesystem::create_directories(Private + "/tmp");
    const std::string Unshare = KvFindProgram("unshare");
    ASSERT_FALSE(Unshare.empty());
    // The first run asks for a restart (81), as the office does once it has
    // made a new profile; the second one tries the folders.
    const std::string Script =
        "if [ ! -e ../started ]; then : > ../started; exit 81; fi\n"
        "for f in /tmp /var/tmp /usr/lib /etc .; do\n"
        "  if touch \"$f/kv-probe-$$\" 2>/dev/null; then echo \"$f: written\"; rm \"$f/kv-probe-$$\";\n"
        "  else echo \"$f: refused\"; fi\n"
        "done\n"
        "pwd\n";
    // A folder that is not there is passed over.
    std::vector<std::string> Command = KvConfinedOfficeCommand(
        Unshare, Private, {"/", Dir.Path("missing"), "/tmp", "/var/tmp"}, "/bin/sh", {"-c", Script});
    ASSERT_EQ(Command.back(), "-env:OSL_SOCKET_PATH=" + Private + "/tmp");
    // The shell takes no part of the script from the last argument.
    Command.pop_back();
    const KvRunResult Run = KvRun(Command.front(), {Command.begin() + 1, Command.end()});
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    EXPECT_EQ(Run.Out, "/tmp: refused\n/var/tmp: refused\n/usr/lib: refused\n/etc: refused\n.: written\n" +
                           Private + "/tmp\n");
}

// The office runs as a child of the shell that confines it, which no signal
// of the program's end would reach: the command ends its whole group once
// the program that started it ends, however it ends (here it is killed).
TEST(CalcPipe, TheConfinedOfficeEndsWithTheProgramThatStartedIt) {
    KvTempDir Dir;
    const std::string Private = Dir.Path("Temp/Office-1");
    std::filesystem::create_directories(Private + "/tmp");
    const std::string Unshare = KvFindProgram("unshare");
    ASSERT_FALSE(Unshare.empty());
    // The office: a shell that waits, named by an argument of its own.
    const std::string Mark = "kv-office-" + std::to_string(::getpid());
    const std::vector<std::string> Command = KvConfinedOfficeCommand(
        Unshare, Private, {}, "/bin/sh", {"-c", "sleep 600; exit 0", Mark}, KvLifelineDescriptor);
    const auto OfficeRuns = [&] { return !KvProcessesWith(Mark + '\0').empty(); };
    const int Status = KvInChild([&] {
        KvBackgroundProcess Office = KvBackgroundProcess::Start(Command, 077, Dir.Path("office.log"));
        if (!KvWaitUntil(OfficeRuns, [&] { return !Office.Running(); }))
            return 1;
        ::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(Status, -1) << KvReadAll(Dir.Path("office.log"));
    EXPECT_TRUE(KvWaitUntil([&] { return !OfficeRuns(); }));
}

// The file systems mounted where the process Pid sees them (its mount
// namespace's table): their mount points.
std::string MountPoints(int Pid) {
    std::string Points;
    std::istringstream Table(KvReadAll("/proc/" + std::to_string(Pid) + "/mountinfo"));
    for (std::string Line; std::getline(Table, Line);) {
        std::istringstream Fields(Line);
        std::string Id, Parent, Device, Root, Point;
        if (Fields >> Id >> Parent >> Device >> Root >> Point)
            Points += Point + "\n";
    }
    return Points;
}

// The office's namespace follows the system's mounts: a disk an
// administrator mounts while the office runs is there for it too, and one
// the administrator unmounts, whether mounted before the office started or
// after, goes for the office as well: the umount succeeds and the office
// holds nothing of it. The disks are mounted below a folder of the test
// that is a shared mount, as every mount of a system that systemd started
// is.
TEST(CalcPipe, TheOfficeFollowsTheSystemsMountsAndUnmounts) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting is for root";
    KvTempDir Dir;
    const std::string Private = Dir.Path("Temp/Office-1");
    std::filesystem::create_directories(Private + "/tmp");
    const std::string Disks = Dir.Path("disks");
    const std::string Before = Disks + "/backup-before", After = Disks + "/backup-after";
    std::filesystem::create_directories(Disks);
    ASSERT_EQ(KvRun("/bin/mount", {"--bind", Disks, Disks}).Status, 0);
    // Whatever happens, nothing stays mounted.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> Unmount(
        &Disks, [](const std::string* Folder) {
            KvRun("/bin/umount", {"-R", "-l", *Folder});
        });
    ASSERT_EQ(KvRun("/bin/mount", {"--make-shared", Disks}).Status, 0);
    std::filesystem::create_directories(Before);
    std::filesystem::create_directories(After);
    ASSERT_EQ(KvRun("/bin/mount", {"-t", "tmpfs", "kvbackup", Before}).Status, 0);

    const std::string Unshare = KvFindProgram("unshare");
    ASSERT_FALSE(Unshare.empty());
    const std::string Mark = "kv-office-" + std::to_string(::getpid());
    KvBackgroundProcess Office =
        KvBackgroundProcess::Start(KvConfinedOfficeCommand(Unshare, Private, {"/", "/tmp", "/var/tmp"},
                                                           "/bin/sh", {"-c", "sleep 600; exit 0", Mark}),
                                   077, Dir.Path("office.log"));
    ASSERT_TRUE(
        KvWaitUntil([&] { return !KvProcessesWith(Mark + '\0').empty(); }, [&] { return !Office.Running(); }))
        << KvReadAll(Dir.Path("office.log"));
    const auto Sees = [&](const std::string& Point) {
        return MountPoints(Office.Pid()).find(Point + "\n") != std::string::npos;
    };
    EXPECT_TRUE(Sees(Before));
    ASSERT_EQ(KvRun("/bin/mount", {"-t", "tmpfs", "kvbackup", After}).Status, 0);
    EXPECT_TRUE(KvWaitUntil([&] { return Sees(After); }, {}, std::chrono::seconds(10)))
        << MountPoints(Office.Pid());
    for (const std::string& Point : {Before, After}) {
        const KvRunResult Unmounted = KvRun("/bin/umount", {Point});
        EXPECT_EQ(Unmounted.Status, 0) << Point << ": " << Unmounted.Err;
        EXPECT_TRUE(KvWaitUntil([&] { return !Sees(Point); }, {}, std::chrono::seconds(10)))
            << Point << "\n"
            << MountPoints(Office.Pid());
    }
    Office.Stop();
}

} // namespace

namespace {

// LibreOffice's installation is the folder above soffice.bin's, links
// resolved, with what its links lead to outside it, none below another; a
// link inside it or one that leads nowhere adds nothing.
TEST(CalcPipe, TheInstallationTakesInTheSharedFoldersItLinksTo) {
    KvTempDir Dir;
    const std::string Root = std::filesystem::canonical(Dir.Root()).string();
    Dir.Write("lo/program/soffice.bin", "");
    Dir.Write("spool/cache/x", "");
    Dir.Write("etc/psprint.conf", "");
    std::filesystem::create_directories(Root + "/lo/share/registry");
    std::filesystem::create_symlink(Root + "/spool/cache", Root + "/lo/share/cache");
    std::filesystem::create_symlink(Root + "/spool/cache/x", Root + "/lo/share/registry/x");
    std::filesystem::create_symlink(Root + "/etc/psprint.conf", Root + "/lo/share/psprint.conf");
    std::filesystem::create_symlink("../program", Root + "/lo/share/inside");
    std::filesystem::create_symlink(Root + "/missing", Root + "/lo/share/dangling");
    std::filesystem::create_symlink(Root + "/lo/program/soffice.bin", Root + "/soffice.bin");
    EXPECT_EQ(KvOfficeInstallation(Root + "/soffice.bin"),
              (std::vector<std::string>{Root + "/lo", Root + "/etc/psprint.conf", Root + "/spool/cache"}));
    EXPECT_TRUE(KvOfficeInstallation(Root + "/nothing").empty());
}

} // namespace
