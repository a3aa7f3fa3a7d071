#pragma once
// A monitor test against the real korvel-mailer: a user of the test's own,
// the service's settings on a free LPD port, jobs sent with rlpr, and waits on
// the service's event log while the event loop serves the monitor window in
// the test's own process.

#include <string>

#include <QTest>
#include <gtest/gtest.h>

#include "tests/monitor/FakeService.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/gui/GuiTestSupport.h"

// Waits until Text stands Count times in the service's log.
inline bool LogShows(const TMailer& Mailer, const std::string& Text, int Count = 1) {
    return QTest::qWaitFor(
        [&] {
            const std::string Log = Mailer.Log();
            int Seen = 0;
            for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + 1))
                ++Seen;
            return Seen >= Count;
        },
        MailerWaitMs);
}

// The settings are written; the test starts the service itself.
class TMailerUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Port, 0);
        WriteSettings(Dir, Port);
    }

    // Sends one page of SCS ("Hello, Korvel", new line, form feed) to Queue as Sender.
    void Send(const std::string& Queue, const std::string& Sender) {
        SendFile(Queue, Sender, "report.txt", KvUnhex("00 C885939396 6B40 D29699A58593 15 0C"));
    }
    // Sends Bytes as the file Name (the spooled file's name rlpr gives).
    void SendFile(const std::string& Queue, const std::string& Sender, const std::string& Name,
                  const std::string& Bytes) {
        // The service's sockets and first entries come before its listener.
        ASSERT_TRUE(KvWaitForListener(Port));
        const std::string File = Dir.Write("in/" + Name, Bytes);
        const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                                Queue, "-N", "-U", Sender, File});
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    }

    KvTempDir Dir;
    TTestUser User{Dir};
    TUiDouble Ui;
    const std::string Base = Dir.Path("base");
    const int Port = FreeLpdPort();
};
