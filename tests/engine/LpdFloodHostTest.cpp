// One sender cannot keep the others out: korvel-enginehost on a temporary
// base folder faces 256 idle connections from one address while rlpr sends
// a report from another, and two addresses that each fill their share. The
// flooding address holds only its share of the connections (the rest are
// refused at once), the last connections are kept for addresses that hold
// none, the report is received,
// converted and kept while the idle connections are still held, the idle
// connections and one that trickles a command line end at the line
// time-out without leaving a job behind, and the host stops cleanly.
// Senders that break off each job after its data file, beside senders of
// whole jobs, stop nothing: their failed jobs end in Queue/Final, and every
// job acknowledged to the others converts. One sender that breaks off
// 10,000 times after its control file leaves no job and grows the base
// folder by less than 1 MB, while the other sender's jobs convert.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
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

// One job from From that breaks off after one file: its subcommand Code
// (control "\x02" or data "\x03") with Bytes, each answered; then the
// sender closes, after a subcommand nobody knows when Unknown is set. True
// when it came that far and the host ended the connection.
bool BreakOffAfter(int Port, const std::string& From, const std::string& Code, const std::string& Bytes,
                   bool Unknown) {
    const std::string Ack(1, '\0');
    try {
        TLpdTestClient Client(Port, From);
        for (const std::string& Step :
             {std::string("\x02PRT01\n"), Code + std::to_string(Bytes.size()) + " xfA001breaker\n",
              Bytes + Ack})
            if (!Client.Send(Step) || Client.Read(1) != Ack)
                return false;
        if (Unknown)
            Client.Send("\x07whatever\n");
        Client.ShutdownSend();
        Client.ReadToEnd();
        return true;
    } catch (const KvError&) {
        return false;
    }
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

    const std::string Job = B.SendAndWait(Host, "KEEPRPT:INV", "report037", "^110 0 (LP[0-9]{6})$");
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

    const std::string Job = B.SendAndWait(Host, "KEEPRPT:INV", "report037", "^110 0 (LP[0-9]{6})$");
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
    const std::string Job = B.SendAndWait(Host, "KEEPRPT:INV", "report037", "^110 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    ASSERT_FALSE(Host.WaitFor("^120 0 " + Job + "$").empty()) << Host.Output();
    EXPECT_EQ(Host.Matches("^110 [0-9]+ (LP[0-9]{6})$").size(), 1u) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0) << Host.Output();
}

// Each job of the breaking senders fails after its data file: it closes,
// or sends a subcommand nobody knows. Their failed jobs are written while
// the conversion takes the ordinary senders' jobs (rlpr) from the same
// folder; neither may take the other's job, and no failed job may stop the
// host. The run is bounded by time (before each failed job had a single
// owner the race stopped the host within seconds) and by a count of breaks.
TEST(LpdFloodHost, SendersThatBreakOffAfterEachDataFileStopNothing) {
    TConvBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Report = B.Report("report037");

    using namespace std::chrono;
    const auto End = steady_clock::now() + seconds(20);
    constexpr int MostBreaks = 6000;
    constexpr int Breakers = 4, Senders = 2;
    std::atomic<bool> Done{false};
    std::atomic<int> Breaks{0}, Acknowledged{0};
    const auto Break = [&](int Index) {
        const std::string From = "127.0.0." + std::to_string(2 + Index);
        for (int I = 0; !Done && Breaks < MostBreaks; ++I)
            if (BreakOffAfter(B.Port, From, "\x03", "page\f", I % 2 == 1))
                ++Breaks;
    };
    const auto Send = [&] {
        while (!Done)
            if (KvSendWithRlpr(B.Port, "PRT01", Report).Status == 0)
                ++Acknowledged;
    };
    std::vector<std::thread> Threads;
    for (int I = 0; I < Breakers; ++I)
        Threads.emplace_back(Break, I);
    for (int I = 0; I < Senders; ++I)
        Threads.emplace_back(Send);
    while (steady_clock::now() < End && Breaks < MostBreaks && Host.Running() &&
           Host.Output().find("\n106 ") == std::string::npos)
        std::this_thread::sleep_for(milliseconds(100));
    Done = true;
    for (std::thread& Thread : Threads)
        Thread.join();

    ASSERT_GT(Acknowledged, 0);
    ASSERT_GT(Breaks, 0);
    ASSERT_TRUE(Host.Running()) << Host.Output();
    // Every acknowledged job converts; no engine failure was reported.
    const size_t Converted = static_cast<size_t>(Acknowledged.load());
    EXPECT_TRUE(Host.WaitForCount("\n117 0 LP", Converted)) << Breaks << " breaks, " << Converted << " sent";
    EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos)
        << Breaks << " breaks, " << Converted << " sent";
    EXPECT_EQ(Host.Output().find("\n114 "), std::string::npos);
    EXPECT_EQ(Host.Matches("^117 0 (LP[0-9]{6})$").size(), Converted);
    // Each break is a failed job in Queue/Final, never in Queue/Lpd.
    ASSERT_TRUE(Host.WaitForCount("\n109 ", static_cast<size_t>(Breaks.load())));
    for (const std::string& Job : Host.Matches("^109 [0-9]+ (LP[0-9]{6})")) {
        EXPECT_TRUE(KvFileExists(B.Path("Queue/Final/" + Job + ".Con"))) << Job;
        EXPECT_FALSE(KvFileExists(B.Path("Queue/Lpd/" + Job + ".Con"))) << Job;
    }
    EXPECT_EQ(Host.Stop(), 0);
}

namespace {

// The bytes the files below Folder take on the disk, but for those whose
// names begin with one of Skip.
int64_t DiskBytes(const std::string& Folder, const std::vector<std::string>& Skip) {
    // The host goes on beside the walk: an entry that goes meanwhile counts nothing.
    namespace fs = std::filesystem;
    int64_t Bytes = 0;
    std::error_code Ec;
    for (fs::recursive_directory_iterator It(Folder, Ec), Last; !Ec && It != Last; It.increment(Ec)) {
        const fs::directory_entry& Entry = *It;
        const std::string Name = Entry.path().filename().string();
        if (std::any_of(Skip.begin(), Skip.end(), [&](const std::string& S) { return Name.starts_with(S); }))
            continue;
        struct stat St;
        if (::lstat(Entry.path().c_str(), &St) == 0)
            Bytes += int64_t{St.st_blocks} * 512;
    }
    return Bytes;
}

} // namespace

// One sender (127.0.0.2, four connections at a time) breaks off 10,000
// receptions after their control files: it closes, or sends a subcommand
// nobody knows. None leaves a job: the base folder grows by less than 1 MB
// (the files of the other sender's jobs aside), where each break was kept
// as a failed job with its files before, about 8 KB a break. The host hears
// of them at most once a second, each line counting the ones before it, so
// that the lines add up to the breaks. Meanwhile rlpr sends whole jobs from
// 127.0.0.1, and each of them converts. The run ends with the count of
// breaks, however long a busy machine takes for them, or when none has come
// for the wait limit.
TEST(LpdFloodHost, TenThousandBreaksAfterTheControlFileLeaveNoJobAndStopNothing) {
    TConvBase B;
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string Report = B.Report("report037");
    const int64_t Before = DiskBytes(B.Path(""), {});

    using namespace std::chrono;
    const auto Start = steady_clock::now();
    constexpr int MostBreaks = 10000, MostJobs = 20, Connections = 4;
    std::atomic<bool> Done{false};
    std::atomic<int> Breaks{0}, Acknowledged{0};
    const auto Break = [&](int Index) {
        for (int I = Index; !Done && Breaks < MostBreaks; I += Connections)
            if (BreakOffAfter(B.Port, FloodAddress, "\x02", "Hbreaker\nPmallory\nldfA001breaker\n",
                              I % 2 == 1))
                ++Breaks;
    };
    std::vector<std::thread> Threads;
    for (int I = 0; I < Connections; ++I)
        Threads.emplace_back(Break, I);
    Threads.emplace_back([&] {
        for (int Sent = 0; !Done && Sent < MostJobs; ++Sent)
            if (KvSendWithRlpr(B.Port, "PRT01", Report).Status == 0)
                ++Acknowledged;
    });
    int Seen = 0;
    for (auto LastBreak = Start; Breaks < MostBreaks && Host.Running() &&
                                 steady_clock::now() - LastBreak < seconds(KvWaitLimitSeconds);) {
        std::this_thread::sleep_for(milliseconds(100));
        if (Breaks != Seen) {
            Seen = Breaks;
            LastBreak = steady_clock::now();
        }
    }
    Done = true;
    for (std::thread& Thread : Threads)
        Thread.join();

    ASSERT_TRUE(Host.Running()) << Host.Output();
    EXPECT_GE(Breaks, MostBreaks) << "in " << duration_cast<seconds>(steady_clock::now() - Start).count()
                                  << " s";
    ASSERT_GT(Acknowledged, 0);
    // Every acknowledged job converts, and only these are jobs.
    const size_t Converted = static_cast<size_t>(Acknowledged.load());
    EXPECT_TRUE(Host.WaitForCount("\n117 0 LP", Converted)) << Breaks << " breaks, " << Converted << " sent";
    const std::vector<std::string> Jobs = Host.Matches("^110 0 (LP[0-9]{6})$");
    EXPECT_EQ(Jobs.size(), Converted);
    EXPECT_TRUE(Host.Matches("^109 [0-9]+ (LP[0-9]{6})").empty());
    EXPECT_EQ(Host.Output().find("\n106 "), std::string::npos);

    // The breaks left (next to) nothing in the base folder.
    const int64_t Grown = DiskBytes(B.Path(""), Jobs) - Before;
    EXPECT_LT(Grown, 1024 * 1024) << Breaks << " breaks grew the base folder by " << Grown << " bytes";
    EXPECT_TRUE(std::filesystem::is_empty(B.Path("Queue/Lpd"))) << Breaks << " breaks";

    // Their lines add up to the breaks once the host has stopped, and come
    // at most one a second.
    EXPECT_EQ(Host.Stop(), 0);
    const double Seconds = duration<double>(steady_clock::now() - Start).count();
    const std::regex First(
        "^109 [0-9]+ LPD reception from 127\\.0\\.0\\.2 port [0-9]+ \\(queue \"PRT01\"\\) left "
        "no job: it ended before a data file came whole: ");
    const std::regex More("([0-9]+) more LPD receptions? left no job since the last such line\\.$");
    int64_t Reported = 0, Lines = 0;
    std::istringstream Out(Host.Output());
    for (std::string Line; std::getline(Out, Line);) {
        if (!Line.starts_with("109 ") || std::regex_search(Line, std::regex("^109 [0-9]+ LP[0-9]{6}")))
            continue;
        ++Lines;
        Reported += std::regex_search(Line, First) ? 1 : 0;
        std::smatch M;
        if (std::regex_search(Line, M, More))
            Reported += std::stoll(M[1].str());
    }
    EXPECT_EQ(Reported, Breaks.load());
    // A run of T seconds touches at most T + 2 clock seconds; the last line
    // comes at the stop.
    EXPECT_LE(Lines, static_cast<int64_t>(Seconds) + 3) << Seconds << " s";
}
