// db-rebuild: the start-up of an engine that crashed with many kept jobs.
//
//   db-rebuild [--jobs N] [--port P] [--folder DIR] [--keep]
//
// Writes N control files of converted and kept jobs (default 100,000) into
// Queue/Final of a base folder below DIR (default $TMPDIR), leaves the open
// marker of the job database behind as a crash does, and runs the service's
// start-up calls of bin/libServer.so on it, timing each: _Create,
// _Initialise, _PurgeJobs (the job-number scan), _BuildDataBase (the
// rebuild), _ReorgDataBase and _Start (the listener opens at its end, on
// port P, else on a free one). The
// reference, measured in the same run on the same files: a bare read of
// every control file (open, read, close) and a bare store of records of the
// same size into a new gdbm file.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "engine/EngineTypes.h"
#include "engine/export/ServerApi.h"
#include "jobs/JobsDb.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvHostSink.h"
#include "platform/KvLibrary.h"
#include "service/ServiceSetup.h"

namespace fs = std::filesystem;

namespace {

struct TTimer {
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    double Lap() {
        const double S = KvBenchSeconds(Start);
        Start = std::chrono::steady_clock::now();
        return S;
    }
};

// Reads every file of Folder whole: the least a rebuild must do.
double BareRead(const std::string& Folder, size_t& Bytes) {
    TTimer T;
    Bytes = 0;
    char Buffer[16384];
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        const int Fd = ::open(Entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd < 0)
            continue;
        for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;)
            Bytes += size_t(N);
        ::close(Fd);
    }
    return T.Lap();
}

} // namespace

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"jobs", "port", "folder"}, {"keep"},
                          "db-rebuild [--jobs N] [--port P] [--folder DIR] [--keep]");
    const int Jobs = Args.Int("jobs", 100000);
    std::string Folder = Args.Text("folder");
    if (Folder.empty())
        Folder = KvBenchScratchFolder("db-rebuild");
    const KvBaseFolder Base(Folder + "/base");
    try {
        fs::create_directories(Base.QueueFinal());
        fs::create_directories(Base.Temp());
        const int Port = Args.Int("port", 0) > 0 ? Args.Int("port", 0) : KvBenchFreePort();
        KvWriteFile(Base.SettingsFile(),
                    fmt::format("[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT={}\r\n", Port));
        TTimer Made;
        for (int Job = 1; Job <= Jobs; ++Job)
            KvWriteFile(TJobFiles(Base.QueueFinal(), ReceivedJobName(Job)).Control(),
                        KvBenchKeptControlFile(Job));
        std::printf("db-rebuild: %d control files written in %.2f s\n", Jobs, Made.Lap());
        // What a crash leaves: the open marker.
        KvWriteFile(Base.JobsDbMarkerFile(), "");
        const KvBinFolder StagedBin(KORVEL_STAGE_BIN_DEFAULT);
        PrepareBaseFolder(Base.Root(), KvBaseFolder::OfProgram(StagedBin.Program("x")).Root());

        KvLibrary Lib = KvOpenLibraryPath(StagedBin.EngineLibrary());
        TServerApi Api;
        if (!Lib.Loaded() || !Api.Bind(Lib))
            throw KvError(ErrGeneral, "libServer.so cannot be used: " + Lib.Error());
        KvHostSink Sink;
        std::recursive_mutex Locks[HostLockCount];
        TTimer T, Total;
        const int Created = Api.Create(&Sink, Base.Root().c_str(), true);
        const double CreateS = T.Lap();
        for (int Index = 0; Index < HostLockCount; ++Index)
            Api.UseLock(Index, &Locks[Index]);
        Api.Initialise(Base.SettingsFile().c_str());
        const double InitS = T.Lap();
        const bool Purged = Api.PurgeJobs(0, 0);
        const double PurgeS = T.Lap();
        const int Built = Api.BuildDataBase();
        const double BuildS = T.Lap();
        const int Reorg = Api.ReorgDataBase();
        const double ReorgS = T.Lap();
        const int Started = Api.Start(false);
        const double StartS = T.Lap();
        const double ListenerOpen = Total.Lap();
        while (!Api.Stop())
            ;
        Api.Destroy();
        if (Created != SrvCreateRebuildDb || !Purged || Built != SrvDone || Reorg != SrvOk ||
            Started != SrvDone)
            std::printf("  start-up calls failed: create %d, purge %d, build %d, reorg %d, start %d\n",
                        Created, Purged, Built, Reorg, Started);
        const size_t Records = TJobsDb::ReadAll(Base.JobsDbFile(), Base.JobsDbLockFile()).size();

        std::printf("  engine start-up after the crash: listener open after %.2f s (%zu records)\n",
                    ListenerOpen, Records);
        std::printf("    create %.2f s, settings %.2f s, job numbers %.2f s, rebuild %.2f s, "
                    "reorganisation %.2f s, start %.2f s\n",
                    CreateS, InitS, PurgeS, BuildS, ReorgS, StartS);

        size_t Bytes = 0;
        const double ReadS = BareRead(Base.QueueFinal(), Bytes);
        TTimer Store;
        {
            const std::string Db = Folder + "/bare.gdb";
            auto Writer = TJobsDb::OpenWriter(Db, Folder + "/bare.lock");
            const std::string Record(360, 'r');
            for (int Job = 1; Job <= Jobs; ++Job)
                Writer->Store(ReceivedJobName(Job), Record);
            Writer->Sync();
        }
        const double StoreS = Store.Lap();
        std::printf("  bare reference: read %d files (%.1f MB) in %.2f s, stored %d records in %.2f s; "
                    "rebuild / (read + store) = %.1fx\n",
                    Jobs, double(Bytes) / 1e6, ReadS, Jobs, StoreS, BuildS / (ReadS + StoreS));
    } catch (const std::exception& E) {
        std::fprintf(stderr, "db-rebuild: %s\n", E.what());
        return 1;
    }
    if (!Args.Has("keep"))
        fs::remove_all(Folder);
    return 0;
}
