#include "platform/KvFreeSpace.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/KvFolder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int64_t MB = 1024 * 1024;

// One question to the readings: the time since the start, what the disk
// really has free then, what the caller needs, and what it must be told.
struct TAsk {
    const char* What;
    int Ms;
    const char* Folder;
    int64_t DiskFree;
    int64_t Need;
    int64_t Told;
    bool ReadsAgain;
};

TEST(KvFreeSpace, AReadingIsSharedWhileYoungAndFarFromTheNeed) {
    // clang-format off
    const std::vector<TAsk> Asks = {
        {"the first question reads",                  0, "/q", 900 * MB, 10 * MB,  900 * MB, true},
        {"a young reading far above the need",       10, "/q", 800 * MB, 10 * MB,  900 * MB, false},
        {"another caller's need, still far",        249, "/q", 700 * MB, 500 * MB, 900 * MB, false},
        {"a need within the margin reads again",    249, "/q", 700 * MB, 840 * MB, 700 * MB, true},
        {"the new reading is shared",               300, "/q", 600 * MB, 10 * MB,  700 * MB, false},
        {"an old reading is taken again",           500, "/q", 600 * MB, 10 * MB,  600 * MB, true},
        {"another folder has a reading of its own", 500, "/o", 5 * MB,   0,        5 * MB,   true},
        {"a refusal always rests on a new reading", 501, "/o", 4 * MB,   0,        4 * MB,   true},
        {"so does any answer near the need",        502, "/q", 100 * MB, 560 * MB, 100 * MB, true},
        {"an unknown answer is passed on",          503, "/q", -1,       50 * MB,  -1,       true},
        {"and never kept",                          504, "/q", 300 * MB, 10 * MB,  300 * MB, true},
        {"a need near the largest number",          505, "/q", 300 * MB, INT64_MAX, 300 * MB, true},
    };
    // clang-format on
    const auto Start = KvFreeSpaceReadings::TClock::now();
    int Ms = 0;
    int64_t DiskFree = 0;
    int Reads = 0;
    KvFreeSpaceReadings Readings(
        std::chrono::milliseconds(250), 64 * MB,
        [&](const std::string&) {
            ++Reads;
            return DiskFree;
        },
        [&] { return Start + std::chrono::milliseconds(Ms); });
    for (const TAsk& Ask : Asks) {
        Ms = Ask.Ms;
        DiskFree = Ask.DiskFree;
        const int Before = Reads;
        EXPECT_EQ(Readings.FreeBytes(Ask.Folder, Ask.Need), Ask.Told) << Ask.What;
        EXPECT_EQ(Reads - Before, Ask.ReadsAgain ? 1 : 0) << Ask.What;
    }
}

TEST(KvFreeSpace, TheProcessReadingsAreTheFileSystemsAndKeepNoUnknownAnswer) {
    KvTempDir Dir;
    EXPECT_GT(KvFreeDiskBytesFor(Dir.Root(), 0), 0);
    // A folder that is not there yet has no answer, and once made it has one.
    EXPECT_EQ(KvFreeDiskBytesFor(Dir.Path("later"), 0), -1);
    KvCreateFolder(Dir.Path("later"));
    EXPECT_GT(KvFreeDiskBytesFor(Dir.Path("later"), 0), 0);
}

} // namespace
