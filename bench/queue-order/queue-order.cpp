// queue-order: what taking a queue's jobs in the order they came adds to a
// processing step's pass over its queue folder.
//
//   queue-order [--jobs N[,N...]] [--rounds N] [--folder DIR]
//
// Defaults: 1,000, 10,000 and 100,000 jobs, 5 rounds each. Each job has the
// files a received job has in Queue/Lpd (control file, LPD control data,
// spool data, log); the numbers wrap past 999999, as they do on a site that
// has run long. A pass lists the folder and keeps the control files; the
// figures are the pass as the step makes it now (the control files put in
// the order their jobs came) beside the bare listing of the same run.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/common/BenchSupport.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFolder.h"

int main(int Argc, char** Argv) {
    const TBenchArgs Args(Argc, Argv, {"jobs", "rounds", "folder"}, {},
                          "queue-order [--jobs N[,N...]] [--rounds N] [--folder DIR]");
    const std::vector<int> Runs = Args.Ints("jobs", {1000, 10000, 100000}, 1);
    const int Rounds = Args.Ints("rounds", {5}, 1).front();
    std::string Folder = Args.Text("folder");
    namespace fs = std::filesystem;
    const bool Temporary = Folder.empty();
    if (Temporary)
        Folder = (fs::temp_directory_path() /
                  fmt::format("queue-order-{}", std::chrono::steady_clock::now().time_since_epoch().count()))
                     .string();
    try {
        for (const int Jobs : Runs) {
            fs::remove_all(Folder);
            fs::create_directories(Folder);
            // Numbers from 999999 - Jobs / 2 on, wrapping to 0.
            for (int I = 0; I < Jobs; ++I) {
                const std::string Job = ReceivedJobName((1000000 - Jobs / 2 + I) % 1000000);
                // Empty files, made without a sync each: the listing is timed,
                // not the making.
                for (const char* Ext : {".Con", ".Tmp", ".lpr", ".Log"})
                    if (std::FILE* F = std::fopen((Folder + "/" + Job + Ext).c_str(), "wb"))
                        std::fclose(F);
                    else
                        throw KvError::FromErrno("create", Folder + "/" + Job + Ext, errno);
            }
            double Bare = 1e30, Sorted = 1e30;
            std::string First;
            for (int R = 0; R < Rounds; ++R) {
                auto Start = std::chrono::steady_clock::now();
                std::vector<std::string> Names = KvListFolderFiles(Folder);
                std::erase_if(Names, [](const std::string& N) { return !IsControlFileName(N); });
                Bare = std::min(
                    Bare, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start)
                              .count());
                Start = std::chrono::steady_clock::now();
                Names = KvListFolderFiles(Folder);
                std::erase_if(Names, [](const std::string& N) { return !IsControlFileName(N); });
                SortInArrivalOrder(Names);
                Sorted = std::min(Sorted, std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - Start)
                                              .count());
                First = Names.empty() ? std::string() : Names.front();
            }
            std::printf(
                "%d jobs (%d files): pass in arrival order %.2f ms, bare listing %.2f ms, ratio %.2f; "
                "first job %s\n",
                Jobs, Jobs * 4, Sorted, Bare, Sorted / Bare, First.c_str());
        }
    } catch (const KvError& E) {
        std::fprintf(stderr, "queue-order: %s\n", E.what());
        return 1;
    }
    if (Temporary)
        fs::remove_all(Folder);
    return 0;
}
