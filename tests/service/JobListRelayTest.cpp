// The job lists of the monitors, written side by side: one that never reads
// is given up, and a list asked for while another is written is read anew.
#include "service/JobListRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/KvSocket.h"
#include "tests/support/TestSupport.h"

namespace {

// The engine's side: each list is Count records that name the list, then
// the end of the list.
struct TEngineLists {
    static constexpr int Count = 2000;
    std::atomic<int> Read{0};
    bool Write(int Socket) {
        const int List = ++Read;
        for (int Record = 0; Record < Count; ++Record)
            if (!KvSendMessage(Socket, "list " + std::to_string(List) + " record " + std::string(200, 'x')))
                return false;
        return KvSendMessage(Socket, std::string(1, '\0'));
    }
};

// A monitor's data connection: the service's end and the monitor's.
struct TConnection {
    TConnection() { std::tie(Service, Monitor) = KvMessageSocketPair(); }
    ~TConnection() {
        KvCloseSocket(Service);
        KvCloseSocket(Monitor);
    }
    // The records the monitor reads up to the end of the list.
    std::vector<std::string> Read() const {
        std::vector<std::string> Records;
        while (auto Message = KvReceiveMessage(Monitor, 1 << 20)) {
            if (*Message == std::string(1, '\0'))
                break;
            Records.push_back(*Message);
        }
        return Records;
    }
    int Service = -1, Monitor = -1;
};

TEST(JobListRelay, AMonitorThatNeverReadsIsGivenUpAndOneThatAsksMeanwhileGetsANewList) {
    TEngineLists Engine;
    TJobListRelay Relay([&](int Socket) { return Engine.Write(Socket); });
    TConnection Stalled, Reading;
    auto StalledList = std::async(std::launch::async, [&] { return Relay.Send(Stalled.Service); });
    // The list of the one that never reads is read; the other one asks while
    // it is written, and gets a list read after it asked.
    ASSERT_TRUE(KvWaitUntil([&] { return Engine.Read == 1; }));
    auto ReadingList = std::async(std::launch::async, [&] { return Relay.Send(Reading.Service); });
    const std::vector<std::string> Records = Reading.Read();
    ASSERT_EQ(Records.size(), static_cast<size_t>(TEngineLists::Count));
    EXPECT_EQ(Records.front().rfind("list 2 record ", 0), 0u);
    EXPECT_EQ(ReadingList.get(), std::optional<bool>(true));
    EXPECT_EQ(StalledList.get(), std::nullopt);
    EXPECT_EQ(Engine.Read, 2);
}

TEST(JobListRelay, AListTheEngineCutShortIsAnsweredAsSuchAndAShutDownRelayWritesNone) {
    bool Whole = false;
    TJobListRelay Relay([&](int Socket) {
        KvSendMessage(Socket, "one record");
        return Whole;
    });
    TConnection Cut;
    auto CutList = std::async(std::launch::async, [&] { return Relay.Send(Cut.Service); });
    EXPECT_EQ(CutList.get(), std::optional<bool>(false));
    EXPECT_EQ(KvReceiveMessage(Cut.Monitor), "one record");
    Relay.Shutdown();
    TConnection Late;
    EXPECT_EQ(Relay.Send(Late.Service), std::nullopt);
}

// A monitor that reads, but slowly, holds no shutdown: the service's stop
// ends its list unfinished, not when the list is through.
TEST(JobListRelay, AShutdownEndsTheListOfASlowMonitor) {
    TEngineLists Engine;
    TJobListRelay Relay([&](int Socket) { return Engine.Write(Socket); });
    TConnection Slow;
    auto SlowList = std::async(std::launch::async, [&] { return Relay.Send(Slow.Service); });
    std::atomic<bool> Reading{true};
    std::atomic<int> Taken{0};
    std::thread Reader([&] {
        // A record every 20 ms: 2,000 of them take 40 s.
        while (Reading && KvReceiveMessage(Slow.Monitor, 1 << 20)) {
            ++Taken;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(KvWaitUntil([&] { return Taken > 10; }));
    Relay.Shutdown();
    // The list ended unfinished: the monitor took only part of it.
    EXPECT_EQ(SlowList.get(), std::nullopt);
    EXPECT_LT(Taken, TEngineLists::Count);
    Reading = false;
    KvShutdownSocket(Slow.Monitor);
    Reader.join();
}

} // namespace
