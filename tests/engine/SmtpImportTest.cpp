// The SMTP sender: address and body forms, and messages sent to aiosmtpd on
// loopback (plain, and STARTTLS with authentication), read back with
// Python's email parser.

#include "engine/mail/SmtpImport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/MailPeers.h"
#include "tests/support/FailsWith.h"
#include "tests/support/TestSupport.h"

namespace {

void Configure(TSmtpImport& M, int Port, const std::string& Log = {}) {
    M.FSetServer("127.0.0.1");
    M.FSetPort(Port);
    M.FSetEnvelopeSender("korvel@example.com");
    M.FSetTimeout(5);
    M.FSetRetries(0);
    M.FSetDelay(0);
    M.FSetLogFile(Log);
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

} // namespace

TEST(SmtpImport, AddressForms) {
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case Cases[] = {
        {"a@example.com", "<a@example.com>"},
        {"  a@example.com ", "<a@example.com>"},
        {"John Doe a@example.com", "John Doe<a@example.com>"},
        {"John Doe <a@example.com>", "John Doe <a@example.com>"},
        {"<a@example.com>", "<a@example.com>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(TSmtpImport::FormatAddress(C.In), C.Out);
    }
    EXPECT_EQ(TSmtpImport::EnvelopeAddress("John Doe<a@example.com>"), "a@example.com");
}

TEST(SmtpImport, RecipientsOnceBodyWrappedUnlessQuoted) {
    TSmtpImport M("/nonexistent");
    M.SetTo("a@example.com\r\nb@example.com\r\na@example.com\r\n");
    EXPECT_EQ(M.To(), "<a@example.com>;<b@example.com>");
    const std::string Long(200, 'x');
    M.SetBody("first\r\n" + Long);
    EXPECT_EQ(M.Body(), "first\r\n" + std::string(76, 'x') + "\r\n" + std::string(76, 'x') + "\r\n" +
                            std::string(48, 'x'));
    M.SetQuoteType(1);
    M.SetBody(Long);
    EXPECT_EQ(M.Body(), Long);
    // Empty lines at the top of the body are the writer's own spacing.
    M.SetBody("\r\n\r\nDear customer,\r\n\r\nregards");
    EXPECT_EQ(M.Body(), "\r\n\r\nDear customer,\r\n\r\nregards");
}

TEST(SmtpImport, HeaderTextStaysOnOneLineAndAscii) {
    struct Case {
        const char* Name;
        std::string In;
        std::string Out;
    };
    // clang-format off
    const Case Cases[] = {
        {"plain", "Invoice 12", "Invoice 12"},
        {"CR LF inside", "Hi\r\nBcc: evil@example.com", "Hi  Bcc: evil@example.com"},
        {"CP1252", "Gr\xFC\xDF" "e \x80", "=?windows-1252?Q?Gr=FC=DFe_=80?="},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TSmtpImport::EncodeHeaderText(C.In), C.Out);
    }
    EXPECT_EQ(TSmtpImport::HeaderAddress("M\xFCller m@example.com"),
              "=?windows-1252?Q?M=FCller?= <m@example.com>");
}

TEST(SmtpImport, AttachmentsShownUnderTheDocumentName) {
    TSmtpImport M("/nonexistent");
    M.FSetDocName("Invoice");
    M.SetAttachments("/q/LP000123.pdf\r\n/q/LP000123_2.pdf\r\n/q/LP000123.pdf\r\n");
    ASSERT_EQ(M.AttachedNames().size(), 2u);
    EXPECT_EQ(M.DisplayNames()[0], "Invoice.pdf");
    EXPECT_EQ(M.DisplayNames()[1], "Invoice_2.pdf");
    M.FSetDocName("");
    M.SetAttachments("/q/LP000123.pdf");
    EXPECT_EQ(M.DisplayNames()[0], "LP000123.pdf");
}

TEST(SmtpImport, MessagesReachTheServerOverOneConnection) {
    KvTempDir Dir;
    TSmtpPeer Peer(Dir.Root());
    ASSERT_GT(Peer.Port(), 0);
    const std::string Pdf = Dir.Write("LP000123.pdf", "%PDF-1.4 test attachment\n");
    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port(), Dir.Path("smtp.log"));
    int Ticks = 0;
    M.OnProgress = [&] { ++Ticks; };
    M.SetTo("a@example.com\r\nb@example.com\r\n");
    M.SetCc("c@example.com");
    M.SetBcc("hidden@example.com");
    M.SetSender("Sales Office sales@example.com");
    M.FSetSubject("Invoice \xFC\r\nBcc: evil@example.com");
    M.SetBody("Dear customer,\r\nyour invoice is attached.");
    M.FSetDocName("Invoice");
    M.FSetReceipt(true);
    M.SetAttachments(Pdf);
    ASSERT_NO_THROW(M.Send());
    EXPECT_TRUE(M.Connected());
    M.SetTo("d@example.com");
    M.SetCc("");
    M.SetBcc("");
    M.FSetReceipt(false);
    M.SetAttachments("");
    ASSERT_NO_THROW(M.Send());
    M.Disconnect();

    const auto Messages = Peer.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    const std::string First = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(First, "header From: Sales Office <sales@example.com>")) << First;
    EXPECT_TRUE(Has(First, "header To: a@example.com, b@example.com")) << First;
    EXPECT_TRUE(Has(First, "header Cc: c@example.com")) << First;
    EXPECT_TRUE(Has(First, "header Subject: Invoice \xC3\xBC  Bcc: evil@example.com")) << First;
    EXPECT_TRUE(Has(First, "header X_Sender: Korvel 3.0")) << First;
    EXPECT_TRUE(Has(First, "header Return-Receipt-To: Sales Office <sales@example.com>")) << First;
    EXPECT_TRUE(Has(First, "header Disposition-Notification-To: Sales Office <sales@example.com>")) << First;
    EXPECT_TRUE(Has(First, "part text/plain - ")) << First;
    EXPECT_TRUE(Has(First, "text your invoice is attached.")) << First;
    EXPECT_TRUE(Has(First, "part application/octet-stream Invoice.pdf 25")) << First;
    EXPECT_FALSE(Has(KvReadAll(Messages[0]), "hidden@example.com"));
    EXPECT_EQ(KvReadAll(Dir.Path("msg001.env")),
              "korvel@example.com\na@example.com\nb@example.com\nc@example.com\nhidden@example.com\n");
    EXPECT_EQ(KvReadAll(Dir.Path("msg002.env")), "korvel@example.com\nd@example.com\n");

    const std::string Log = KvReadAll(Dir.Path("smtp.log"));
    EXPECT_EQ(KvCountOf(Log, "> EHLO"), 1u) << Log; // one connection for both messages
    EXPECT_TRUE(Has(Log, "> RCPT TO:<hidden@example.com>")) << Log;
    EXPECT_FALSE(Has(Log, "invoice is attached")) << Log;
}

// Each attachment is opened, and judged, before anything is sent, and read
// through that descriptor. Below the job folder only a job file of the
// service's own goes out; elsewhere a link to a file is followed, but a FIFO
// (which a read would wait on for good), a folder or a missing file fails
// the send at once, and the server gets nothing. A file of some megabytes
// arrives whole, also as the second message over the connection.
TEST(SmtpImport, AttachmentsAreOpenedAndJudgedBeforeAnythingIsSent) {
    KvTempDir Dir;
    std::filesystem::create_directories(Dir.Path("inbox"));
    std::filesystem::create_directories(Dir.Path("queue"));
    TSmtpPeer Peer(Dir.Path("inbox"));
    ASSERT_GT(Peer.Port(), 0);
    const std::string Outside = Dir.Write("terms.pdf", "%PDF-1.4 terms\n");
    ASSERT_EQ(::symlink(Outside.c_str(), Dir.Path("terms-link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink(Outside.c_str(), Dir.Path("queue/LP000001.pdf").c_str()), 0);
    ASSERT_EQ(::mkfifo(Dir.Path("queue/LP000002.pdf").c_str(), 0660), 0);
    ASSERT_EQ(::mkfifo(Dir.Path("cover.pdf").c_str(), 0660), 0);
    std::filesystem::create_directories(Dir.Path("folder.pdf"));
    std::string Large(3 * 1024 * 1024 + 17, '\0');
    for (size_t I = 0; I < Large.size(); ++I)
        Large[I] = static_cast<char>((I * 2654435761u) >> 13);
    const std::string Own = Dir.Write("queue/LP000003.pdf", Large);

    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port());
    M.FSetJobFolder(Dir.Path("queue"));
    M.SetTo("a@example.com");
    M.SetBody("Attached.");
    const struct {
        std::string File;
        std::string Why;
    } Refused[] = {
        {Dir.Path("queue/LP000001.pdf"), "LP000001.pdf is a symbolic link, not a file of the job"},
        {Dir.Path("queue/LP000002.pdf"), "LP000002.pdf is a FIFO, not a file of the job"},
        {Dir.Path("cover.pdf"), "Cannot attach what is no regular file: " + Dir.Path("cover.pdf")},
        {Dir.Path("folder.pdf"), "Cannot attach what is no regular file: " + Dir.Path("folder.pdf")},
        {Dir.Path("gone.pdf"), "Cannot open " + Dir.Path("gone.pdf") + ": No such file or directory"},
    };
    for (const auto& C : Refused) {
        SCOPED_TRACE(C.File);
        M.SetAttachments(Outside + "\r\n" + C.File);
        try {
            M.Send();
            ADD_FAILURE() << "sent";
        } catch (const KvError& E) {
            EXPECT_TRUE(Has(E.Text(), C.Why)) << E.Text();
        }
    }
    EXPECT_TRUE(Peer.Messages().empty());

    M.SetAttachments(Dir.Path("terms-link.pdf") + "\r\n" + Own);
    ASSERT_NO_THROW(M.Send());
    ASSERT_NO_THROW(M.Send());
    M.Disconnect();
    const std::string Digest = KvRun("sha256sum", {Own}).Out.substr(0, 64);
    ASSERT_EQ(Digest.size(), 64u);
    const auto Messages = Peer.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    for (const std::string& Message : Messages) {
        const std::string Parts = TSmtpPeer::Parts(Message);
        EXPECT_TRUE(Has(Parts, "part application/octet-stream terms-link.pdf 15")) << Parts;
        EXPECT_TRUE(Has(Parts, "part application/octet-stream LP000003.pdf " + std::to_string(Large.size())))
            << Parts;
        EXPECT_TRUE(Has(Parts, "sha256 LP000003.pdf " + Digest)) << Parts;
    }
}

// An attachment is named after what the host sent, labelled with the
// charset it is in: a name from a UTF-8 host as utf-8, one from an IBM i in
// its 8-bit text as windows-1252, so a mail reader shows both as the job
// list does ("Äpfel_mailscs.pdf", never "Ã„pfel_mailscs.pdf").
TEST(SmtpImport, AttachmentNamesAreLabelledWithTheCharsetTheyAreIn) {
    EXPECT_EQ(TSmtpImport::EncodeHostText("\xC3\x84pfel.pdf"), "=?utf-8?Q?=C3=84pfel.pdf?=");
    EXPECT_EQ(TSmtpImport::EncodeHostText("\xC4pfel.pdf"), "=?windows-1252?Q?=C4pfel.pdf?=");
    EXPECT_EQ(TSmtpImport::EncodeHostText("Invoice.pdf"), "Invoice.pdf");
    // A long UTF-8 name: no character is split between two encoded words.
    std::string Long;
    for (int I = 0; I < 40; ++I)
        Long += "\xC3\x84";
    const std::string Words = TSmtpImport::EncodeHostText(Long);
    EXPECT_EQ(KvCountOf(Words, "=C3=84"), 40u) << Words;
    EXPECT_EQ(KvCountOf(Words, "=C3?="), 0u) << Words;

    KvTempDir Dir;
    TSmtpPeer Peer(Dir.Root());
    ASSERT_GT(Peer.Port(), 0);
    const std::string Pdf = Dir.Write("LP000123.pdf", "%PDF-1.4 test attachment\n");
    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port());
    M.SetTo("a@example.com");
    M.FSetSubject("Apples");
    M.SetBody("attached");
    for (const std::string Name : {"\xC3\x84pfel_mailscs", "\xC4pfel_mailscs"}) {
        M.FSetDocName(Name);
        M.SetAttachments(Pdf);
        ASSERT_NO_THROW(M.Send());
    }
    M.Disconnect();
    const auto Messages = Peer.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    for (const auto& Message : Messages) {
        const std::string Parts = TSmtpPeer::Parts(Message);
        EXPECT_TRUE(Has(Parts, "part application/octet-stream \xC3\x84pfel_mailscs.pdf 25")) << Parts;
    }
}

// A subject and body a sender's names in UTF-8 went into (a subject "&F from
// &U" of Cyrillic names) go out labelled utf-8, and read as written; the
// engine's own Windows-1252 text goes out labelled windows-1252. A long
// line of UTF-8 is wrapped between its characters.
TEST(SmtpImport, SubjectAndBodyAreLabelledWithTheCharsetTheyAreIn) {
    const std::string Subject =
        "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82_m.scs from \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0";
    std::string Wide;
    for (int I = 0; I < 50; ++I)
        Wide += "\xD0\x94";
    KvTempDir Dir;
    TSmtpPeer Peer(Dir.Root());
    ASSERT_GT(Peer.Port(), 0);
    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port());
    M.SetTo("a@example.com");
    M.SetSender("\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0 d@example.com");
    M.FSetSubject(Subject);
    M.SetBody("f\xC3\xBCr \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0\r\n" + Wide);
    ASSERT_NO_THROW(M.Send());
    M.SetSender("");
    M.FSetSubject("Rechnung f\xFCr J\xFCrgen");
    M.SetBody("Gr\xFC\xDF"
              "e");
    ASSERT_NO_THROW(M.Send());
    M.Disconnect();

    const auto Messages = Peer.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    const std::string Raw = KvReadAll(Messages[0]);
    EXPECT_TRUE(Has(Raw, "Subject: =?utf-8?Q?")) << Raw;
    EXPECT_TRUE(Has(Raw, "charset=utf-8")) << Raw;
    const std::string First = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(First, "header Subject: " + Subject)) << First;
    EXPECT_TRUE(Has(First, "header From: \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0 <d@example.com>")) << First;
    EXPECT_TRUE(Has(First, "text f\xC3\xBCr \xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0\n")) << First;
    EXPECT_TRUE(Has(First, "text " + Wide.substr(0, 76) + "\n")) << First;
    const std::string Second = TSmtpPeer::Parts(Messages[1]);
    EXPECT_TRUE(Has(KvReadAll(Messages[1]), "Subject: =?windows-1252?Q?")) << Second;
    EXPECT_TRUE(Has(KvReadAll(Messages[1]), "charset=windows-1252")) << Second;
    EXPECT_TRUE(Has(Second, "header Subject: Rechnung f\xC3\xBCr J\xC3\xBCrgen")) << Second;
    EXPECT_TRUE(Has(Second, "text Gr\xC3\xBC\xC3\x9F"
                            "e"))
        << Second;
}

// An address beyond ASCII cannot go to a mail server as the bytes it is
// kept in: the message names it, and which characters, before anything is
// sent.
TEST(SmtpImport, AnAddressBeyondAsciiIsNamed) {
    TSmtpImport M("/nonexistent");
    M.FSetEnvelopeSender("korvel@example.com");
    M.SetTo("a@example.com");
    EXPECT_EQ(M.UnsendableAddress(), "");
    M.SetCc("j\xF6rg@example.com");
    EXPECT_EQ(
        M.UnsendableAddress(),
        "A mail address is sent in ASCII alone: the address j\xF6rg@example.com holds \"\xF6\" (U+00F6). "
        "The mail was not sent.");
    M.SetCc("");
    M.SetBcc("\xD0\x94@example.com");
    EXPECT_EQ(M.UnsendableAddress(),
              "A mail address is sent in ASCII alone: the address \xD0\x94@example.com "
              "holds \"\xD0\x94\" (U+0414). The mail was not sent.");
    // A name beside the address may hold any letter.
    M.SetBcc("");
    M.SetSender("J\xFCrgen <j@example.com>");
    EXPECT_EQ(M.UnsendableAddress(), "");
}

TEST(SmtpImport, StartTlsAuthenticationKeepsThePasswordOutOfTheLog) {
    KvTempDir Dir;
    ASSERT_TRUE(MakeLoopbackCertificate(Dir.Root()));
    setenv("SSL_CERT_FILE", Dir.Path("cert.pem").c_str(), 1);
    TSmtpPeer Peer(Dir.Root(),
                   "--tls " + Dir.Path("cert.pem") + " " + Dir.Path("key.pem") + " --auth alice s3cretPW");
    ASSERT_GT(Peer.Port(), 0);
    for (const int Mode : {SmtpAuthLogin, SmtpAuthPlain}) {
        SCOPED_TRACE(Mode);
        TSmtpImport M(Dir.Root());
        Configure(M, Peer.Port(), Dir.Path("auth.log"));
        M.FSetUser("alice");
        M.FSetPassword("s3cretPW");
        M.FSetAuthMode(Mode);
        M.FSetRequireTls(true);
        M.SetTo("a@example.com");
        M.FSetSubject("authenticated");
        M.SetBody("hello");
        EXPECT_NO_THROW(M.Send());
        EXPECT_TRUE(M.TlsSeen());
    }
    EXPECT_EQ(Peer.Messages().size(), 2u);

    // A wrong password: the server's refusal, tried once whatever the retries.
    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port(), Dir.Path("auth.log"));
    // A retry would wait an hour first: the test ends only when none is made.
    M.FSetRetries(3);
    M.FSetDelay(3600);
    M.FSetUser("alice");
    M.FSetPassword("wrongPW");
    M.FSetAuthMode(SmtpAuthPlain);
    M.SetTo("a@example.com");
    EXPECT_THAT([&] { M.Send(); }, FailsWith(535, testing::HasSubstr("535")));
    unsetenv("SSL_CERT_FILE");

    const std::string Log = KvReadAll(Dir.Path("auth.log"));
    EXPECT_TRUE(Has(Log, "STARTTLS")) << Log;
    EXPECT_TRUE(Has(Log, "AUTH PLAIN (credentials not logged)")) << Log;
    for (const char* Secret :
         {"s3cretPW", "wrongPW", "czNjcmV0UFc", "YWxpY2UAczNjcmV0UFc", "AGFsaWNlAHMzY3JldFBX"})
        EXPECT_FALSE(Has(Log, Secret)) << Secret;
}

TEST(SmtpImport, LoginWithoutTlsIsRefusedWhereTlsIsRequired) {
    KvTempDir Dir;
    TSmtpPeer Peer(Dir.Root(), "--auth alice s3cretPW");
    ASSERT_GT(Peer.Port(), 0);
    struct Case {
        const char* Name;
        bool Require, Seen;
        const char* Text;
    };
    const Case Cases[] = {
        {"required", true, false, TextSmtpNoTls},
        // The server did STARTTLS before and no longer offers it: stripped.
        {"stripped", false, true, TextSmtpTlsStripped},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSmtpImport M(Dir.Root());
        Configure(M, Peer.Port(), Dir.Path("plain.log"));
        M.FSetUser("alice");
        M.FSetPassword("s3cretPW");
        M.FSetAuthMode(SmtpAuthPlain);
        M.FSetRequireTls(C.Require);
        M.FSetTlsSeen(C.Seen);
        M.SetTo("a@example.com");
        EXPECT_THAT([&] { M.Send(); },
                    FailsWith(ErrSmtpNoTls, std::string("SMTP Server: 127.0.0.1") + C.Text));
    }
    EXPECT_TRUE(Peer.Messages().empty());
    EXPECT_FALSE(Has(KvReadAll(Dir.Path("plain.log")), "> AUTH"));
    // Without the requirement the login goes as the server allows.
    TSmtpImport M(Dir.Root());
    Configure(M, Peer.Port());
    M.FSetUser("alice");
    M.FSetPassword("s3cretPW");
    M.FSetAuthMode(SmtpAuthPlain);
    M.SetTo("a@example.com");
    EXPECT_NO_THROW(M.Send());
    EXPECT_FALSE(M.TlsSeen());
    EXPECT_EQ(Peer.Messages().size(), 1u);
}

TEST(SmtpImport, UnreachableServersGiveTheStepsCodes) {
    KvTempDir Dir;
    TSmtpImport M(Dir.Root());
    Configure(M, KvFreePort());
    M.SetTo("a@example.com");
    EXPECT_THAT([&] { M.TestConnection(); },
                FailsWith(ErrSmtpConnect, "Cannot connect to SMTP Server: 127.0.0.1"));
    EXPECT_THAT([&] { M.Send(); }, FailsWith(ErrSmtpConnect, "Cannot connect to SMTP Server: 127.0.0.1"));

    // A server that takes the connection and never greets.
    TPop3Fake Silent(Dir.Root(), "silent");
    Configure(M, Silent.Port());
    M.FSetTimeout(1);
    EXPECT_THAT(
        [&] { M.Send(); },
        FailsWith(ErrSmtpTimeout, "SMTP Server: 127.0.0.1 did not respond within the time-out period."));

    M.FSetServer("no-such-host.invalid");
    EXPECT_THAT([&] { M.TestConnection(); },
                FailsWith(ErrSmtpNotFound, "Cannot find SMTP Server: no-such-host.invalid"));
}

// The time-out bounds each reply of the server whole, however it trickles
// it, and the message goes out only while the server takes it: one that
// takes it a byte a second, or stops taking it partway, fails as one that
// does not answer (the test gives each send a minute before it stops it
// itself). The attachment is larger than what the connection's buffers hold.
// A server that asked for the message's data and then did not take it is
// told from one that does not answer its commands.
TEST(SmtpImport, AServerThatTricklesFailsAtTheTimeOut) {
    KvTempDir Dir;
    const std::string Big = Dir.Write("big.pdf", std::string(24 * 1024 * 1024, 'x'));
    struct Case {
        const char* Scenario;
        bool InMessage;
    };
    for (const Case C : {Case{"trickle", false}, Case{"slow", true}, Case{"stops", true}}) {
        const char* Scenario = C.Scenario;
        SCOPED_TRACE(Scenario);
        TSmtpFake Fake(Scenario);
        TSmtpImport M(Dir.Root());
        Configure(M, Fake.Port());
        M.FSetTimeout(3);
        M.SetTo("a@example.com");
        M.SetAttachments(Big);
        auto Sent = std::async(std::launch::async, [&] { M.Send(); });
        if (Sent.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            M.FSetAbort(true);
            Sent.wait();
            ADD_FAILURE() << "the send went on past a minute";
            continue;
        }
        EXPECT_THAT(
            [&] { Sent.get(); },
            FailsWith(ErrSmtpTimeout, "SMTP Server: 127.0.0.1 did not respond within the time-out period."));
        EXPECT_EQ(M.TimedOutInMessage(), C.InMessage);
    }
}

TEST(SmtpImport, StopEndsThePauseBetweenAttempts) {
    TSmtpImport M("/nonexistent");
    Configure(M, KvFreePort());
    // The pause before the next attempt is an hour: the send ends only
    // because the stop ends the pause (or comes before it).
    M.FSetRetries(3);
    M.FSetDelay(3600);
    M.SetTo("a@example.com");
    std::thread Stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        M.FSetAbort(true);
    });
    EXPECT_THAT([&] { M.Send(); }, FailsWith(ErrSmtpConnect, testing::_));
    Stopper.join();
}
