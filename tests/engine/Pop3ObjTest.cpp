// The POP3 login before SMTP: against dovecot for USER/PASS and APOP, and
// against a scripted server for silence, refusals and replies in pieces.

#include "engine/mail/Pop3Obj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "platform/KvError.h"
#include "tests/support/MailPeers.h"
#include "tests/support/FailsWith.h"
#include "tests/support/SilentPeer.h"

namespace {

void Configure(TPop3Obj& P, int Port, std::string_view User, std::string_view Password, bool Apop,
               int Timeout = 5) {
    P.FSetServer("127.0.0.1");
    P.FSetPort(Port);
    P.FSetTimeout(Timeout);
    P.FSetUser(User);
    P.FSetPassword(Password);
    P.FSetApop(Apop);
}

} // namespace

TEST(Pop3Obj, ServerTextIsAddressOrHostName) {
    struct Case {
        const char* Server;
        bool HostName;
    };
    const Case Cases[] = {
        {"192.168.1.10", false}, {"127.0.0.1", false}, {"mail.example.com", true},
        {"10.0.0.1a", true},     {"10.0.1", true},     {"1.2.3.4.5", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Server);
        EXPECT_EQ(TPop3Obj::IsHostName(C.Server), C.HostName);
    }
}

TEST(Pop3Obj, ApopDigestOfTheGreetingTimestamp) {
    // The example exchange of RFC 1939.
    const std::string Stamp =
        TPop3Obj::ApopTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(Stamp, "<1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(TPop3Obj::ApopDigest(Stamp, "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
    // Without a timestamp the greeting itself is digested.
    EXPECT_EQ(TPop3Obj::ApopTimestamp("+OK ready"), "+OK ready");
    EXPECT_EQ(TPop3Obj::ApopTimestamp("+OK <a> and <b> ready"), "<b>");
}

class Pop3Dovecot : public TDovecotSuite {};

TEST_F(Pop3Dovecot, UserPassAndApopLogIn) {
    for (const bool Apop : {false, true}) {
        SCOPED_TRACE(Apop ? "APOP" : "USER/PASS");
        TPop3Obj P;
        Configure(P, Peer->Port(), "alice", "s3cret", Apop);
        EXPECT_NO_THROW(P.Login());
        EXPECT_TRUE(P.LoggedIn());
        EXPECT_TRUE(P.Logout());
        EXPECT_FALSE(P.LoggedIn());
    }
}

TEST_F(Pop3Dovecot, ServerWithoutTlsIsRefusedWhereTlsIsRequired) {
    TPop3Obj P;
    Configure(P, Peer->Port(), "alice", "s3cret", false);
    P.FSetRequireTls(true);
    EXPECT_THAT([&] { P.Login(); }, FailsWith(ErrPop3Tls, std::string(TextPop3NoTls) + "127.0.0.1"));
    P.Logout();
    EXPECT_FALSE(P.Secured());
}

TEST_F(Pop3Dovecot, WrongPasswordGives204WithTheServersText) {
    for (const bool Apop : {false, true}) {
        SCOPED_TRACE(Apop ? "APOP" : "USER/PASS");
        TPop3Obj P;
        Configure(P, Peer->Port(), "alice", "wrong", Apop);
        EXPECT_THAT([&] { P.Login(); },
                    FailsWith(ErrPop3Refused, testing::AllOf(testing::StartsWith("(POP3) "),
                                                             testing::HasSubstr("Authentication failed"),
                                                             testing::Not(testing::HasSubstr("-ERR")))));
        P.Logout();
    }
}

TEST(Pop3Obj, RefusedConnectionGives201AndLogoutLeavesNothingOpen) {
    const int Port = KvFreePort();
    TPop3Obj P;
    Configure(P, Port, "alice", "s3cret", false);
    EXPECT_THAT([&] { P.Login(); },
                FailsWith(ErrPop3Connect,
                          "Cannot connect to POP3 server: 127.0.0.1 - Port: " + std::to_string(Port)));
    EXPECT_TRUE(P.Logout());
    EXPECT_FALSE(P.LoggedIn());
}

// A server that takes the connection and never greets: an abort from
// another thread (the engine's stop) ends the login at once, however long
// its time-out, and a later login fails without connecting again.
TEST(Pop3Obj, AbortEndsALoginThatWaitsForASilentServer) {
    KvSilentPeer Silent;
    TPop3Obj P;
    Configure(P, Silent.Port(), "alice", "s3cret", false, 3600);
    auto Login = std::async(std::launch::async, [&] {
        try {
            P.Login();
        } catch (const KvError& E) {
            return E.Code();
        }
        return 0;
    });
    ASSERT_TRUE(Silent.WaitForConnections(1));
    P.Abort();
    ASSERT_EQ(Login.wait_for(std::chrono::seconds(KvWaitLimitSeconds)), std::future_status::ready);
    EXPECT_EQ(Login.get(), ErrPop3NoReply);
    EXPECT_THAT([&] { P.Login(); },
                FailsWith(ErrPop3Connect, "Cannot connect to POP3 server: 127.0.0.1 - Port: " +
                                              std::to_string(Silent.Port())));
    EXPECT_TRUE(P.Logout());
    EXPECT_EQ(Silent.Connections(), 1);
}

TEST(Pop3Obj, CredentialsWithLineBreaksAreNeverSent) {
    KvTempDir Dir;
    for (const auto& [User, Pass] :
         {std::pair<std::string, std::string>{"alice", "s3cret\r\nDELE 1"}, {"alice\nDELE 1", "s3cret"}}) {
        TPop3Fake Fake(Dir.Root(), "split");
        TPop3Obj P;
        Configure(P, Fake.Port(), User, Pass, false);
        EXPECT_THAT([&] { P.Login(); }, FailsWith(ErrPop3Send, TextPop3LineBreak));
        // Nothing was connected, so the fake still waits: a connection ends it.
        TPop3Obj Closer;
        Configure(Closer, Fake.Port(), "x", "y", false);
        try {
            Closer.Login();
        } catch (const KvError&) {
        }
        Closer.Logout();
        EXPECT_EQ(Fake.Received().find("DELE"), std::string::npos);
    }
}

TEST(Pop3Obj, ScriptedServerFailures) {
    struct Case {
        const char* Scenario;
        int Code;
        const char* Text;
    };
    const Case Cases[] = {
        {"silent", ErrPop3NoReply, "No response received from POP3 Server"},
        {"err", ErrPop3Refused, "(POP3) no such mailbox here"},
        {"junk", ErrPop3Refused, "(POP3) 220 this is an SMTP server"},
    };
    KvTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Scenario);
        TPop3Fake Fake(Dir.Root(), C.Scenario);
        TPop3Obj P;
        Configure(P, Fake.Port(), "alice", "s3cret", false, 1);
        EXPECT_THAT([&] { P.Login(); }, FailsWith(C.Code, C.Text));
        P.Logout();
    }
}

// The time-out bounds a whole reply, the capability list to its last line:
// a server that trickles a list that never ends, each line well within the
// time-out, fails the login at the time-out with 203 (the test gives it a
// minute before it gives up on the login itself).
TEST(Pop3Obj, AServerThatTricklesItsReplyFailsAtTheTimeOut) {
    KvTempDir Dir;
    TPop3Fake Fake(Dir.Root(), "trickle");
    TPop3Obj P;
    Configure(P, Fake.Port(), "alice", "s3cret", false, 3);
    auto Login = std::async(std::launch::async, [&] { P.Login(); });
    if (Login.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        P.Abort();
        Login.wait();
        FAIL() << "the login went on past a minute";
    }
    EXPECT_THAT([&] { Login.get(); }, FailsWith(ErrPop3NoReply, TextPop3NoReply));
    P.Logout();
    EXPECT_EQ(Fake.Received(), "CAPA\n");
}

TEST(Pop3Obj, RepliesInPiecesAreReadToTheirLineEnd) {
    KvTempDir Dir;
    TPop3Fake Fake(Dir.Root(), "split");
    TPop3Obj P;
    Configure(P, Fake.Port(), "alice", "s3cret", false);
    ASSERT_NO_THROW(P.Login());
    EXPECT_TRUE(P.Logout());
    // The capability list names no STLS: it is not asked for.
    EXPECT_EQ(Fake.Received(), "CAPA\nUSER alice\nPASS s3cret\nQUIT\n");
}

// The client asks what the server offers before it asks for TLS: a server
// that ends the connection at a command it does not know still logs in.
// STLS goes to a server without CAPA only where TLS must be had.
TEST(Pop3Obj, CapabilitiesAreAskedBeforeStls) {
    KvTempDir Dir;
    struct Case {
        const char* Scenario;
        bool Require;
        const char* Sent;
        const char* Error; // null: logged in
    };
    const Case Cases[] = {
        {"strict", false, "CAPA\nUSER alice\nPASS s3cret\nQUIT\n", nullptr},
        {"strict", true, "CAPA\nQUIT\n", TextPop3NoTls},
        {"old", false, "CAPA\nUSER alice\nPASS s3cret\nQUIT\n", nullptr},
        {"old", true, "CAPA\nSTLS\nQUIT\n", TextPop3NoTls},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Scenario) + (C.Require ? " TLS required" : ""));
        TPop3Fake Fake(Dir.Root(), C.Scenario);
        TPop3Obj P;
        Configure(P, Fake.Port(), "alice", "s3cret", false);
        P.FSetRequireTls(C.Require);
        if (C.Error)
            EXPECT_THAT([&] { P.Login(); }, FailsWith(ErrPop3Tls, std::string(C.Error) + "127.0.0.1"));
        else
            EXPECT_NO_THROW(P.Login());
        EXPECT_TRUE(P.Logout());
        EXPECT_EQ(Fake.Received(), C.Sent);
    }
}

TEST(Pop3Obj, LoginWithoutTlsIsRefusedWhereTlsIsRequired) {
    KvTempDir Dir;
    struct Case {
        const char* Name;
        bool Require, Seen;
        const char* Text;
    };
    const Case Cases[] = {
        {"required", true, false, TextPop3NoTls},
        // A server that spoke TLS before and now refuses it: a stripped STLS.
        {"stripped", false, true, TextPop3TlsStripped},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPop3Fake Fake(Dir.Root(), "split");
        TPop3Obj P;
        Configure(P, Fake.Port(), "alice", "s3cret", false);
        P.FSetRequireTls(C.Require);
        P.FSetTlsSeen(C.Seen);
        EXPECT_THAT([&] { P.Login(); }, FailsWith(ErrPop3Tls, std::string(C.Text) + "127.0.0.1"));
        P.Logout();
        // The credentials were never sent, nor STLS that is not offered.
        EXPECT_EQ(Fake.Received(), "CAPA\nQUIT\n");
    }
}

TEST(Pop3Obj, StlsCarriesTheLoginInTls) {
    KV_NEEDS(KvNeed::Dovecot);
    KvTempDir Dir;
    ASSERT_TRUE(MakeLoopbackCertificate(Dir.Root()));
    TDovecotPeer Peer(Dir.Root(), true);
    KV_ENVIRONMENT_SKIP(Peer.Ready() ? "" : "dovecot did not start");
    setenv("SSL_CERT_FILE", Dir.Path("cert.pem").c_str(), 1);
    for (const bool Apop : {false, true}) {
        SCOPED_TRACE(Apop ? "APOP" : "USER/PASS");
        TPop3Obj P;
        Configure(P, Peer.Port(), "alice", "s3cret", Apop);
        P.FSetRequireTls(true);
        EXPECT_NO_THROW(P.Login());
        EXPECT_TRUE(P.Secured());
        EXPECT_TRUE(P.TlsSeen());
        EXPECT_TRUE(P.Logout());
    }
    // A certificate that does not name the server ends the login before the
    // credentials are sent.
    TPop3Obj P;
    Configure(P, Peer.Port(), "alice", "s3cret", false);
    P.FSetServer("localhost");
    EXPECT_THAT([&] { P.Login(); }, FailsWith(ErrPop3Tls, std::string(TextPop3TlsFailed) + "localhost"));
    P.Logout();
    unsetenv("SSL_CERT_FILE");
}
