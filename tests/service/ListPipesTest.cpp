// The service's attached monitors on real data-socket connections.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SrvMsg.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "service/ListPipes.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"
#include "service/StatusHelp.h"
#include "tests/support/TestSupport.h"

namespace {

struct TPipesFixture {
    KvTempDir Dir;
    std::unique_ptr<TListPipes> Pipes;
    TPipesFixture() {
        KvCreateFolders(Dir.Path("Temp"));
        Pipes = std::make_unique<TListPipes>(Dir.Path("Temp/Korvel_00_Data"));
        Pipes->Listen();
    }
};

} // namespace

TEST(ListPipes, ReplyReachesTheMonitorOfTheKeyWhateverItsCase) {
    TPipesFixture F;
    TMonitorClient Monitor(F.Dir.Root(), "host:00AB");
    Monitor.Attach();
    TPipeDataSend* Client = F.Pipes->FindOrAdd("HOST:00ab");
    EXPECT_EQ(F.Pipes->FindOrAdd("Host:00Ab"), Client);
    TStatusHelp Stats(true);
    ASSERT_TRUE(Client->SendReply('A', Stats.FormatCounters()));
    ASSERT_TRUE(Client->SendStatus(Stats));
    EXPECT_EQ(Monitor.Receive(KvWaitLimitMs), "\x01"
                                              "A0 0 0 0 0 0 0 0 ");
    // The four states, LPD, conversion, keep, mail, all stopped at the start.
    for (const char* Hex : {"03 0000 E100 0200 0100", "03 0000 E100 0300 0100", "03 0000 E100 0500 0100",
                            "03 0000 E100 0400 0100"})
        EXPECT_EQ(Monitor.Receive(KvWaitLimitMs), KvUnhex(Hex));
    F.Pipes->Remove(Client);
    EXPECT_EQ(F.Pipes->Count(), 0u);
    EXPECT_FALSE(Monitor.Receive(KvWaitLimitMs));
    EXPECT_TRUE(Monitor.Closed());
}

namespace {

// Count monitors attached under the keys Prefix:1000 on, each told of its
// client with an acknowledgement.
std::vector<std::unique_ptr<TMonitorClient>> AttachAcknowledged(TPipesFixture& F, int Count,
                                                                const std::string& Prefix = "m") {
    std::vector<std::unique_ptr<TMonitorClient>> Monitors;
    for (int I = 0; I < Count; ++I) {
        const std::string Key = Prefix + ":" + std::to_string(1000 + I);
        Monitors.push_back(std::make_unique<TMonitorClient>(F.Dir.Root(), Key));
        Monitors.back()->Attach();
        EXPECT_TRUE(F.Pipes->FindOrAdd(Key)->SendAck('T')) << Key;
    }
    return Monitors;
}

} // namespace

// With 64 monitors that all read, the 65th is refused: it takes no place,
// gets the answer its owner gives it (why it is kept out), and its
// connection closes once its owner removes it. A monitor that reads keeps
// its place though a message sent a moment ago is still untaken.
TEST(ListPipes, SixtyFifthMonitorIsRefusedWhileEveryOtherReads) {
    TPipesFixture F;
    auto Monitors = AttachAcknowledged(F, 64);
    for (auto& Monitor : Monitors)
        ASSERT_EQ(Monitor->Receive(KvWaitLimitMs), "\x01T");
    ASSERT_TRUE(F.Pipes->FindOrAdd("m:1005")->SendAck('N'));
    TMonitorClient Last(F.Dir.Root(), "m:1064");
    Last.Attach();
    TPipeDataSend* Client = F.Pipes->FindOrAdd("m:1064");
    EXPECT_TRUE(Client->Refused());
    EXPECT_TRUE(Client->SendAck('T'));
    EXPECT_EQ(Last.Receive(KvWaitLimitMs), "\x01T");
    F.Pipes->Remove(Client);
    EXPECT_EQ(F.Pipes->Count(), 64u);
    EXPECT_TRUE(KvWaitUntil([&] {
        EXPECT_FALSE(Last.Receive(0));
        return Last.Closed();
    }));
    EXPECT_EQ(Monitors[5]->Receive(KvWaitLimitMs), "\x01N");
    EXPECT_TRUE(F.Pipes->FindOrAdd("m:1000")->SendAck('J'));
    EXPECT_EQ(Monitors[0]->Receive(KvWaitLimitMs), "\x01J");
}

// A monitor that never reads costs its own connection and no other
// monitor's place: a monitor beyond the 64 takes the place of the one that
// has gone longest without taking what it was sent (as long as a write may
// wait, at least), whose connection is closed after what it left unread.
// Once every other monitor reads, the next is refused again.
TEST(ListPipes, ANewMonitorTakesThePlaceOfTheOneThatHasNotReadLongest) {
    TPipesFixture F;
    auto Monitors = AttachAcknowledged(F, 64);
    for (size_t I = 0; I < Monitors.size(); ++I)
        if (I != 3 && I != 7) {
            ASSERT_EQ(Monitors[I]->Receive(KvWaitLimitMs), "\x01T");
        }
    // Not reading is a matter of time: 3 and 7 leave their answer untaken.
    std::this_thread::sleep_for(std::chrono::milliseconds(PipeSendTimeoutMs + 100));
    for (const size_t Replaced : {3, 7}) {
        SCOPED_TRACE(Replaced);
        const std::string Key = "new:" + std::to_string(Replaced);
        TMonitorClient New(F.Dir.Root(), Key);
        New.Attach();
        ASSERT_TRUE(F.Pipes->FindOrAdd(Key)->SendAck('A'));
        EXPECT_EQ(New.Receive(KvWaitLimitMs), "\x01"
                                              "A");
        EXPECT_EQ(F.Pipes->Count(), 64u);
        EXPECT_EQ(Monitors[Replaced]->Receive(KvWaitLimitMs), "\x01T");
        EXPECT_FALSE(Monitors[Replaced]->Receive(KvWaitLimitMs));
        EXPECT_TRUE(Monitors[Replaced]->Closed());
    }
    // The monitors that read are all still served.
    for (size_t I = 0; I < Monitors.size(); ++I) {
        if (I == 3 || I == 7)
            continue;
        ASSERT_TRUE(F.Pipes->FindOrAdd("m:" + std::to_string(1000 + I))->SendAck('J')) << I;
        EXPECT_EQ(Monitors[I]->Receive(KvWaitLimitMs), "\x01J") << I;
    }
    TMonitorClient Refused(F.Dir.Root(), "refused:1");
    Refused.Attach();
    EXPECT_TRUE(F.Pipes->FindOrAdd("refused:1")->Refused());
}

TEST(ListPipes, MonitorThatStopsReadingIsDroppedAndOthersGoOn) {
    TPipesFixture F;
    TMonitorClient Sleeping(F.Dir.Root(), "sleeping:1");
    TMonitorClient Awake(F.Dir.Root(), "awake:1");
    Sleeping.Attach();
    Awake.Attach();
    F.Pipes->FindOrAdd("sleeping:1");
    F.Pipes->FindOrAdd("awake:1");
    const std::string Record(10000, 'r');
    // A monitor that stops reading would hold every send up: it is dropped
    // at its first write that finds no room, long before the last message.
    int Sent = 0;
    while (F.Pipes->Count() == 2 && Sent < 10000) {
        F.Pipes->Notify(1, EVENTTYPE_INFORMATION, ecLpd, EV_LPD_JOB_RECEIVED, Record);
        ++Sent;
        // The awake monitor reads each message as it comes, so only the
        // sleeping one's queue grows, however slowly the senders run.
        ASSERT_TRUE(Awake.Receive(KvWaitLimitMs)) << Sent;
    }
    EXPECT_EQ(F.Pipes->Count(), 1u);
    EXPECT_LT(Sent, 10000);
    F.Pipes->Notify(0, NOTIFY_STATISTICS, 0, NotifyStatisticsValue, "0 ");
    // The statistics notification comes after every job notification.
    const std::string Statistics = KvUnhex("03 0000 E000 0000 E303 3020");
    std::optional<std::string> Last;
    while (auto M = Awake.Receive(KvWaitLimitMs)) {
        Last = M;
        if (*M == Statistics)
            break;
    }
    ASSERT_TRUE(Last);
    EXPECT_EQ(*Last, Statistics);
}

TEST(ListPipes, MonitorsGoneBeforeTheirFirstCommandFreeTheirPlace) {
    TPipesFixture F;
    for (int I = 0; I < 70; ++I) {
        TMonitorClient Gone(F.Dir.Root(), "gone:" + std::to_string(I));
        Gone.Attach();
    }
    TMonitorClient Late(F.Dir.Root(), "late:1");
    Late.Attach();
    EXPECT_TRUE(F.Pipes->FindOrAdd("late:1")->SendAck('A'));
    EXPECT_EQ(Late.Receive(KvWaitLimitMs), "\x01"
                                           "A");
}

// A data connection that never sends its key holds up no other: each key is
// read on a reader of its own, so a monitor that connects behind four
// silent connections is still handed to its client at once.
TEST(ListPipes, DataConnectionsWithoutAKeyHoldUpNoOtherMonitor) {
    TPipesFixture F;
    std::vector<int> Silent;
    for (int I = 0; I < 4; ++I)
        Silent.push_back(KvConnectMessageSocket(F.Dir.Path("Temp/Korvel_00_Data")));
    TMonitorClient Monitor(F.Dir.Root(), "after:1");
    Monitor.Attach();
    EXPECT_TRUE(F.Pipes->FindOrAdd("after:1")->SendAck('A'));
    EXPECT_EQ(Monitor.Receive(KvWaitLimitMs), "\x01"
                                              "A");
    for (const int Socket : Silent)
        KvCloseSocket(Socket);
}

// Data connections whose monitors never send a command keep out no new
// monitor: beyond the bound, the one that has waited longest is closed.
TEST(ListPipes, ConnectionsThatNeverCommandKeepOutNoNewMonitor) {
    TPipesFixture F;
    std::vector<std::unique_ptr<TMonitorClient>> Idle;
    for (size_t I = 0; I < PipeMaxWaiting; ++I) {
        Idle.push_back(std::make_unique<TMonitorClient>(F.Dir.Root(), "idle:" + std::to_string(1000 + I)));
        Idle.back()->Attach();
        // Filed in the order they came.
        ASSERT_TRUE(KvWaitUntil([&] { return F.Pipes->WaitingConnections() == I + 1; })) << I;
    }
    TMonitorClient Monitor(F.Dir.Root(), "new:1");
    Monitor.Attach();
    EXPECT_TRUE(F.Pipes->FindOrAdd("new:1")->SendAck('A'));
    EXPECT_EQ(Monitor.Receive(KvWaitLimitMs), "\x01"
                                              "A");
    EXPECT_FALSE(Idle.front()->Receive(KvWaitLimitMs));
    EXPECT_TRUE(Idle.front()->Closed());
    EXPECT_EQ(F.Pipes->WaitingConnections(), PipeMaxWaiting - 1);
}

// Commands from monitors that never connect their data socket keep no
// monitor out: once they hold every place, a monitor that connects takes
// the place of the one that has waited longest for its connection, while
// they go on coming, and the monitors connected before them keep theirs.
TEST(ListPipes, MonitorsThatNeverConnectKeepOutNoOtherMonitor) {
    TPipesFixture F;
    auto Early = AttachAcknowledged(F, 4, "early");
    for (auto& Monitor : Early)
        ASSERT_EQ(Monitor->Receive(KvWaitLimitMs), "\x01T");
    int Absent = 0;
    const auto Flood = [&](int Count) {
        for (int I = 0; I < Count; ++I, ++Absent)
            F.Pipes->QueueMessage(F.Pipes->FindOrAdd("absent:" + std::to_string(Absent)),
                                  BuildPipeReply('R', {}));
    };
    Flood(200);
    EXPECT_EQ(F.Pipes->Count(), PipeMaxClients);
    for (int I = 0; I < 20; ++I) {
        SCOPED_TRACE(I);
        const std::string Key = "healthy:" + std::to_string(I);
        TMonitorClient Healthy(F.Dir.Root(), Key);
        Healthy.Attach();
        F.Pipes->QueueMessage(F.Pipes->FindOrAdd(Key), BuildPipeReply('R', {}));
        Flood(40);
        EXPECT_EQ(Healthy.Receive(KvWaitLimitMs), "\x01R");
    }
    for (size_t I = 0; I < Early.size(); ++I) {
        ASSERT_TRUE(F.Pipes->FindOrAdd("early:" + std::to_string(1000 + I))->SendAck('J')) << I;
        EXPECT_EQ(Early[I]->Receive(KvWaitLimitMs), "\x01J") << I;
    }
}

// Queued answers go out in their order from a sender thread; a client whose
// monitor never connects is given up without holding the queue of another.
TEST(ListPipes, QueuedMessagesGoOutInOrderWithoutWaitingForOtherClients) {
    TPipesFixture F;
    TPipeDataSend* Absent = F.Pipes->FindOrAdd("absent:1");
    F.Pipes->QueueMessage(Absent, BuildPipeReply('A', {}));
    TMonitorClient Monitor(F.Dir.Root(), "present:1");
    Monitor.Attach();
    TPipeDataSend* Present = F.Pipes->FindOrAdd("present:1");
    for (const char Letter : {'A', 'J', 'Z'})
        F.Pipes->QueueMessage(Present, BuildPipeReply(Letter, {}));
    for (const char* Want : {"\x01"
                             "A",
                             "\x01"
                             "J",
                             "\x01"
                             "Z"})
        EXPECT_EQ(Monitor.Receive(KvWaitLimitMs), Want);
    // The absent monitor's client is still waiting for its connection.
    EXPECT_EQ(F.Pipes->Count(), 2u);
    F.Pipes->Drain();
    EXPECT_EQ(F.Pipes->Count(), 1u);
}
