// One sender cannot keep the others out: korvel-enginehost on a temporary
// base folder faces 256 idle connections from one address while rlpr sends
// a report from another, and two addresses that each fill their share. The
// flooding address holds only its share of the connections (the rest are
// refused at once), the last connections are kept for addresses that hold
// none, the report is received,
// converted and kept while the idle connections are still held, the idle
// connections and one that trickles a command line end at the line
// time-out without leaving a job behind, and the host stops cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/KvError.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int FloodConnections = 256;
// The address the flood comes from; rlpr sends from 127.0.0.1.
constexpr const char* FloodAddress = "127.0.0.2";

// Opens the flood's connections, none of which ever sends a byte. A
// connection the host refuses may be reset before the connect returns: it
// stays empty here.
std::vector<std::unique_ptr<TLpdTestClient>> OpenIdleConnections(int Port, const char* From = FloodAddress,
                                                                 int Count = FloodConnections) {
    std::vector<std::unique_ptr<TLpdTestClient>> Idle;
    for (int I = 0; I < Count; ++I) {
        try {
            Idle.push_back(std::make_unique<TLpdTestClient>(Port, From));
        } catch (const KvError&) {
            Idle.emplace_back();
        }
    }
    return Idle;
}

// How many of the connections the host has ended so far (each looked at once more).
size_t CountEnded(std::vector<std::unique_ptr<TLpdTestClient>>& Clients, std::vector<bool>& Ended) {
    Ended.resize(Clients.size());
    for (size_t I = 0; I < Clients.size(); ++I)
        if (!Ended[I])
            Ended[I] = !Clients[I] || Clients[I]->ServerEnded();
    return static_cast<size_t>(std::count(Ended.begin(), Ended.end(), true));
}

} // namespace

TEST(LpdFloodHost, IdleConnectionsOfOneAddressKeepNoOtherSenderOut) {
    // The line time-out is long here: the idle connections stay held for the
    // whole of the other sender's job, so only the share lets it in.
    TConvBase B("MAXCONNECTIONS=256\r\nADDRESSSHARE=50\r\nLINETIMEOUT=600\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    auto Idle = OpenIdleConnections(B.Port);
    // Half of the cap is the flooding address's share: the other half is refused at once.
    std::vector<bool> Ended;
    ASSERT_TRUE(KvWaitUntil([&] { return CountEnded(Idle, Ended) >= FloodConnections / 2; }));

    B.Send("KEEPRPT:INV", B.Report("report037"));
    const std::string Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^117 0 " + Job + "$").empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^120 0 " + Job + "$").empty()) << Host.Output();
    EXPECT_EQ(PdfPages(B.Path("Keep/Reports/" + Job + ".pdf")), 3);

    // The share was held all along: the job went through beside it.
    EXPECT_EQ(CountEnded(Idle, Ended), static_cast<size_t>(FloodConnections / 2));

    // The idle connections leave no job behind; the host stops cleanly.
    Idle.clear();
    EXPECT_EQ(Host.Matches("^11[0-9] [0-9]+ (LP[0-9]{6})").size(), 2u) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

// Two addresses that each fill their share would fill the cap: the last
// connections are kept for addresses that hold none, so a third sender
// still gets its job through while both shares are held.
TEST(LpdFloodHost, TwoAddressesFillingTheirSharesKeepNoThirdSenderOut) {
    TConvBase B("MAXCONNECTIONS=256\r\nADDRESSSHARE=50\r\nLINETIMEOUT=600\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    auto First = OpenIdleConnections(B.Port, "127.0.0.2", FloodConnections / 2);
    auto Second = OpenIdleConnections(B.Port, "127.0.0.3", FloodConnections / 2);
    // The second address is refused once only the reserve is left.
    std::vector<bool> FirstEnded, SecondEnded;
    ASSERT_TRUE(KvWaitUntil([&] { return CountEnded(Second, SecondEnded) >= 1; }));

    B.Send("KEEPRPT:INV", B.Report("report037"));
    const std::string Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^120 0 " + Job + "$").empty()) << Host.Output();
    EXPECT_EQ(PdfPages(B.Path("Keep/Reports/" + Job + ".pdf")), 3);

    // The first address kept its whole share all along.
    EXPECT_EQ(CountEnded(First, FirstEnded), 0u);
    First.clear();
    Second.clear();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

TEST(LpdFloodHost, IdleAndTricklingConnectionsEndAtTheLineTimeOut) {
    TConvBase B("LINETIMEOUT=1\r\n");
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();

    auto Idle = OpenIdleConnections(B.Port);
    // A sender that gives one byte of its command line now and then, each
    // well within the read time-out, is no better off.
    TLpdTestClient Trickler(B.Port, "127.0.0.3");
    bool TricklerEnded = false;
    for (int I = 0; I < 400 && !TricklerEnded; ++I) {
        Trickler.Send(I == 0 ? "\x02" : "P");
        TricklerEnded = Trickler.ServerEnded(100);
    }
    EXPECT_TRUE(TricklerEnded);
    std::vector<bool> Ended;
    ASSERT_TRUE(KvWaitUntil([&] { return CountEnded(Idle, Ended) == Idle.size(); }));

    // The host goes on receiving and converting.
    B.Send("KEEPRPT:INV", B.Report("report037"));
    const std::string Job = Host.WaitFor("^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^120 0 " + Job + "$").empty()) << Host.Output();
    EXPECT_EQ(Host.Matches("^110 [0-9]+ (LP[0-9]{6})$").size(), 1u) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}
