// The monitor's socket client: failures, command messages, retries,
// and the reader thread handing messages to the GUI thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <QSignalSpy>
#include <QTest>

#include "monitor/PipeClient.h"
#include "platform/KvMessageServer.h"
#include "platform/KvSocket.h"
#include "service/PipeProtocol.h"
#include "tests/support/TestSupport.h"

namespace {

// The service's two sockets, served by the test itself.
struct TSockets {
    // Each server listens on a socket file under Temp with a backlog of four; the folder must
    // exist before Listen.
    explicit TSockets(const KvTempDir& Dir) {
        std::filesystem::create_directories(Dir.Path("Temp"));
        Control.Listen(Dir.Path("Temp/Korvel_00_Control"), 4);
        Data.Listen(Dir.Path("Temp/Korvel_00_Data"), 4);
    }
    KvMessageServer Control;
    KvMessageServer Data;
};

// Each command comes on a connection of its own: accept one, read one message of at most
// PIPE_BUFFER_SIZE bytes, close; a failed read gives the empty string.
std::string NextCommand(KvMessageServer& Control) {
    const int Client = Control.Accept();
    auto Message = KvReceiveMessage(Client, PIPE_BUFFER_SIZE);
    KvCloseSocket(Client);
    return Message.value_or("");
}

// A control socket that is always busy, counting the tries.
class TBusyControl : public TPipeControlSend {
public:
    using TPipeControlSend::TPipeControlSend;
    int Tries = 0;
    std::vector<int> Waits;

protected:
    // Every connection attempt fails as busy with EAGAIN, and the requested wait is recorded, so
    // the test sees how many tries Send makes and how long it waits.
    TPipeError Connect(int WaitMs) override {
        ++Tries;
        Waits.push_back(WaitMs);
        return {TPipeFault::Busy, EAGAIN};
    }
};

struct ErrnoCase {
    int Errno;
    TPipeFault Kind;
    const char* Text;
};

using TErrors = std::vector<std::pair<int, TPipeError>>;

} // namespace

TEST(PipeClient, AFailureKeepsItsKindAndItsErrnoApart) {
    using enum TPipeFault;
    // Text is the kind's wording followed by the system's message in parentheses, and errno 0
    // reads "none"; EPIPE and ECONNRESET are both Broken.
    const ErrnoCase Cases[] = {
        {0, None, "none"},
        {ENOENT, NotRunning, "the service is not running (No such file or directory)"},
        {ECONNREFUSED, Refused, "connection refused (Connection refused)"},
        {EACCES, AccessDenied, "access denied (Permission denied)"},
        {EAGAIN, Busy, "the service is busy (Resource temporarily unavailable)"},
        {ETIMEDOUT, TimedOut, "timed out (Connection timed out)"},
        {EPIPE, Broken, "connection broken (Broken pipe)"},
        {ECONNRESET, Broken, "connection broken (Connection reset by peer)"},
        {ENOTCONN, NotConnected, "not connected (Transport endpoint is not connected)"},
        {EMSGSIZE, TooLong, "message too long (Message too long)"},
        {EHOSTDOWN, PathLost, "network path lost (Host is down)"},
        {ESTALE, NameLost, "network name no longer valid (Stale file handle)"},
        {EHOSTUNREACH, Unreachable, "network unreachable (No route to host)"},
        // Errno values that share their numbers with other systems' error
        // codes are plain failures: an I/O error is no refused access, a
        // remote I/O error no time-out and a machine off the network no
        // lost file server.
        {EIO, Failed, "failed (Input/output error)"},
        {EREMOTEIO, Failed, "failed (Remote I/O error)"},
        {ENONET, Failed, "failed (Machine is not on the network)"},
        {EBADR, Failed, "failed (Invalid request descriptor)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Errno);
        const TPipeError Error = PipeErrorOfErrno(C.Errno);
        EXPECT_EQ(Error.Kind, C.Kind);
        EXPECT_EQ(Error.Errno, C.Errno);
        EXPECT_EQ(Error.Text(), C.Text);
    }
    // A failure without a system reason names its kind alone.
    EXPECT_EQ((TPipeError{TimedOut, 0}).Text(), "timed out");
}

TEST(PipeClient, CommandsAreTheLetterTheKeyAndWithAnArgumentItAndThePayload) {
    KvTempDir Dir;
    TSockets Sockets(Dir);
    // The null third argument leaves the client with no failure handler.
    TPipeControlSend Control(Dir.Root(), "PC7:1A2B", nullptr);
    ASSERT_TRUE(Control.Send('A'));
    // A plain command is its letter followed directly by the key.
    EXPECT_EQ(NextCommand(Sockets.Control), "APC7:1A2B");
    ASSERT_TRUE(Control.SendArg('U', "LP000123", "report.txt\r\n"));
    // With an argument, the message is letter, key, '?', the argument and the payload, all in one
    // message.
    EXPECT_EQ(NextCommand(Sockets.Control), "UPC7:1A2B?LP000123report.txt\r\n");
    // A payload without an argument is never sent.
    ASSERT_TRUE(Control.SendArg('D', "", "record"));
    EXPECT_EQ(NextCommand(Sockets.Control), "DPC7:1A2B");
}

TEST(PipeClient, WithoutTheServiceACommandFailsAsNotRunningAndDetachSaysNothing) {
    KvTempDir Dir;
    TErrors Errors;
    TPipeControlSend Control(Dir.Root(), "PC7:1A2B",
                             [&](int Pipe, const TPipeError& Error) { Errors.emplace_back(Pipe, Error); });
    const TPipeError NotRunning{TPipeFault::NotRunning, ENOENT};
    // No socket exists under Dir, so connecting fails with ENOENT, reported as NotRunning and kept
    // as LastError.
    EXPECT_FALSE(Control.Send('N'));
    EXPECT_EQ(Control.LastError(), NotRunning);
    EXPECT_FALSE(Control.Send('Q'));
    // Only the first failure reaches the handler; the Q send fails without a report.
    EXPECT_EQ(Errors, (TErrors{{PipeControl, NotRunning}}));
}

TEST(PipeClient, ABusyServiceIsTriedTwentyOneTimesAndAttachTwice) {
    KvTempDir Dir;
    TErrors Errors;
    TBusyControl Control(Dir.Root(), "PC7:1A2B",
                         [&](int Pipe, const TPipeError& Error) { Errors.emplace_back(Pipe, Error); });
    EXPECT_FALSE(Control.Send('A'));
    // Sending 'A' gives up after two tries, the first with no wait and the second waiting 1000 ms.
    EXPECT_EQ(Control.Tries, 2);
    EXPECT_EQ(Control.Waits, (std::vector<int>{0, 1000}));
    Control.Tries = 0;
    EXPECT_FALSE(Control.Send('N'));
    // Other commands try 21 times before they fail.
    EXPECT_EQ(Control.Tries, 21);
    const TPipeError Busy{TPipeFault::Busy, EAGAIN};
    // Each failed Send reports busy once, not once per try.
    EXPECT_EQ(Errors, (TErrors{{PipeControl, Busy}, {PipeControl, Busy}}));
}

struct DeliverCase {
    const char* Name;
    std::string Message;
    std::string Seen;
};

TEST(PipeClient, EachDataMessageGoesToItsHandler) {
    // clang-format off
    const DeliverCase Cases[] = {
        {"acknowledgement", "\x01R", "reply R []"},
        {"reply with text", "\x01" "A3 1 0 0 0 0 2 0 ", "reply A [3 1 0 0 0 0 2 0 ]"},
        {"text ends at a zero byte", std::string("\x01JLP000007\0junk", 15), "reply J [LP000007]"},
        {"reply without its letter", "\x01", ""},
        {"stopping", "\x02", "reply 2 []"},
        {"stopping with more bytes", "\x02x", ""},
        {"notification", std::string("\x03\x00\x00\xE1\x00\x03\x00\x02\x00 ", 10), "notify 0 225 3 2 [ ]"},
        {"job notification",
         std::string("\x03\x01\x00\x04\x00\x03\x00\x75\x00", 9) + "report.txt\r\n", "notify 1 4 3 117 [report.txt\r\n]"},
        {"short notification", std::string("\x03\x00\x00", 3), ""},
        {"keep-alive", std::string(1, '\0'), "record 1"},
        {"job record", "report.txt\r\nalice\r\n", "record 19"},
    };
    // clang-format on
    TThreadPipeData Reader("/no/such/base", "PC7:1A2B", "pc7");
    // The loop reads the spies right after Deliver without waiting, so these signals are emitted
    // within that call.
    QSignalSpy Replies(&Reader, &TThreadPipeData::ReplyReceived);
    QSignalSpy Notifications(&Reader, &TThreadPipeData::NotifyReceived);
    std::vector<std::string> Records;
    Reader.OnRecord = [&](const std::string& Message) {
        Records.push_back("record " + std::to_string(Message.size()));
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Replies.clear();
        Notifications.clear();
        Records.clear();
        // The first byte picks the handler: 1 is a reply, its letter and then text up to any zero
        // byte; 2 alone means stopping; 3 is a notification whose nine-byte head holds four 16-bit
        // little-endian fields (kind, type, category, value) before the text, so \xE1\x00 is type
        // 225; any other first byte, even one zero byte, sends the whole message to OnRecord.
        Reader.Deliver(C.Message);
        // Each message reaches one handler at most, with all it carries.
        std::vector<std::string> Seen = Records;
        for (const QList<QVariant>& Args : Replies) {
            const auto R = Args.at(0).value<TPipeReply>();
            // Letter 2 is printed as the digit, since the byte itself cannot be printed.
            Seen.push_back("reply " + (R.Letter == 2 ? std::string("2") : std::string(1, R.Letter)) + " [" +
                           R.Text + "]");
        }
        for (const QList<QVariant>& Args : Notifications) {
            const auto N = Args.at(0).value<TPipeNotification>();
            Seen.push_back("notify " + std::to_string(N.Kind) + " " + std::to_string(N.Type) + " " +
                           std::to_string(N.Category) + " " + std::to_string(N.Value) + " [" + N.Text + "]");
        }
        EXPECT_EQ(Seen, C.Seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Seen});
    }
}

TEST(PipeClient, TheReaderAttachesReadsAndAttachesAgainAfterAFailure) {
    KvTempDir Dir;
    TSockets Sockets(Dir);
    TThreadPipeData Reader(Dir.Root(), "PC7:1A2B", "pc7");
    int Attaches = 0;
    QSignalSpy Replies(&Reader, &TThreadPipeData::ReplyReceived);
    TErrors Errors;
    // OnAttach gets the data connection's result; returning false makes the reader try again, as
    // the next test shows.
    Reader.OnAttach = [&](const TPipeError& DataError) {
        ++Attaches;
        return !DataError;
    };
    Reader.OnPipeError = [&](int Pipe, const TPipeError& Error) { Errors.emplace_back(Pipe, Error); };
    // Resume starts the reader thread, so the handlers are set before it.
    Reader.Resume();

    // The data connection's first message is the key.
    int Data = Sockets.Data.Accept();
    EXPECT_EQ(KvReceiveMessage(Data, PIPE_BUFFER_SIZE).value_or(""), "PC7:1A2B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Attaches == 1; }));
    ASSERT_TRUE(KvSendMessage(Data, BuildPipeReply('A', "1 0 0 0 0 0 0 0 ")));
    // qWaitFor waits while the reader thread receives the reply and emits it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Replies.size() == 1; }));
    EXPECT_EQ(Replies.at(0).at(0).value<TPipeReply>(), (TPipeReply{'A', "1 0 0 0 0 0 0 0 "}));

    // A job's record longer than a command (a spooled file's name of 20,000
    // bytes) comes whole, and so does a notification that carries it.
    std::vector<std::string> Records;
    Reader.OnRecord = [&](const std::string& Message) { Records.push_back(Message); };
    QSignalSpy Notes(&Reader, &TThreadPipeData::NotifyReceived);
    const std::string Record = std::string(20000, 'N') + "\r\n";
    ASSERT_TRUE(KvSendMessage(Data, Record));
    // The notification carries kind 1, type 4, category 3 and value 117, as in the Deliver cases,
    // with the long record as its text.
    ASSERT_TRUE(KvSendMessage(Data, BuildPipeNotify(1, 4, 3, 117, Record)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Records.size() == 1 && Notes.size() == 1; }));
    EXPECT_EQ(Records[0], Record);
    EXPECT_EQ(Notes.at(0).at(0).value<TPipeNotification>().Text, Record);
    EXPECT_TRUE(Errors.empty());

    // The service closing the connection is a broken pipe.
    KvCloseSocket(Data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Errors.size() == 1; }));
    // The closed connection is reported as Broken with errno 0, so no system error code is
    // attached.
    EXPECT_EQ(Errors[0], std::make_pair(PipeData, TPipeError{TPipeFault::Broken, 0}));
    // After the failure the reader connects again and once more sends the key first.
    Data = Sockets.Data.Accept();
    EXPECT_EQ(KvReceiveMessage(Data, PIPE_BUFFER_SIZE).value_or(""), "PC7:1A2B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Attaches == 2; }));

    // Ending the thread wakes it wherever it waits.
    Reader.Terminate();
    // WaitFor joins the thread after Terminate; the shutdown itself reports no further error.
    Reader.WaitFor();
    EXPECT_EQ(Errors.size(), 1u);
    // The test closes its own end of the last connection.
    KvCloseSocket(Data);
}

TEST(PipeClient, WithoutTheServiceTheReaderKeepsTryingEveryHalfSecond) {
    KvTempDir Dir;
    TThreadPipeData Reader(Dir.Root(), "PC7:1A2B", "pc7");
    std::vector<TPipeError> DataErrors;
    // Returning false each time keeps the reader retrying; the wait ends after the second failure,
    // within qWaitFor's five-second default.
    Reader.OnAttach = [&](const TPipeError& DataError) {
        DataErrors.push_back(DataError);
        return false;
    };
    Reader.Resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DataErrors.size() >= 2; }));
    // With no socket files in Dir, the data connection fails with ENOENT as NotRunning.
    EXPECT_EQ(DataErrors[0], (TPipeError{TPipeFault::NotRunning, ENOENT}));
}
