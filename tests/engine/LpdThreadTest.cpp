// The receive protocol of one connection, driven by a scripted client over
// loopback: both file orders, framing of split and merged lines, the raw
// modes and every failure a peer can cause.
#include "engine/lpd/LpdThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/KvDiskSync.h"
#include "platform/KvFolder.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What one served connection left behind when its job ended.
struct TServed {
    bool Ended = false;
    bool NoJob = false; // the reception failed before a data file came whole: reported, no job
    int Code = -1;
    std::string Text, Queue, Host, UsedPort;
    std::string Tmp, Lpr, Log;
    bool LprExists = false;
    std::optional<std::string> ControlText; // what the description is handed
};

// Serves exactly one connection on a free port with a TLpdThread.
class TOneConnection {
public:
    explicit TOneConnection(std::function<void(TLpdThread&)> Setup = {}) {
        Port = KvFreePort(2000, 8999);
        FListener.Open(Port);
        FServer = std::thread([this, Setup] {
            TLpdThread Thread(FListener.Accept());
            if (Setup)
                Setup(Thread);
            Thread.OnGetJob = [this](TLpdThread& T) { T.FSetFileName(Dir.Path("LP000001.Tmp")); };
            Thread.OnEnd = [this](TLpdThread& T) { Capture(T); };
            Thread.OnNoJob = [this](TLpdThread& T) {
                FResult.NoJob = true;
                CaptureConnection(T);
            };
            Thread.ClientExecute();
        });
    }
    ~TOneConnection() {
        if (FServer.joinable())
            FServer.join();
    }
    const TServed& Finish() {
        FServer.join();
        return FResult;
    }

    KvTempDir Dir;
    int Port = 0;

private:
    void CaptureConnection(const TLpdThread& T) {
        FResult.Code = T.ErrorCode();
        FResult.Text = T.ErrorText();
        FResult.Queue = T.Queue();
        FResult.Host = T.Host();
        FResult.UsedPort = T.UsedPort();
    }
    void Capture(TLpdThread& T) {
        // The streams are still open: what they hold must already be in the files.
        FResult.Ended = true;
        CaptureConnection(T);
        FResult.Tmp = KvReadAll(Dir.Path("LP000001.Tmp"));
        FResult.LprExists = fs::exists(Dir.Path("LP000001.lpr"));
        FResult.Lpr = KvReadAll(Dir.Path("LP000001.lpr"));
        FResult.Log = KvReadAll(Dir.Path("LP000001.Log"));
        FResult.ControlText = T.Connection().ControlText;
    }
    KvTcpListener FListener;
    std::thread FServer;
    TServed FResult;
};

using namespace std::string_literals;

const std::string Control = "Hclient\nPalice\nNreport.txt\nldfA001client\n"s;
const std::string ControlLine = "\x02" + std::to_string(Control.size()) + " cfA001client\n";

struct TStep {
    std::string Send;
    std::string Expect; // bytes the server answers right away
};
enum TEnd { endHalfClose, endWait };
// What a connection makes: a job (OnEnd is called), no job but a reported
// failure (OnNoJob: it failed before a data file came whole; its files are
// gone), or nothing at all (no job was ever named, or its sender aborted it).
enum TMakes { mkJob, mkNoJob, mkNothing };
struct TProtocolCase {
    const char* Name;
    std::vector<TStep> Steps;
    TEnd End;
    std::string Final; // what the server sends after the end, until it closes
    int Code;
    std::string Text;
    std::string Tmp; // "-" when not checked
    std::string Lpr; // "-" when not checked
    bool RdFul = false;
    bool Split = false; // every send in one-byte pieces
    int TimeOut = 300000;
    TMakes Makes = mkJob;
    int LineTimeOut = 30000;
};

const std::string Ack = "\0"s;
const std::string Nak = "\x01"s;

// clang-format off
const TProtocolCase Cases[] = {
    {"control file first",
     {{"\x02PRT01\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x03" "5 dfA001client\n", Ack},
      {"hello" + Ack, Ack}},
     endHalfClose, "", 0, "", Control + Ack, "hello" + Ack},
    {"data file first",
     {{"\x02PRT01\n", Ack}, {"\x03" "5 dfA001client\n", Ack}, {"hello" + Ack, Ack}, {ControlLine, Ack},
      {Control + Ack, Ack}},
     endHalfClose, "", 0, "", Control + Ack, "hello" + Ack},
    {"lines and data arriving byte by byte",
     {{"\x02PRT01\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x03" "5 dfA001client\n", Ack},
      {"hello" + Ack, Ack}},
     endHalfClose, "", 0, "", Control + Ack, "hello" + Ack, false, true},
    {"subcommand and file merged in one send",
     {{"\x02PRT01\n", Ack}, {"\x02" "3 cfA\nabc" + Ack, Ack + Ack}, {"\x03" "2 dfA\nxy" + Ack, Ack + Ack}},
     endHalfClose, "", 0, "", "abc" + Ack, "xy" + Ack},
    {"control file of count 0",
     {{"\x02Q\n", Ack}, {"\x02" "0 cfA\n", Ack}, {Ack, Ack}, {"\x03" "3 dfA\n", Ack}, {"abc" + Ack, Ack}},
     endHalfClose, "", 0, "", Ack, "abc" + Ack},
    {"04 as control file",
     {{"\x02Q\n", Ack}, {"\x04" "1 cfA\n", Ack}, {"H" + Ack, Ack}, {"\x03" "1 dfA\n", Ack},
      {"x" + Ack, Ack}},
     endHalfClose, "", 0, "", "H" + Ack, "x" + Ack},
    {"unknown subcommand refused", {{"\x02Q\n", Ack}, {"\x07whatever\n", ""}}, endHalfClose, Nak,
     9992, "Unexpected LPD command or sub-command", "-", "-", false, false, 300000, mkNoJob},
    {"control file first, two data files",
     {{"\x02Q\n", Ack}, {"\x02" "13 cfA\n", Ack}, {"Hh\nldfA\nldfB\n" + Ack, Ack},
      {"\x03" "3 dfA\n", Ack}, {"abc" + Ack, Ack}, {"\x03" "2 dfB\n", Ack}, {"de" + Ack, Ack}},
     endHalfClose, "", 0, "", "Hh\nldfA\nldfB\n" + Ack, "abc" + Ack + "de" + Ack},
    {"count that is not a number", {{"\x02Q\n", Ack}, {"\x03" "12x dfA\n", ""}}, endHalfClose, Nak,
     9992, "LPD data file count not accepted: \"12x\"; a decimal number of at most 2147483648 bytes is.",
     "-", "-", false, false, 300000, mkNoJob},
    {"negative count", {{"\x02Q\n", Ack}, {"\x03" "-5 dfA\n", ""}}, endHalfClose, Nak, 9992,
     "LPD data file count not accepted: \"-5\"; a decimal number of at most 2147483648 bytes is.", "-",
     "-", false, false, 300000, mkNoJob},
    {"count of 2^63-1", {{"\x02Q\n", Ack}, {"\x03" "9223372036854775807 dfA\n", ""}}, endHalfClose,
     Nak, 9992,
     "LPD data file count not accepted: \"9223372036854775807\"; a decimal number of at most "
     "2147483648 bytes is.",
     "-", "-", false, false, 300000, mkNoJob},
    {"data file not ended by a zero byte",
     {{"\x02Q\n", Ack}, {"\x03" "3 dfA\n", Ack}, {"abcX", ""}}, endHalfClose, Nak, 9992,
     "LPD data file not ended by a zero byte.", "-", "-", false, false, 300000, mkNoJob},
    {"queue-state request", {{"\x03PRT01\n", ""}}, endHalfClose, Nak, 9992,
     "Unexpected LPD command or sub-command", "-", "-", false, false, 300000, mkNothing},
    {"remove-jobs request", {{"\x05PRT01 root 12\n", ""}}, endHalfClose, Nak, 9992,
     "Unexpected LPD command or sub-command", "-", "-", false, false, 300000, mkNothing},
    {"abort, then the client closes", {{"\x02Q\n", Ack}, {"\x01\n", Ack}}, endHalfClose, Nak, 9997,
     "No data read from LPR connection.", "-", "-", false, false, 300000, mkNothing},
    {"abort after a data file, then the client closes",
     {{"\x02Q\n", Ack}, {"\x03" "3 dfA\n", Ack}, {"abc" + Ack, Ack}, {"\x01\n", Ack}},
     endHalfClose, Nak, 9997, "No data read from LPR connection.", "-", "-", false, false, 300000, mkNothing},
    {"close in the middle of a data file",
     {{"\x02Q\n", Ack}, {"\x03" "100 dfA\n", Ack}, {"0123456789", ""}}, endHalfClose, Nak, 9997,
     "No data read from LPR connection.", "-", "-", false, false, 300000, mkNoJob},
    {"close after a whole data file",
     {{"\x02Q\n", Ack}, {"\x03" "3 dfA\n", Ack}, {"abc" + Ack, Ack}}, endHalfClose, Nak, 9997,
     "No data read from LPR connection.", "-", "abc" + Ack},
    {"close after the control file",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}}, endHalfClose, Nak, 9997,
     "No data read from LPR connection.", "-", "-", false, false, 300000, mkNoJob},
    {"command line without LF beyond 512 bytes", {{std::string(600, 'a'), ""}}, endHalfClose, Nak,
     9992, "Unexpected LPD command or sub-command", "-", "-", false, false, 300000, mkNoJob},
    {"control file beyond the size limit",
     {{"\x02Q\n", Ack}, {"\x02" "2000000 cfA\n", ""}}, endHalfClose, Nak, 9992,
     "LPD control file count not accepted: \"2000000\"; a decimal number of at most 1048576 bytes is.",
     "-", "-", false, false, 300000, mkNoJob},
    {"time-out waiting for a command", {{"\x02Q\n", Ack}}, endWait, Nak, 9995,
     "LPD Read time-out expired", "-", "-", false, false, 300, mkNoJob},
    {"no first command within the line time-out", {}, endWait, Nak, 9995, "", "-", "-", false, false,
     300000, mkNothing, 300},
    {"subcommand line not whole within the line time-out", {{"\x02Q\n", Ack}, {"\x03" "100 d", ""}},
     endWait, Nak, 9995, "LPD command line not received whole within 1 second.", "-", "-", false, false,
     300000, mkNoJob, 300},
    {"time-out inside a data file",
     {{"\x02Q\n", Ack}, {"\x03" "100 dfA\n", Ack}, {"0123456789", ""}}, endWait, Nak, 9995,
     "LPD Read time-out expired", "-", "-", false, false, 300, mkNoJob},
    {"time-out after a whole data file",
     {{"\x02Q\n", Ack}, {"\x03" "3 dfA\n", Ack}, {"abc" + Ack, Ack}}, endWait, Nak, 9995,
     "LPD Read time-out expired", "-", "abc" + Ack, false, false, 300},
    {"data until close ending in ESC E, read-full on",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x05\n", Ack}, {"data\x1b" "E", ""}},
     endHalfClose, Ack, 0, "", "-", "data\x1b" "E", true},
    {"data until close ending in a form feed, read-full on",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x05\n", Ack}, {"data\x0c", ""}},
     endHalfClose, Ack, 0, "", "-", "data\x0c", true},
    {"data until close ending in NUL, read-full on",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x05\n", Ack}, {"data" + Ack, ""}},
     endHalfClose, Ack, 0, "", "-", "data" + Ack, true},
    {"data until close ending otherwise, read-full on",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x05\n", Ack}, {"data", ""}},
     endHalfClose, Nak, 9997, "LPR job terminated while in RDFUL.", "-", "data", true},
    {"data until close ending otherwise, read-full off",
     {{"\x02Q\n", Ack}, {ControlLine, Ack}, {Control + Ack, Ack}, {"\x05\n", Ack}, {"data", ""}},
     endHalfClose, Ack, 0, "", "-", "data"},
};
// clang-format on

} // namespace

TEST(LpdThread, ReceiveProtocol) {
    for (const TProtocolCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOneConnection Server([&C](TLpdThread& T) {
            T.FSetRdFul(C.RdFul);
            T.FSetTimeOut(C.TimeOut);
            T.FSetLineTimeOut(C.LineTimeOut);
        });
        TLpdTestClient Client(Server.Port);
        for (const TStep& S : C.Steps) {
            ASSERT_TRUE(C.Split ? Client.SendSplit(S.Send, 1) : Client.Send(S.Send));
            if (!S.Expect.empty()) {
                ASSERT_EQ(Client.Read(S.Expect.size()), S.Expect) << "after sending " << S.Send;
            }
        }
        if (C.End == endHalfClose)
            Client.ShutdownSend();
        EXPECT_EQ(Client.ReadToEnd(), C.Final);
        const TServed& R = Server.Finish();
        // Requests that are no job, a job its sender aborted, and a
        // reception that failed before a data file came whole make none:
        // only the last is reported, and no file of it is left.
        ASSERT_EQ(R.Ended, C.Makes == mkJob);
        EXPECT_EQ(R.NoJob, C.Makes == mkNoJob);
        if (C.Makes != mkNothing) {
            EXPECT_EQ(R.Code, C.Code);
            EXPECT_EQ(R.Text, C.Text);
        }
        if (C.Makes != mkJob) {
            EXPECT_TRUE(fs::is_empty(Server.Dir.Path("")));
            continue;
        }
        // A job received whole hands its control file's bytes on, the
        // file's own; any other job leaves the description to the file.
        if (R.Code == 0) {
            EXPECT_EQ(R.ControlText, R.Tmp);
        } else {
            EXPECT_FALSE(R.ControlText);
        }
        if (C.Tmp != "-") {
            EXPECT_EQ(R.Tmp, C.Tmp);
        }
        if (C.Lpr != "-") {
            EXPECT_EQ(R.Lpr, C.Lpr);
        }
    }
}

// Jobs that end together share their syncs; each sender still gets its last
// acknowledgement only when its job's files and receipt are in place, the
// state the start-up recovery needs to keep an acknowledged job.
TEST(LpdThread, ConnectionsSharingSyncsAckOnlyWithFilesAndReceipt) {
    constexpr int Count = 8;
    KvGroupSync Group;
    std::vector<std::unique_ptr<TOneConnection>> Servers;
    for (int I = 0; I < Count; ++I)
        Servers.push_back(
            std::make_unique<TOneConnection>([&Group](TLpdThread& T) { T.FSetGroupSync(&Group); }));
    std::vector<std::thread> Senders;
    std::vector<std::string> Failures(Count);
    for (int I = 0; I < Count; ++I)
        Senders.emplace_back([&, I] {
            const TOneConnection& Server = *Servers[size_t(I)];
            const std::string Data = "page " + std::to_string(I);
            TLpdTestClient Client(Server.Port);
            for (const TStep& S :
                 std::vector<TStep>{{"\x02PRT01\n", Ack},
                                    {ControlLine, Ack},
                                    {Control + Ack, Ack},
                                    {"\x03" + std::to_string(Data.size()) + " dfA001client\n", Ack},
                                    {Data + Ack, Ack}}) {
                if (!Client.Send(S.Send) || Client.Read(S.Expect.size()) != S.Expect) {
                    Failures[size_t(I)] = "no acknowledgement after " + S.Send;
                    return;
                }
            }
            // The last acknowledgement has come: the job is the server's now.
            TLpdConnection Receipt;
            if (KvReadAll(Server.Dir.Path("LP000001.Tmp")) != Control + Ack ||
                KvReadAll(Server.Dir.Path("LP000001.lpr")) != Data + Ack)
                Failures[size_t(I)] = "job files incomplete at the acknowledgement";
            else if (!LpdReadReceipt(KvReadAll(Server.Dir.Path("LP000001.Rcv")), Receipt) ||
                     Receipt.Queue != "PRT01")
                Failures[size_t(I)] = "no receipt at the acknowledgement";
            Client.ShutdownSend();
            Client.ReadToEnd();
        });
    for (std::thread& T : Senders)
        T.join();
    for (int I = 0; I < Count; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Failures[size_t(I)], "");
        EXPECT_EQ(Servers[size_t(I)]->Finish().Code, 0);
        // The receipt was written under a temporary name; none is left.
        for (const auto& Entry : fs::directory_iterator(Servers[size_t(I)]->Dir.Path("")))
            EXPECT_EQ(Entry.path().filename().string().find(".~"), std::string::npos) << Entry.path();
    }
}

// The listener keeps the free space it is told to keep: a job is refused at
// its command when the disk has less, and at a data file whose bytes, twice
// over for the conversion, would leave less; one that fits is received.
TEST(LpdThread, AJobThatWouldEatTheKeptFreeSpaceIsRefused) {
    struct TCase {
        const char* Name;
        int KeepSteps;    // what is kept free, in steps against what the disk has now
        int DataSteps;    // what the data file announces, in steps; 0 three bytes, -1 no data file
        std::string Text; // the start of the refusal; empty for a job received
    };
    const TCase Cases[] = {
        {"the disk has less than is kept free", 1, -1, "Not enough free disk space to receive a job: "},
        {"a data file that would eat the space", -2, 2, "Not enough free disk space to receive a job of "},
        {"a data file that fits", -2, 0, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The job's folder lies beside this one, on the same file system.
        KvTempDir Beside;
        const int64_t Free = KvFreeDiskBytes(Beside.Root());
        // A step far larger than what others write meanwhile.
        const int64_t Step = std::min<int64_t>(Free / 8, int64_t{1} << 29);
        ASSERT_GT(Step, 4 * 1024 * 1024) << "too little free disk for the test";
        TOneConnection Server(
            [&C, Free, Step](TLpdThread& T) { T.FSetMinFreeBytes(Free + C.KeepSteps * Step); });
        TLpdTestClient Client(Server.Port);
        ASSERT_TRUE(Client.Send("\x02Q\n"));
        if (C.DataSteps >= 0) {
            ASSERT_EQ(Client.Read(1), Ack);
            const int64_t Count = C.DataSteps == 0 ? 3 : C.DataSteps * Step;
            ASSERT_TRUE(Client.Send("\x03" + std::to_string(Count) + " dfA\n"));
            if (C.Text.empty()) {
                ASSERT_EQ(Client.Read(1), Ack);
                ASSERT_TRUE(Client.Send("abc" + Ack + ControlLine + Control + Ack));
            }
        }
        Client.ShutdownSend();
        const std::string Answers = Client.ReadToEnd();
        const TServed& R = Server.Finish();
        if (C.Text.empty()) {
            EXPECT_EQ(R.Code, 0) << R.Text;
            EXPECT_EQ(R.Lpr, "abc" + Ack);
            continue;
        }
        EXPECT_EQ(Answers, Nak);
        EXPECT_EQ(R.Code, ErrLpdWriteFiles);
        EXPECT_EQ(R.Text.rfind(C.Text, 0), 0u) << R.Text;
        EXPECT_NE(R.Text.find(" MB are kept free."), std::string::npos) << R.Text;
    }
}

TEST(LpdThread, QueueHostAndPeerPortOfTheConnection) {
    TOneConnection Server;
    TLpdTestClient Client(Server.Port);
    ASSERT_TRUE(Client.Send("\x02PRT01 EDO=L\r\n"));
    EXPECT_EQ(Client.Read(1), Ack);
    Client.ShutdownSend();
    Client.ReadToEnd();
    const TServed& R = Server.Finish();
    EXPECT_TRUE(R.NoJob);              // no file came: reported, no job
    EXPECT_EQ(R.Queue, "PRT01 EDO=L"); // up to the line end
    EXPECT_EQ(R.Host, "127.0.0.1");
    EXPECT_NE(R.UsedPort, "????");
    EXPECT_GT(std::stoi(R.UsedPort), 0);
}

TEST(LpdThread, AbortedFilesStartAnewWhenTheJobIsSentAgain) {
    TOneConnection Server;
    TLpdTestClient Client(Server.Port);
    for (const TStep& S : std::vector<TStep>{{"\x02Q\n", Ack},
                                             {"\x03"
                                              "3 dfA\n",
                                              Ack},
                                             {"old" + Ack, Ack},
                                             {"\x02"
                                              "6 cfA\n",
                                              Ack},
                                             {"lA\nlB\n" + Ack, Ack},
                                             {"\x01\n", Ack},
                                             {"\x02Q\n", Ack},
                                             {"\x03"
                                              "3 dfA\n",
                                              Ack},
                                             {"new" + Ack, Ack},
                                             {"\x02"
                                              "1 cfA\n",
                                              Ack},
                                             {"H" + Ack, Ack}}) {
        ASSERT_TRUE(Client.Send(S.Send));
        ASSERT_EQ(Client.Read(S.Expect.size()), S.Expect) << S.Send;
    }
    Client.ShutdownSend();
    Client.ReadToEnd();
    const TServed& R = Server.Finish();
    EXPECT_EQ(R.Code, 0);
    EXPECT_EQ(R.Lpr, "new" + Ack);
    EXPECT_EQ(R.Tmp, "H" + Ack);
    EXPECT_EQ(R.ControlText, R.Tmp);
}

TEST(LpdThread, RawPortWithZeroByteAnswersOnceAndWritesTheRawControlLines) {
    TOneConnection Server([](TLpdThread& T) {
        T.FSetJetDirect(true);
        T.FSetPjlDriver(true);
    });
    TLpdTestClient Client(Server.Port);
    const std::string Data = "\x1b%-12345X@PJL JOB\r\nprint data\r\n";
    ASSERT_TRUE(Client.Send(Data));
    EXPECT_EQ(Client.Read(1), Ack);
    ASSERT_TRUE(Client.Send("more data"));
    Client.ShutdownSend();
    EXPECT_EQ(Client.ReadToEnd(), ""); // exactly one zero byte in all
    const TServed& R = Server.Finish();
    EXPECT_EQ(R.Code, 0);
    EXPECT_EQ(R.Queue, "*JetDirect");
    EXPECT_EQ(R.Tmp, "H127.0.0.1\r\nN*JetDirect\r\nP*JetDirect\r\n");
    EXPECT_EQ(R.ControlText, R.Tmp);
    EXPECT_EQ(R.Lpr, Data + "more data");
}

TEST(LpdThread, RawPortWithoutZeroByteNeverAnswersOnceDataCame) {
    TOneConnection Server([](TLpdThread& T) { T.FSetJetDirect(true); });
    TLpdTestClient Client(Server.Port);
    ASSERT_TRUE(Client.Send("plain text\r\n\f"));
    Client.ShutdownSend();
    EXPECT_EQ(Client.ReadToEnd(), "");
    const TServed& R = Server.Finish();
    EXPECT_EQ(R.Code, 0);
    EXPECT_EQ(R.Lpr, "plain text\r\n\f");
}

// A sender that trickles its bytes, each well within the read time-out,
// still ends at the line's or the job's time: a command line must come
// whole within the line time-out, the whole job within the job time-out.
TEST(LpdThread, TrickledBytesEndAtTheLineOrJobTime) {
    struct TTrickleCase {
        const char* Name;
        std::string Before; // sent at once, each answered by a zero byte
        int LineTimeOut, JobTimeOut;
        std::string Text;
    };
    const TTrickleCase Trickles[] = {
        {"command line", "", 400, 600000, "LPD command line not received whole within 1 second."},
        {"data file",
         "\x02Q\n\x03"
         "100000 dfA\n",
         60000, 400, "LPD job not received whole within 1 second."},
    };
    for (const TTrickleCase& C : Trickles) {
        SCOPED_TRACE(C.Name);
        TOneConnection Server([&C](TLpdThread& T) {
            T.FSetTimeOut(5000);
            T.FSetLineTimeOut(C.LineTimeOut);
            T.FSetJobTimeOut(C.JobTimeOut);
        });
        TLpdTestClient Client(Server.Port);
        if (!C.Before.empty()) {
            ASSERT_TRUE(Client.Send(C.Before));
            ASSERT_EQ(Client.Read(2), Ack + Ack);
        } else {
            ASSERT_TRUE(Client.Send("\x02"));
        }
        // One byte every 50 ms until the server gives up on the connection.
        bool Ended = false;
        for (int I = 0; I < 400 && !Ended; ++I) {
            Client.Send("a");
            Ended = Client.ServerEnded(50);
        }
        ASSERT_TRUE(Ended);
        const TServed& R = Server.Finish();
        if (C.Before.empty()) {
            EXPECT_FALSE(R.Ended); // no command came whole: no job
            continue;
        }
        EXPECT_EQ(R.Code, 9995);
        EXPECT_EQ(R.Text, C.Text);
    }
}

// A raw connection that sends nothing is no job, whether it closes at once
// or idles until the time of a first command: no job number, no file.
TEST(LpdThread, RawConnectionWithoutDataMakesNoJob) {
    for (const bool Idle : {false, true}) {
        SCOPED_TRACE(Idle ? "idles out" : "closes");
        bool Named = false;
        TOneConnection Server([&Named](TLpdThread& T) {
            T.FSetJetDirect(true);
            T.FSetLineTimeOut(300);
            T.OnReleaseJob = [&Named](TLpdThread&) { Named = true; };
        });
        TLpdTestClient Client(Server.Port);
        if (!Idle)
            Client.ShutdownSend();
        EXPECT_TRUE(Client.ServerEnded(KvWaitLimitMs));
        const TServed& R = Server.Finish();
        EXPECT_FALSE(R.Ended);
        EXPECT_FALSE(Named);
        EXPECT_TRUE(fs::is_empty(Server.Dir.Path("")));
    }
}

// Inside a file the data must keep coming: a sender that stops, or drips its
// bytes below the pace asked for, loses its connection after one stretch of
// the line time-out, long before the read and job time-outs; the reception
// fails with the reason, and as its data never came whole it leaves no job.
TEST(LpdThread, FileDataThatStopsOrDripsEndsTheConnection) {
    struct TCase {
        const char* Name;
        bool Raw;
        bool Drip; // a byte every 20 ms; else nothing more
        std::string Text;
    };
    const TCase Cases[] = {
        {"LPD data file stops after its first block", false, false,
         "LPD file data came too slowly: 11 bytes in 1 second, where at least 512 bytes a second are "
         "expected."},
        {"LPD data file drips", false, true, "LPD file data came too slowly"},
        {"raw stream stops", true, false, "Raw print data stopped: nothing came for 1 second."},
        {"raw stream drips", true, true, "Raw print data came too slowly"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOneConnection Server([&C](TLpdThread& T) {
            T.FSetJetDirect(C.Raw);
            T.FSetLineTimeOut(1000);
        });
        TLpdTestClient Client(Server.Port);
        if (C.Raw) {
            ASSERT_TRUE(Client.Send("first block"));
        } else {
            for (const TStep& Step : std::vector<TStep>{{"\x02PRT01\n", Ack},
                                                        {ControlLine, Ack},
                                                        {Control + Ack, Ack},
                                                        {"\x03"
                                                         "100000 dfA001client\n",
                                                         Ack}}) {
                ASSERT_TRUE(Client.Send(Step.Send));
                ASSERT_EQ(Client.Read(1), Step.Expect);
            }
            ASSERT_TRUE(Client.Send("first block"));
        }
        bool Ended = false;
        for (int I = 0; I < 1000 && !Ended; ++I) {
            if (C.Drip)
                Client.Send("x");
            Ended = Client.ServerEnded(20);
        }
        EXPECT_TRUE(Ended);
        const TServed& R = Server.Finish();
        EXPECT_FALSE(R.Ended);
        EXPECT_TRUE(R.NoJob);
        EXPECT_EQ(R.Code, 9995);
        EXPECT_TRUE(R.Text.starts_with(C.Text)) << R.Text;
        EXPECT_TRUE(fs::is_empty(Server.Dir.Path("")));
    }
}

// Whether the control file comes in one read or a password line is cut
// between two reads, no password reaches the log.
TEST(LpdThread, LogMasksPasswords) {
    for (const size_t Piece : {size_t{0}, size_t{5}, size_t{1}}) {
        SCOPED_TRACE(Piece);
        TOneConnection Server([](TLpdThread& T) { T.FSetLogging(true); });
        TLpdTestClient Client(Server.Port);
        const std::string Control = "Ha\nEEU=cuser\nEEM=cpass\nECZ=1\nEDZ=zsecret";
        for (const TStep& S : std::vector<TStep>{{"\x02PRT01 EEM=qpass EDO=L\n", Ack},
                                                 {"\x02" + std::to_string(Control.size()) + " cfA\n", Ack},
                                                 {Control + Ack, Ack},
                                                 {"\x03"
                                                  "2 dfA\n",
                                                  Ack},
                                                 {"xy" + Ack, Ack}}) {
            const bool ControlFile = S.Send.rfind("Ha", 0) == 0;
            ASSERT_TRUE(ControlFile && Piece > 0 ? Client.SendSplit(S.Send, Piece) : Client.Send(S.Send));
            ASSERT_EQ(Client.Read(1), S.Expect);
        }
        Client.ShutdownSend();
        Client.ReadToEnd();
        Server.Finish();
        const std::string Log = KvReadAll(Server.Dir.Path("LP000001.Log"));
        EXPECT_NE(Log.find("Command: 2 - PRT01 EEM=******** EDO=L\n"), std::string::npos) << Log;
        for (const char* Masked : {"EEU=********\n", "EEM=********\n", "ECZ=1\n", "EDZ=********"})
            EXPECT_NE(Log.find(Masked), std::string::npos) << Masked << "\n" << Log;
        for (const char* Secret : {"qpass", "cuser", "cpass", "zsecret", "ser\n", "ass\n"})
            EXPECT_EQ(Log.find(Secret), std::string::npos) << Secret << "\n" << Log;
    }
}

TEST(LpdThread, LogRecordsEveryBlockAndTheOutcome) {
    TOneConnection Server([](TLpdThread& T) { T.FSetLogging(true); });
    TLpdTestClient Client(Server.Port);
    for (const TStep& S : std::vector<TStep>{{"\x02PRT01\n", Ack},
                                             {"\x02"
                                              "2 cfA\n",
                                              Ack},
                                             {"Ha" + Ack, Ack},
                                             {"\x03"
                                              "2 dfA\n",
                                              Ack},
                                             {"xy" + Ack, Ack}}) {
        ASSERT_TRUE(Client.Send(S.Send));
        ASSERT_EQ(Client.Read(1), S.Expect);
    }
    Client.ShutdownSend();
    Client.ReadToEnd();
    const TServed& R = Server.Finish();
    // The job ends after OnEnd has run, so the log is complete only afterwards.
    EXPECT_EQ(KvReadAll(Server.Dir.Path("LP000001.Log")), "Command: 2 - PRT01\n\r\n"
                                                          "Sub-Command: 2 - 2 cfA\n\r\n"
                                                          "Control data length: 3\r\nHa\r\n"
                                                          "Sub-Command: 3 - 2 dfA\n\r\n"
                                                          "Print data length: 3\r\n"
                                                          "Job received successfully.\r\n");
    EXPECT_EQ(R.Code, 0);
}
