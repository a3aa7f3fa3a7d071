// service-stop: how long korvel-mailer takes to end on SIGTERM while its
// start purges many old jobs, and while it rebuilds its job records after a
// kill.
//
//   service-stop [--jobs N] [--runs R] [--against DIR] [--folder DIR] [--keep]
//
// Makes a base folder below DIR (default $TMPDIR) whose Queue/Final holds N
// finished jobs (default 900,000), each a control file: hard links of a few
// files written two days before, so that a base of that size is made in a
// minute or two, and the mark of the job numbers given after them. Then korvel-mailer (this build's, and with
// --against the one of another build's bin folder, alternately, R rounds, default 1) is started on it three
// ways and sent SIGTERM:
//   purge, listing   [GENERAL] KEEPDAYS=1, so the start's purge takes every
//                    job: two seconds after the service's control socket
//                    appears, while the purge lists the old jobs;
//   purge, deleting  the same, once the purge has deleted its first jobs;
//   rebuild          KEEPDAYS=999, the job database's open marker left as a
//                    kill leaves it, so the records are rebuilt: one second
//                    after the control socket appears.
// It prints the time from the signal until the service has ended, and its
// exit status. The jobs a purge deleted are linked again before the next
// start.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"

namespace fs = std::filesystem;

namespace {

// Hard links one inode may have (ext4's limit is 65,000).
constexpr int LinksPerFile = 60000;

const std::string Control = "[LPD]\r\nHOST=as400\r\nQUEUE=PRT01\r\nUSER=alice\r\nFILE=report.spl\r\n"
                            "[WORK]\r\nSTATCODE=3C\r\n";

std::string Source(const KvBaseFolder& Base, int Job) {
    return fmt::format("{}/source{}.Con", Base.Root(), Job / LinksPerFile);
}

// Links every job of Queue/Final that is not there (all of them at first).
void LinkJobs(const KvBaseFolder& Base, int Jobs) {
    const auto Old = std::chrono::system_clock::now() - std::chrono::hours(48);
    const timespec Times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(Old), 0}};
    for (int Job = 0; Job < Jobs; Job += LinksPerFile) {
        const std::string From = Source(Base, Job);
        if (!KvFileExists(From))
            KvWriteFile(From, Control);
        ::utimensat(AT_FDCWD, From.c_str(), Times, 0);
    }
    for (int Job = 0; Job < Jobs; ++Job) {
        const std::string To = fmt::format("{}/{}.Con", Base.QueueFinal(), ReceivedJobName(Job));
        if (::link(Source(Base, Job).c_str(), To.c_str()) != 0 && errno != EEXIST)
            throw KvError(ErrGeneral, "cannot link " + To);
    }
}

// Links left of the first source file: the purge deletes from the lowest number on.
nlink_t Links(const KvBaseFolder& Base) {
    struct stat St;
    return ::stat(Source(Base, 0).c_str(), &St) == 0 ? St.st_nlink : 0;
}

void WriteSettings(const KvBaseFolder& Base, int Port, int KeepDays) {
    KvWriteFile(
        Base.SettingsFile(),
        fmt::format("[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT={}\r\n[GENERAL]\r\nKEEPDAYS={}\r\n",
                    Port, KeepDays));
}

enum class TMoment { Listing, Deleting, Rebuild };

struct TStop {
    double Seconds = -1;
    int Status = -1;
    bool EndedFirst = false; // the service had ended before the signal
};

TStop StopDuring(const std::string& Bin, const KvBaseFolder& Base, int Port, TMoment Moment,
                 const std::string& Log) {
    WriteSettings(Base, Port, Moment == TMoment::Rebuild ? 999 : 1);
    if (Moment == TMoment::Rebuild)
        KvWriteFile(Base.JobsDbMarkerFile(), "");
    const std::string Mailer = Bin + "/korvel-mailer";
    // Counted before the start: a purge may begin before the control socket appears.
    const nlink_t Before = Links(Base);
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int Err = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(Err, 2);
        ::execl(Mailer.c_str(), Mailer.c_str(), "--foreground", "--base", Base.Root().c_str(), nullptr);
        ::_exit(127);
    }
    using Clock = std::chrono::steady_clock;
    const auto Started = Clock::now();
    // A service that ends by itself is reaped here, its status kept.
    int Status = 0;
    bool Ended = false;
    const auto Alive = [&] {
        if (!Ended && ::waitpid(Child, &Status, WNOHANG) == Child)
            Ended = true;
        return !Ended;
    };
    while (KvEntryKindOf(Base.ControlSocket()) == KvEntryKind::None && Alive() &&
           Clock::now() - Started < std::chrono::minutes(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Moment == TMoment::Deleting)
        while (Links(Base) + 100 > Before && Alive() && Clock::now() - Started < std::chrono::minutes(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    else
        std::this_thread::sleep_for(std::chrono::seconds(Moment == TMoment::Listing ? 2 : 1));
    TStop Stop;
    const auto Signalled = Clock::now();
    Stop.EndedFirst = !Alive();
    if (!Stop.EndedFirst) {
        ::kill(Child, SIGTERM);
        ::waitpid(Child, &Status, 0);
    }
    Stop.Seconds = KvBenchSeconds(Signalled);
    Stop.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Stop;
}

const char* MomentName(TMoment Moment) {
    switch (Moment) {
    case TMoment::Listing: return "purge, listing ";
    case TMoment::Deleting: return "purge, deleting";
    case TMoment::Rebuild: return "rebuild        ";
    }
    return "";
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"jobs", "runs", "against", "folder"}, {"keep"},
                          "service-stop [--jobs N] [--runs R] [--against DIR] [--folder DIR] [--keep]");
    const int Jobs = Args.Int("jobs", 900000);
    const int Runs = std::max(1, Args.Int("runs", 1));
    std::string Folder = Args.Text("folder");
    if (Folder.empty())
        Folder = KvBenchScratchFolder("service-stop");
    std::vector<std::pair<std::string, std::string>> Builds = {{"this build", KORVEL_STAGE_BIN_DEFAULT}};
    if (Args.Has("against"))
        Builds.emplace_back("--against", fs::absolute(Args.Text("against")).string());
    const KvBaseFolder Base(Folder + "/base");
    int Status = 0;
    try {
        fs::create_directories(Base.QueueFinal());
        // The numbers given go on from the mark a service keeps beside the kept files.
        fs::create_directories(Base.Keep());
        KvWriteFile(Base.JobNumbersMarkFile(), fmt::format("{}\n", Jobs));
        const auto Made = std::chrono::steady_clock::now();
        LinkJobs(Base, Jobs);
        std::printf("service-stop: %d finished jobs linked in %.1f s\n", Jobs, KvBenchSeconds(Made));
        const int Port = KvBenchFreePort();
        for (int Run = 0; Run < Runs; ++Run) {
            // The builds take turns, the first going first in one run and last in the next.
            for (size_t Turn = 0; Turn < Builds.size(); ++Turn) {
                const auto& [Name, Bin] = Builds[Run % 2 == 0 ? Turn : Builds.size() - 1 - Turn];
                for (const TMoment Moment : {TMoment::Listing, TMoment::Deleting, TMoment::Rebuild}) {
                    LinkJobs(Base, Jobs);
                    const TStop Stop = StopDuring(Bin, Base, Port, Moment, Folder + "/mailer.log");
                    if (Stop.EndedFirst)
                        std::printf("  %-10s %s: the service ended before SIGTERM (exit status %d)\n",
                                    Name.c_str(), MomentName(Moment), Stop.Status);
                    else
                        std::printf("  %-10s %s: ended %.2f s after SIGTERM (exit status %d)\n", Name.c_str(),
                                    MomentName(Moment), Stop.Seconds, Stop.Status);
                    std::fflush(stdout);
                    if (Stop.Status != 0 || Stop.EndedFirst)
                        Status = 1;
                }
            }
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "service-stop: %s\n", E.what());
        return 1;
    }
    if (!Args.Has("keep"))
        fs::remove_all(Folder);
    return Status;
}
