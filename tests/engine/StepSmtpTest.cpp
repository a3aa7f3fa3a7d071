// The mail step over a real SMTP server (aiosmtpd) and POP3 server
// (dovecot): jobs prepared in Queue/Mail as the earlier steps leave them.

#include "engine/steps/StepSmtp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "engine/mail/Pop3Obj.h"
#include "engine/mail/SmtpImport.h"
#include "jobs/EngineContext.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/CryptBase.h"
#include "settings/IniDesc.h"
#include "settings/PinFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MailPeers.h"
#include "tests/support/FailsWith.h"
#include "tests/support/SilentPeer.h"

namespace {

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// A one-page PDF whose page shows Text.
std::string MiniPdf(const std::string& Text) {
    const std::string Content = "BT /F1 24 Tf 72 720 Td (" + Text + ") Tj ET";
    const std::string Objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string Pdf = "%PDF-1.4\n";
    std::vector<size_t> Offsets;
    for (size_t I = 0; I < std::size(Objects); ++I) {
        Offsets.push_back(Pdf.size());
        Pdf += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
    }
    const size_t Xref = Pdf.size();
    Pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (const size_t Offset : Offsets) {
        char Line[32];
        std::snprintf(Line, sizeof(Line), "%010zu 00000 n \n", Offset);
        Pdf += Line;
    }
    Pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(Xref) + "\n%%EOF\n";
    return Pdf;
}

struct TMailBase {
    KvTempDir Dir;
    TCaptureSink Capture;
    TEngineContext Context{Dir.Root()};
    std::unique_ptr<TStepSmtp> Step;

    TMailBase() {
        Context.CreateFolders();
        Context.FSetHostSink(Capture.Sink());
    }
    std::string Ini(int Port, std::string_view More = {}) const {
        return "[SMTP]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(Port) +
               "\r\nFROMADDRESS=korvel@example.com\r\nRETRY=0\r\nDELAY=0\r\nTIMEOUT=5\r\nLOGFILE=" +
               Dir.Path("Temp/smtp.log") + "\r\n[GENERAL]\r\nKEEPATT=0\r\n[LPD]\r\nLOG=0\r\n" +
               std::string(More);
    }
    void Settings(const std::string& Text) {
        auto Desc = std::make_shared<TIniDesc>(Dir.Write("Korvel.ini", Text));
        ASSERT_TRUE(Desc->Valid) << Desc->ErrorText;
        Context.FSetCurrentIniDesc(Desc);
        Step = std::make_unique<TStepSmtp>(Dir.Root());
        Step->FSetQueueFolder(Context.Base().QueueMail());
        Step->FSetCategory(ecMail);
        Step->FSetContext(&Context);
        Step->ApplySettings(*Desc, false, false);
        Step->OnQueryErrorMail = [Desc](TStepBase&) { return Desc->ErrorMail; };
    }
    std::string Job(std::string_view Name, std::string_view Sent,
                    std::string_view DocName = "Invoice") const {
        return Dir.Write("Queue/Mail/" + std::string(Name) + ".Con",
                         "[LPD]\r\nQUEUE=PRT1\r\n[WORK]\r\nSTATCODE=1M\r\n[PAGE]\r\nCREATPDF=1\r\nDOCNAME=" +
                             std::string(DocName) +
                             "\r\n[SENT]\r\nMAILSUBJECT=Your invoice\r\nMAILBODY01=Dear customer,\r\n" +
                             std::string(Sent));
    }
    // The installation's PDF extras library in the base folder's Res/: the
    // step merges the documents of a set with it.
    void InstallExtras() const {
        const KvResFolder Res = Context.Base().Resources();
        KvCreateFolders(Res.Path());
        KvCopyFile(KvBaseFolder(KvStageFolder()).Resources().Library("KorvelExtras"),
                   Res.Library("KorvelExtras"));
    }
    // Starts the step and runs it until its queue is drained.
    void Run() {
        ASSERT_NO_THROW(Step->Start());
        ASSERT_TRUE(Step->Active());
        while (Step->Run(nullptr)) {
        }
    }
};

// The set "Monthly" of the hold queue: each job's document and the set's
// list of its jobs, in order. Returns the set's folder.
std::string MonthlySet(TMailBase& B, const std::vector<std::pair<std::string, std::string>>& Documents) {
    std::string List;
    for (const auto& [Job, Pdf] : Documents) {
        B.Dir.Write("Queue/Hold/Monthly/" + Job + ".pdf", Pdf);
        List += Job + "\r\n";
    }
    B.Dir.Write("Queue/Hold/Monthly/Sets.set", List);
    return B.Dir.Path("Queue/Hold/Monthly");
}

} // namespace

TEST(StepSmtp, JobGoesToBothAddressesWithItsPdfAndEndsDone) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    const std::string Pdf = MiniPdf("Invoice 42");
    B.Dir.Write("Queue/Mail/LP000123.pdf", Pdf);
    B.Job("LP000123", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\nTOADDR02=b@example.com\r\n");
    B.Run();

    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Mail/LP000123.Con")));
    TPinFile Done(B.Dir.Path("Queue/Final/LP000123.Con"));
    EXPECT_EQ(Done.ReadString("WORK", "STATCODE", ""), "3M");
    EXPECT_EQ(Done.ReadString("SENT", "EXISTS", ""), "1");
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(Parts, "header To: a@example.com")) << Parts;
    EXPECT_TRUE(Has(Parts, "header Cc: b@example.com")) << Parts;
    EXPECT_TRUE(Has(Parts, "header Subject: Your invoice")) << Parts;
    EXPECT_TRUE(Has(Parts, "part application/octet-stream Invoice.pdf " + std::to_string(Pdf.size())))
        << Parts;
    EXPECT_EQ(KvReadAll(B.Dir.Path("inbox/msg001.env")),
              "korvel@example.com\na@example.com\nb@example.com\n");
    bool Done125 = false;
    for (const auto& M : B.Capture.Logs())
        Done125 = Done125 || (M.EventId == EV_MAIL_JOB_DONE && M.Text == "LP000123");
    EXPECT_TRUE(Done125);
}

TEST(StepSmtp, ServerAwayLeavesTheJobQueuedAndStopsTheStep) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    const int Port = KvFreePort();
    auto Server = std::make_unique<TSmtpPeer>(B.Dir.Path("inbox"), "--port " + std::to_string(Port));
    ASSERT_EQ(Server->Port(), Port);
    B.Settings(B.Ini(Port));
    B.Step->Start();
    ASSERT_TRUE(B.Step->Active());
    Server->Stop();
    B.Dir.Write("Queue/Mail/LP000200.pdf", MiniPdf("late"));
    B.Job("LP000200", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    B.Capture.Clear();
    while (B.Step->Run(nullptr)) {
    }
    EXPECT_FALSE(B.Step->Active());
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Mail/LP000200.Con")));
    EXPECT_TRUE(KvFileExists(B.Dir.Path("Queue/Mail/LP000200.pdf")));
    EXPECT_FALSE(TPinFile(B.Dir.Path("Queue/Mail/LP000200.Con")).SectionExists("ERROR"));
    bool Stopped = false;
    for (const auto& M : B.Capture.All())
        Stopped = Stopped || (M.Msg == WM_ENGINE_STATE && M.W == ecMail && M.L == EngineStateStopped);
    EXPECT_TRUE(Stopped);

    // The server is back: a new start sends the job.
    Server = std::make_unique<TSmtpPeer>(B.Dir.Path("inbox"), "--port " + std::to_string(Port));
    ASSERT_EQ(Server->Port(), Port);
    B.Run();
    EXPECT_EQ(Server->Messages().size(), 1u);
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/LP000200.Con")).ReadString("WORK", "STATCODE", ""), "3M");
}

// A server behind a slow link (it takes 64 KB a second) at the delivered
// TIMEOUT and RETRY: a statement of 3 MB, longer on the way than the
// time-out with most of it still in the sender's kernel, arrives whole and
// once, and the invoice queued behind it goes out too.
TEST(StepSmtp, ALargeMailOverASlowLinkArrivesOnceAndTheMailBehindItFollows) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"), "--rate 65536");
    ASSERT_GT(Server.Port(), 0);
    std::string Ini = B.Ini(Server.Port());
    const std::string_view Quick = "RETRY=0\r\nDELAY=0\r\nTIMEOUT=5";
    Ini.replace(Ini.find(Quick), Quick.size(), "RETRY=3\r\nDELAY=5\r\nTIMEOUT=20");
    B.Settings(Ini);
    std::mt19937 Random(96);
    std::string Statement(3 * 1024 * 1024, '\0');
    for (char& C : Statement)
        C = static_cast<char>(Random());
    const std::string Digest =
        KvRun("sha256sum", {B.Dir.Write("Queue/Mail/LP000401.pdf", Statement)}).Out.substr(0, 64);
    B.Job("LP000401", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n", "Statement");
    B.Dir.Write("Queue/Mail/LP000402.pdf", MiniPdf("Invoice 43"));
    B.Job("LP000402", "ADDRESSTYPE=110\r\nTOADDR01=b@example.com\r\n");
    B.Run();

    for (const char* Job : {"LP000401", "LP000402"}) {
        SCOPED_TRACE(Job);
        EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/" + std::string(Job) + ".Con"))
                      .ReadString("WORK", "STATCODE", ""),
                  "3M");
    }
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(Parts, "part application/octet-stream Statement.pdf " + std::to_string(Statement.size())))
        << Parts;
    EXPECT_TRUE(Has(Parts, "sha256 Statement.pdf " + Digest)) << Parts;
    EXPECT_TRUE(Has(TSmtpPeer::Parts(Messages[1]), "header To: b@example.com"));
}

// A server that answers every command and then stops taking a statement
// partway (it took 1 MB and reads no more): that mail fails alone at the
// time-out, and the invoice behind it goes out with e-mailing still on.
TEST(StepSmtp, AMailTheServerStopsTakingFailsAloneAndTheMailBehindItGoesOut) {
    TMailBase B;
    TSmtpFake Server("stops");
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    B.Dir.Write("Queue/Mail/LP000501.pdf", std::string(2 * 1024 * 1024, 'x'));
    B.Job("LP000501", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n", "Statement");
    B.Dir.Write("Queue/Mail/LP000502.pdf", MiniPdf("Invoice 44"));
    B.Job("LP000502", "ADDRESSTYPE=110\r\nTOADDR01=b@example.com\r\n");
    B.Run();

    TPinFile Failed(B.Dir.Path("Queue/Final/LP000501.Con"));
    EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), std::to_string(ErrSmtpTimeout));
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/LP000502.Con")).ReadString("WORK", "STATCODE", ""), "3M");
    EXPECT_TRUE(B.Step->Active());
}

TEST(StepSmtp, MergeOfThreePdfsArrivesAsOneMergedPdf) {
    TMailBase B;
    B.InstallExtras();
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    const std::string Set = MonthlySet(
        B, {{"LP000001", MiniPdf("first")}, {"LP000002", MiniPdf("second")}, {"LP000003", MiniPdf("third")}});
    B.Job("LP000300", "ADDRESSTYPE=103\r\nSETDIRECTORY=" + Set + "\r\nTOADDR01=a@example.com\r\n", "Monthly");
    B.Run();

    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(Parts, "part application/octet-stream Monthly.pdf ")) << Parts;
    EXPECT_EQ(KvCountOf(Parts, "part application/"), 1u) << Parts;
    // The set is gone; the mailed document has the three pages, in order.
    EXPECT_FALSE(KvFileExists(Set));
    KvRun(PeerPython,
          {"-c",
           "import email,sys,email.policy\n"
           "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
           "[open(sys.argv[2],'wb').write(p.get_payload(decode=True)) for p in m.walk() if p.get_filename()]",
           Messages[0], B.Dir.Path("got.pdf")});
    const auto Pages = KvRun("/usr/bin/pdftotext", {B.Dir.Path("got.pdf"), "-"});
    EXPECT_LT(Pages.Out.find("first"), Pages.Out.find("second")) << Pages.Out;
    EXPECT_LT(Pages.Out.find("second"), Pages.Out.find("third")) << Pages.Out;
    EXPECT_NE(Pages.Out.find("third"), std::string::npos) << Pages.Out;
}

TEST(StepSmtp, AFailedMergeKeepsTheCollectedDocuments) {
    TMailBase B;
    B.InstallExtras();
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    const std::string Set = MonthlySet(B, {{"LP000001", MiniPdf("first")}, {"LP000002", "not a PDF at all"}});
    B.Job("LP000301", "ADDRESSTYPE=103\r\nSETDIRECTORY=" + Set + "\r\nTOADDR01=a@example.com\r\n", "Monthly");
    B.Run();

    EXPECT_TRUE(Server.Messages().empty());
    const TPinFile Done(B.Dir.Path("Queue/Final/LP000301.Con"));
    EXPECT_EQ(Done.ReadInteger("ERROR", "CODE", 0), 601);
    // Nothing was mailed: the documents stay for another try.
    for (const char* Name : {"LP000001.pdf", "LP000002.pdf", "Sets.set"})
        EXPECT_TRUE(KvFileExists(Set + "/" + Name)) << Name;
}

// Started beside the running engine, the step tries its server on a thread
// of its own: the caller is not held by a server that never answers; a stop
// ends the trial at once with no report; a server silent for the whole
// time-out keeps the step stopped with 123 naming it; one that answers
// starts it.
TEST(StepSmtp, AStartBesideTheRunningEngineTriesTheServerWithoutHoldingTheCaller) {
    TMailBase B;
    KvSilentPeer Silent;
    const auto WithTimeout = [&](int Port, const char* Timeout) {
        std::string Ini = B.Ini(Port);
        Ini.replace(Ini.find("TIMEOUT=5"), 9, std::string("TIMEOUT=") + Timeout);
        return Ini;
    };
    const auto NotStarted = [&] {
        std::vector<TCapturedMsg> Found;
        for (const auto& M : B.Capture.Logs())
            if (M.EventId == EV_MAIL_NOT_STARTED)
                Found.push_back(M);
        return Found;
    };
    const auto StateStarted = [&] {
        for (const auto& M : B.Capture.All())
            if (M.Msg == WM_ENGINE_STATE && M.W == ecMail && M.L == EngineStateStarted)
                return true;
        return false;
    };

    B.Settings(WithTimeout(Silent.Port(), "3600"));
    B.Step->StartAfterCheck();
    EXPECT_TRUE(B.Step->Starting());
    ASSERT_TRUE(Silent.WaitForConnections(1));
    EXPECT_FALSE(B.Step->Active());
    B.Step->Stop();
    ASSERT_TRUE(KvWaitUntil([&] { return !B.Step->Starting(); }));
    EXPECT_FALSE(B.Step->Active());
    EXPECT_TRUE(NotStarted().empty());
    EXPECT_FALSE(StateStarted());

    B.Settings(WithTimeout(Silent.Port(), "1"));
    B.Step->StartAfterCheck();
    ASSERT_TRUE(KvWaitUntil([&] { return !B.Step->Starting(); }));
    EXPECT_FALSE(B.Step->Active());
    const auto Failed = NotStarted();
    ASSERT_EQ(Failed.size(), 1u);
    EXPECT_EQ(Failed[0].Code, ErrSmtpTimeout);
    EXPECT_EQ(Failed[0].Category, ecMail);
    EXPECT_EQ(Failed[0].Text, "SMTP Server: 127.0.0.1 did not respond within the time-out period.");

    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    B.Capture.Clear();
    B.Step->StartAfterCheck();
    ASSERT_TRUE(KvWaitUntil([&] { return !B.Step->Starting(); }));
    EXPECT_TRUE(B.Step->Active());
    EXPECT_TRUE(StateStarted());
    EXPECT_TRUE(NotStarted().empty());
    B.Step->Stop();
    EXPECT_FALSE(B.Step->Active());
}

TEST(StepSmtp, StartChecksTheSettings) {
    struct Case {
        const char* Name;
        std::string More;
        int Code;
        std::string Text;
    };
    TMailBase B;
    const Case Cases[] = {
        {"no sender", "", ErrMailSettings, "From address not specified"},
        {"user without password", "[POP3]\r\nUSER=alice\r\n", ErrMailSettings,
         "ESMTP user-name specified, ESMTP password MUST be specified"},
        {"log folder missing", "", ErrMailLogFile,
         "Cannot create SMTP log-file: " + B.Dir.Path("nope/smtp.log")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Ini = B.Ini(25, C.More);
        if (std::string(C.Name) == "no sender")
            Ini.replace(Ini.find("FROMADDRESS=korvel@example.com"), 30, "FROMADDRESS=");
        if (std::string(C.Name) == "log folder missing")
            Ini.replace(Ini.find(B.Dir.Path("Temp/smtp.log")), B.Dir.Path("Temp/smtp.log").size(),
                        B.Dir.Path("nope/smtp.log"));
        B.Settings(Ini);
        EXPECT_THAT([&] { B.Step->Start(); }, FailsWith(C.Code, C.Text));
        EXPECT_FALSE(B.Step->Active());
    }
}

TEST(StepSmtp, FailedJobEndsInFinalWithAnErrorReportSentInTheSameRun) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port(), "[ONERROR]\r\nMAIL=1\r\nTO=admin@example.com\r\n"));
    B.Dir.Write("Queue/Mail/LP000400.pdf", std::string(102401, 'x'));
    B.Job("LP000400", "ADDRESSTYPE=110\r\nMAXATTSIZE=100\r\nTOADDR01=a@example.com\r\n");
    B.Run();
    TPinFile Failed(B.Dir.Path("Queue/Final/LP000400.Con"));
    EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), "102");
    EXPECT_EQ(Failed.ReadString("ERROR", "TYPE", ""), "SMTP");
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(KvReadAll(B.Dir.Path("inbox/msg001.env")), "korvel@example.com\nadmin@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(Parts, "text Error:: MAIL Error: 102 - Attachment exceeds 100kb")) << Parts;
    // The report is deleted after it went out.
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Mail/LX000400.Con")));
}

// A server that refuses one recipient (an unknown user) and takes the
// others: they get the mail, and the job ends done with a warning that names
// the refused address and the server's reply, in its control file, its log
// and its event. Refused alone, the job fails with the reply's code and
// names the address.
TEST(StepSmtp, ARefusedRecipientIsNamedAndTheOthersGetTheMail) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"), "--refuse gone@example.com");
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    B.Dir.Write("Queue/Mail/LP000500.pdf", MiniPdf("Statement"));
    B.Job("LP000500", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\nTOADDR02=gone@example.com\r\n"
                      "TOADDR03=b@example.com\r\n");
    B.Dir.Write("Queue/Mail/LP000501.pdf", MiniPdf("Statement"));
    B.Job("LP000501", "ADDRESSTYPE=110\r\nTOADDR01=gone@example.com\r\n");
    B.Run();

    const std::string Refusal =
        "The SMTP server refused the recipient <gone@example.com> (550 5.1.1 "
        "<gone@example.com>: Recipient address rejected: User unknown): the mail went "
        "to the other recipients.";
    ASSERT_EQ(Server.Messages().size(), 1u);
    EXPECT_EQ(KvReadAll(B.Dir.Path("inbox/msg001.env")),
              "korvel@example.com\na@example.com\nb@example.com\n");
    TPinFile Done(B.Dir.Path("Queue/Final/LP000500.Con"));
    EXPECT_EQ(Done.ReadString("WORK", "STATCODE", ""), "3M");
    EXPECT_EQ(Done.ReadString("WARNING", "CODE", ""), "1106");
    EXPECT_EQ(Done.ReadString("WARNING", "TXT01", ""), Refusal);
    EXPECT_NE(KvReadAll(B.Dir.Path("Queue/Final/LP000500.Log")).find("Warning 1106: " + Refusal),
              std::string::npos);

    TPinFile Failed(B.Dir.Path("Queue/Final/LP000501.Con"));
    EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), "550");
    EXPECT_EQ(Failed.ReadString("ERROR", "TXT01", ""),
              "SMTP Server: 127.0.0.1 refused every recipient of the mail: <gone@example.com> (550 5.1.1 "
              "<gone@example.com>: Recipient address rejected: User unknown)");

    bool Warned = false, FailedEvent = false;
    for (const auto& M : B.Capture.Logs()) {
        Warned = Warned || (M.EventId == EV_MAIL_JOB_DONE && M.Code == 1106 && M.Text == "LP000500");
        FailedEvent =
            FailedEvent || (M.EventId == EV_MAIL_JOB_FAILED && M.Code == 550 && M.Text == "LP000501");
    }
    EXPECT_TRUE(Warned);
    EXPECT_TRUE(FailedEvent);
}

// An address beyond ASCII (one an address book held before books took
// ASCII addresses alone, its "ö" a Windows-1252 byte) never goes to the
// server as raw bytes: the job fails and names it, and nothing is sent.
TEST(StepSmtp, AnAddressBeyondAsciiFailsItsJobClearly) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    B.Dir.Write("Queue/Mail/LP000510.pdf", MiniPdf("Statement"));
    B.Job("LP000510", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\nTOADDR02=j\xF6rg@example.com\r\n");
    B.Run();

    EXPECT_TRUE(Server.Messages().empty());
    TPinFile Failed(B.Dir.Path("Queue/Final/LP000510.Con"));
    EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), "102");
    EXPECT_EQ(
        Failed.ReadString("ERROR", "TXT01", ""),
        "A mail address is sent in ASCII alone: the address j\xF6rg@example.com holds \"\xF6\" (U+00F6). "
        "The mail was not sent.");
    EXPECT_EQ(KvReadAll(B.Dir.Path("Temp/smtp.log")).find("RCPT TO:<j"), std::string::npos);
}

// Settings put in force while the step works through its queue (a send
// retrying, or jobs waiting behind one) hold for the next job: the
// connection made with the earlier ones is not used again. The new settings
// come as the first job's end is reported, the second job still queued.
TEST(StepSmtp, SettingsPutInForceMeanwhileHoldForTheJobsBehind) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("old"));
    std::filesystem::create_directories(B.Dir.Path("new"));
    TSmtpPeer Old(B.Dir.Path("old")), New(B.Dir.Path("new"));
    ASSERT_GT(Old.Port(), 0);
    ASSERT_GT(New.Port(), 0);
    B.Settings(B.Ini(Old.Port()));
    auto Moved = std::make_shared<TIniDesc>(B.Dir.Write("Moved.ini", B.Ini(New.Port())));
    ASSERT_TRUE(Moved->Valid) << Moved->ErrorText;
    B.Capture.OnLog = [&](const TCapturedMsg& M) {
        if (M.EventId == EV_MAIL_JOB_DONE && M.Text == "LP000600")
            B.Step->ApplySettings(*Moved, false, false);
    };
    for (const char* Job : {"LP000600", "LP000601"}) {
        B.Dir.Write(std::string("Queue/Mail/") + Job + ".pdf", MiniPdf(Job));
        B.Job(Job, "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    }
    B.Run();
    ASSERT_EQ(Old.Messages().size(), 1u);
    ASSERT_EQ(New.Messages().size(), 1u);
    EXPECT_TRUE(Has(TSmtpPeer::Parts(New.Messages()[0]), "LP000601")) << TSmtpPeer::Parts(New.Messages()[0]);
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/LP000601.Con")).ReadString("WORK", "STATCODE", ""), "3M");
}

class StepSmtpPop3 : public TDovecotSuite {};

TEST_F(StepSmtpPop3, ApopLoginStartsTheStepAWrongPasswordGives204) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    const std::string Pop3 = "[POP3]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(Peer->Port()) +
                             "\r\nUSER=alice\r\nSECURE=1\r\nPASS=";
    // PASS is stored scrambled.
    TCryptBase Crypt;
    Crypt.FSetPlain("s3cret");
    B.Settings(B.Ini(Server.Port(), Pop3 + Crypt.Crypt() + "\r\n"));
    EXPECT_NO_THROW(B.Step->Start());
    EXPECT_TRUE(B.Step->Active());
    B.Step->Stop();

    Crypt.FSetPlain("wrong");
    B.Settings(B.Ini(Server.Port(), Pop3 + Crypt.Crypt() + "\r\n"));
    EXPECT_THAT([&] { B.Step->Start(); },
                FailsWith(ErrPop3Refused, testing::AllOf(testing::StartsWith("(POP3) "),
                                                         testing::HasSubstr("Authentication failed"))));
    EXPECT_FALSE(B.Step->Active());
}

TEST_F(StepSmtpPop3, RequiredTlsThatIsMissingKeepsTheStepFromStarting) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"), "--auth alice s3cret");
    TCryptBase Crypt;
    Crypt.FSetPlain("s3cret");
    const std::string Login = "[POP3]\r\nUSER=alice\r\nPASS=" + Crypt.Crypt() + "\r\n";
    // POP3 before SMTP at a server without STLS.
    B.Settings(B.Ini(Server.Port(), Login + "SERVER=127.0.0.1\r\nREQUIRETLS=1\r\nPORT=" +
                                        std::to_string(Peer->Port()) + "\r\n"));
    EXPECT_THAT([&] { B.Step->Start(); }, FailsWith(ErrPop3Tls, std::string(TextPop3NoTls) + "127.0.0.1"));
    EXPECT_FALSE(B.Step->Active());
    // The SMTP login at a server without STARTTLS.
    std::string Ini = B.Ini(Server.Port(), Login);
    Ini.replace(Ini.find("RETRY=0"), 7, "RETRY=0\r\nREQUIRETLS=1");
    B.Settings(Ini);
    EXPECT_THAT([&] { B.Step->Start(); },
                FailsWith(ErrSmtpNoTls, std::string("SMTP Server: 127.0.0.1") + TextSmtpNoTls));
    EXPECT_FALSE(B.Step->Active());
    EXPECT_TRUE(Server.Messages().empty());
}

TEST(StepSmtp, SetFolderReachedThroughALinkIsNeitherMailedNorDeleted) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    const std::string Outside = B.Dir.Write("outside/secret.pdf", MiniPdf("secret"));
    std::filesystem::create_directory_symlink(B.Dir.Path("outside"), B.Dir.Path("Queue/Hold/Linked"));
    const std::string Set = B.Dir.Path("Queue/Hold/Linked");
    B.Job("LP000500", "ADDRESSTYPE=102\r\nSETDIRECTORY=" + Set + "\r\nTOADDR01=a@example.com\r\n");
    B.Run();
    EXPECT_TRUE(Server.Messages().empty());
    EXPECT_TRUE(KvFileExists(Outside));
    TPinFile Failed(B.Dir.Path("Queue/Final/LP000500.Con"));
    EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), "9999");
    EXPECT_EQ(Failed.ReadString("ERROR", "TXT01", ""), "Set folder is not below Queue/Hold: " + Set);
}

// A FIFO or device in place of a mail job's document fails the job at
// once with what lies there, and no mail goes without the document: a
// FIFO's other end is never waited on. A document the job's conversion made
// for the mail that is gone (a held job resumed without it, a job moved by
// hand) fails the job too, where the mail went without it marked Mailed.
TEST(StepSmtp, ADocumentMissingOrNoFileFailsItsJobAndNothingIsSent) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    ASSERT_EQ(::mkfifo(B.Dir.Path("Queue/Mail/LP000140.pdf").c_str(), 0660), 0);
    B.Job("LP000140", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    ASSERT_EQ(::symlink("/dev/zero", B.Dir.Path("Queue/Mail/LP000141.pdf").c_str()), 0);
    B.Job("LP000141", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    {
        TPinFile Made(B.Job("LP000142", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n"));
        Made.WriteString("PAGE", "FILE01", "LP000142.pdf");
        Made.UpdateFile();
    }
    B.Run();
    EXPECT_TRUE(Server.Messages().empty());
    const struct {
        const char* Job;
        const char* Code;
        const char* Why;
    } Cases[] = {
        {"LP000140", "9999",
         "LP000140.pdf is a FIFO, not a file of the job: it is neither read nor changed."},
        {"LP000141", "9999",
         "LP000141.pdf is a symbolic link, not a file of the job: it is neither read nor changed."},
        {"LP000142", "102", "LP000142.pdf is missing, and the mail does not go without the job's document."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Job);
        const std::string Job = C.Job;
        TPinFile Failed(B.Dir.Path("Queue/Final/" + Job + ".Con"));
        EXPECT_EQ(Failed.ReadString("WORK", "STATCODE", ""), "0M");
        EXPECT_EQ(Failed.ReadString("ERROR", "CODE", ""), C.Code);
        EXPECT_EQ(Failed.ReadString("ERROR", "TXT01", ""), C.Why);
        EXPECT_TRUE(Has(KvReadAll(B.Dir.Path("Queue/Final/" + Job + ".Log")), C.Why));
    }
}

// A folder or FIFO in place of a mail job's control file, or a folder in
// place of its lock file, is no job to wait for: the job is set aside with
// the reason, said once, and the entry is left as it is; the other jobs
// are mailed.
TEST(StepSmtp, AControlOrLockFileThatIsNoFileSetsItsJobAsideWithTheReason) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    const std::string Mail = B.Context.Base().QueueMail();
    std::filesystem::create_directory(Mail + "/LP000150.Con");
    ASSERT_EQ(::mkfifo((Mail + "/LP000151.Con").c_str(), 0660), 0);
    for (const char* Job : {"LP000150", "LP000151", "LP000152", "LP000153"})
        B.Dir.Write("Queue/Mail/" + std::string(Job) + ".pdf", MiniPdf(Job));
    B.Job("LP000152", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    std::filesystem::create_directories(B.Dir.Path("Temp/Lock/LP000152.lck"));
    B.Job("LP000153", "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    B.Run();
    B.Run();
    const struct {
        const char* Entry;
        const char* What;
    } Cases[] = {{"LP000150.Con", "a folder"}, {"LP000151.Con", "a FIFO"}, {"LP000152.lck", "a folder"}};
    const auto Logs = B.Capture.Logs();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Entry);
        const std::string Job = std::string(C.Entry).substr(0, 8);
        const std::string Text =
            fmt::format("{} is {}, not a file of the job: it is neither read nor changed. "
                        "The job {}.Con stays in {} and is not taken up again until the "
                        "step starts again.",
                        C.Entry, C.What, Job, Mail);
        EXPECT_EQ(std::count_if(Logs.begin(), Logs.end(), [&](const auto& M) { return M.Text == Text; }), 1)
            << Text;
        EXPECT_TRUE(Has(KvReadAll(B.Dir.Path("Queue/Mail/" + Job + ".Log")), Text));
    }
    EXPECT_TRUE(std::filesystem::is_directory(Mail + "/LP000150.Con"));
    EXPECT_EQ(std::filesystem::symlink_status(Mail + "/LP000151.Con").type(),
              std::filesystem::file_type::fifo);
    EXPECT_TRUE(KvFileExists(Mail + "/LP000152.Con"));
    EXPECT_TRUE(std::filesystem::is_directory(B.Dir.Path("Temp/Lock/LP000152.lck")));
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/LP000153.Con")).ReadString("WORK", "STATCODE", ""), "3M");
    EXPECT_EQ(Server.Messages().size(), 1u);
}

TEST(StepSmtp, ConnectionIsRenewedAfterEvery16Jobs) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port()));
    for (int N = 1; N <= 18; ++N)
        B.Job(fmt::format("LP{:06d}", 600 + N), "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n");
    B.Run();
    EXPECT_EQ(Server.Messages().size(), 18u);
    // The test connection at the start, one for jobs 1 to 17, one for job 18.
    const std::string Log = KvReadAll(B.Dir.Path("Temp/smtp.log"));
    EXPECT_EQ(KvCountOf(Log, "> EHLO"), 3u);
}

TEST(StepSmtp, GeneratedJobThatFailsIsDeletedWithoutAReport) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    B.Settings(B.Ini(Server.Port(), "[ONERROR]\r\nMAIL=1\r\nTO=admin@example.com\r\n"));
    B.Job("LX000700", "ADDRESSTYPE=110\r\n");
    B.Run();
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Mail/LX000700.Con")));
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Final/LX000700.Con")));
    EXPECT_TRUE(Server.Messages().empty());
    for (const auto& M : B.Capture.Logs())
        EXPECT_NE(M.EventId, EV_MAIL_JOB_FAILED);
}

// A mail goes out once: its Message-ID is in the control file before the
// send and recorded as taken once the server has it, so a job found again
// after a crash between the send and its end is not mailed a second time;
// one cut short before the server took it is sent with the same identity.
TEST(StepSmtp, AJobWhoseMailWentOutBeforeACrashIsNotMailedAgain) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    const std::string To = "ADDRESSTYPE=110\r\nTOADDR01=a@example.com\r\n";
    B.Dir.Write("Queue/Mail/LP000201.pdf", MiniPdf("Invoice 201"));
    B.Job("LP000201", To);
    // As a crash leaves them: sent and taken, but not ended; chosen but not taken.
    B.Dir.Write("Queue/Mail/LP000202.pdf", MiniPdf("Invoice 202"));
    B.Job("LP000202", To + "MESSAGEID=LP000202.x@example.com\r\nMAILEDID=LP000202.x@example.com\r\n");
    B.Dir.Write("Queue/Mail/LP000203.pdf", MiniPdf("Invoice 203"));
    B.Job("LP000203", To + "MESSAGEID=LP000203.y@example.com\r\n");
    B.Run();

    std::vector<std::string> Ids;
    for (const std::string& Message : Server.Messages()) {
        const std::string Parts = TSmtpPeer::Parts(Message);
        const size_t At = Parts.find("header Message-ID: <");
        ASSERT_NE(At, std::string::npos) << Parts;
        Ids.push_back(Parts.substr(At + 20, Parts.find('>', At) - At - 20));
    }
    std::sort(Ids.begin(), Ids.end());
    ASSERT_EQ(Ids.size(), 2u);
    EXPECT_TRUE(Ids[0].starts_with("LP000201.")) << Ids[0];
    EXPECT_TRUE(Ids[0].ends_with("@example.com")) << Ids[0];
    EXPECT_EQ(Ids[1], "LP000203.y@example.com");
    for (const char* Job : {"LP000201", "LP000202", "LP000203"}) {
        SCOPED_TRACE(Job);
        TPinFile Done(B.Dir.Path(std::string("Queue/Final/") + Job + ".Con"));
        EXPECT_EQ(Done.ReadString("WORK", "STATCODE", ""), "3M");
        EXPECT_EQ(Done.ReadString("SENT", "MAILEDID", ""), Done.ReadString("SENT", "MESSAGEID", "?"));
    }
    EXPECT_TRUE(Has(KvReadAll(B.Dir.Path("Queue/Final/LP000202.Log")), "is not sent again"));
}

// Each fax job's files go after its attempt, whether the job failed before
// its send (here a document larger than the job allows) or the fax was
// sent: none is left for a later job or another account to see.
TEST(StepSmtp, AFaxJobsFilesGoAfterEveryAttempt) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    B.Dir.Write("Markup/ONLINEFAX/Sales/Account.cfg", "Owner:Anna\r\nJob:1\r\n");
    B.Dir.Write(
        "Markup/ONLINEFAX/Sales/Control.cfg",
        "Online Fax Email Server:fax@example.com\r\nSender Name:Anna\r\nSender Email:anna@example.com\r\n");
    B.Dir.Write("Markup/ONLINEFAX/Sales/STDCOVER.GCT", "CONFIDENTIAL\r\n");
    const auto FaxJob = [&B](const std::string& Name, const std::string& Pdf, std::string_view More) {
        B.Dir.Write("Queue/Mail/" + Name + ".pdf", Pdf);
        B.Dir.Write(
            "Queue/Mail/" + Name + ".Con",
            "[LPD]\r\nQUEUE=ONLINEFAX:x\r\nEGD=Sales\r\n[WORK]\r\nSTATCODE=1M\r\n[PAGE]\r\nCREATPDF=1\r\n"
            "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=+4930111\r\n" +
                std::string(More));
    };
    const auto LeftInTempMail = [&B] {
        std::vector<std::string> Left;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(B.Dir.Path("Temp/Mail")))
            Left.push_back(Entry.path().string());
        return Left;
    };

    FaxJob("LP000402", std::string(2048, 'x'), "MAXATTSIZE=1\r\n");
    B.Run();
    TPinFile Failed(B.Dir.Path("Queue/Final/LP000402.Con"));
    EXPECT_EQ(Failed.ReadInteger("ERROR", "CODE", 0), 102);
    EXPECT_TRUE(Server.Messages().empty());
    EXPECT_EQ(LeftInTempMail(), std::vector<std::string>{});

    FaxJob("LP000401", MiniPdf("Fax 401"), "");
    while (B.Step->Run(nullptr)) {
    }
    EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Final/LP000401.Con")).ReadString("WORK", "STATCODE", ""), "3M");
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_TRUE(Has(Parts, "header To: fax@example.com")) << Parts;
    for (const char* File : {"RoutingSlip.txt", "OLFSEND.LST", "STDCOVER.GCT"})
        EXPECT_TRUE(Has(Parts, std::string(" ") + File + " ")) << File << "\n" << Parts;
    EXPECT_EQ(LeftInTempMail(), std::vector<std::string>{});
}

// An online-fax account is a name the host sends ([LPD] EGD): one that
// climbs out of its queue kind's folder, passes through another folder or
// names a path is refused, whatever account files stand where it points
// (files any account could leave in a shared folder, here naming the
// service's settings as the cover page), and nothing is mailed. The plain
// account beside them is mailed, so the server was there to receive.
TEST(StepSmtp, AFaxAccountFromTheHostStaysInItsFolder) {
    TMailBase B;
    std::filesystem::create_directories(B.Dir.Path("inbox"));
    TSmtpPeer Server(B.Dir.Path("inbox"));
    ASSERT_GT(Server.Port(), 0);
    B.Settings(B.Ini(Server.Port()));
    const auto Account = [&B](const std::string& Folder, const std::string& FaxServer) {
        B.Dir.Write(Folder + "/Account.cfg", "Owner:Mallory\r\nJob:1\r\n");
        B.Dir.Write(Folder + "/Control.cfg", "Online Fax Email Server:" + FaxServer +
                                                 "\r\nSender Name:M\r\nSender Email:m@example.com\r\n"
                                                 "User cover page:" +
                                                 B.Dir.Path("Korvel.ini") + "\r\n");
    };
    const std::string Absolute = B.Dir.Path("Shared/evil");
    const struct {
        const char* Job;
        std::string Egd;
        std::vector<std::string> Lands; // where a join of the name could land
    } Cases[] = {
        {"LP000501", "../x", {"Markup/x"}},
        {"LP000502", "a/../b", {"Markup/ONLINEFAX/a", "Markup/ONLINEFAX/b"}},
        {"LP000503", "a\\..\\b", {"Markup/ONLINEFAX/a", "Markup/ONLINEFAX/b"}},
        {"LP000504", Absolute, {"Shared/evil", "Markup/ONLINEFAX" + Absolute}},
    };
    const auto FaxJob = [&B](const std::string& Name, const std::string& Egd) {
        B.Dir.Write("Queue/Mail/" + Name + ".pdf", MiniPdf("Fax " + Name));
        B.Dir.Write("Queue/Mail/" + Name + ".Con", "[LPD]\r\nQUEUE=ONLINEFAX:x\r\nEGD=" + Egd +
                                                       "\r\n[WORK]\r\nSTATCODE=1M\r\n[PAGE]\r\nCREATPDF=1\r\n"
                                                       "[SENT]\r\nADDRESSTYPE=110\r\nTOADDR01=+4930111\r\n");
    };
    for (const auto& C : Cases) {
        for (const std::string& Folder : C.Lands)
            Account(Folder, "evil@example.com");
        FaxJob(C.Job, C.Egd);
    }
    B.Run();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Egd);
        TPinFile Failed(B.Dir.Path(std::string("Queue/Final/") + C.Job + ".Con"));
        EXPECT_EQ(Failed.ReadString("WORK", "STATCODE", ""), "0M");
        EXPECT_EQ(Failed.ReadInteger("ERROR", "CODE", 0), 102);
        EXPECT_EQ(Failed.ReadString("ERROR", "TXT01", ""), "Fax account name is not a plain name: " + C.Egd);
    }
    EXPECT_EQ(Server.Messages(), std::vector<std::string>{});

    B.Dir.Write("Markup/ONLINEFAX/Sales/Account.cfg", "Owner:Anna\r\nJob:1\r\n");
    B.Dir.Write(
        "Markup/ONLINEFAX/Sales/Control.cfg",
        "Online Fax Email Server:fax@example.com\r\nSender Name:Anna\r\nSender Email:a@example.com\r\n");
    B.Dir.Write("Markup/ONLINEFAX/Sales/STDCOVER.GCT", "CONFIDENTIAL\r\n");
    FaxJob("LP000505", "Sales");
    while (B.Step->Run(nullptr)) {
    }
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(Has(TSmtpPeer::Parts(Messages[0]), "header To: fax@example.com"));
}
