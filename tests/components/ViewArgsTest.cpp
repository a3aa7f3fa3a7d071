// The desktop programs' command line: --base and --view, and the usage line
// with exit status 64 for anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/StatusForm.h"
#include "components/ViewArgs.h"

namespace {

constexpr TStartViewName KorvelViews[] = {{"joblist", SwitchToJobList}};
constexpr TStartViewName CntrlViews[] = {{"joblist", SwitchToJobList}, {"status", SwitchToStatus}};
constexpr const char* KorvelUsage = "usage: korvel [--base DIR] [--view joblist]\n";
constexpr const char* CntrlUsage = "usage: korvel-cntrl [--base DIR] [--view joblist|status]\n";

struct ArgsCase {
    const char* Name;
    bool Korvel; // else korvel-cntrl
    std::vector<const char*> Args;
    int Status;
    // Where the status is 0: what the program goes on with.
    std::string Base;
    int StartView;
    // What stderr shows: the usage line where the status is 64.
    const char* Usage;
};

} // namespace

TEST(ViewArgs, BaseAndViewOrTheUsageLine) {
    const std::string Here = std::filesystem::current_path().string();
    const std::string Default = "/opt/korvel";
    const ArgsCase Cases[] = {
        {"none", false, {}, 0, Default, -1, ""},
        {"base", false, {"--base", "/srv/korvel/"}, 0, "/srv/korvel", -1, ""},
        {"relative base", true, {"--base", "data/../k"}, 0, Here + "/k", -1, ""},
        {"job list", true, {"--view", "joblist"}, 0, Default, SwitchToJobList, ""},
        {"status, then base", false, {"--view", "status", "--base", "/b"}, 0, "/b", SwitchToStatus, ""},
        {"last view", false, {"--view", "status", "--view", "joblist"}, 0, Default, SwitchToJobList, ""},
        {"status unknown to korvel", true, {"--view", "status"}, 64, "", -1, KorvelUsage},
        {"unknown view", false, {"--view", "jobs"}, 64, "", -1, CntrlUsage},
        {"view without name", false, {"--view"}, 64, "", -1, CntrlUsage},
        {"base without folder", true, {"--base"}, 64, "", -1, KorvelUsage},
        {"unknown option", true, {"--help"}, 64, "", -1, KorvelUsage},
        {"stray word after base", false, {"--base", "/b", "status"}, 64, "", -1, CntrlUsage},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<const char*> Argv{C.Korvel ? "korvel" : "korvel-cntrl"};
        Argv.insert(Argv.end(), C.Args.begin(), C.Args.end());
        TViewArgs Args{Default};
        testing::internal::CaptureStderr();
        const int Status =
            C.Korvel ? ReadViewArgs(int(Argv.size()), Argv.data(), "korvel", KorvelViews, Args)
                     : ReadViewArgs(int(Argv.size()), Argv.data(), "korvel-cntrl", CntrlViews, Args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), C.Usage);
        EXPECT_EQ(Status, C.Status);
        if (C.Status == 0) {
            EXPECT_EQ(Args.Base, C.Base);
            EXPECT_EQ(Args.StartView, C.StartView);
        }
    }
}
