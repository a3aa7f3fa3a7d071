// Received reports are mailed: korvel-enginehost with the mail step on a
// temporary base folder receives a report from rlpr for a queue whose
// markup names two mail addresses, converts it and sends it to aiosmtpd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/KvFile.h"
#include "settings/PinFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/support/MailPeers.h"
#include "tests/support/PdfTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// A base folder whose service mails through an SMTP peer on loopback that
// keeps what it takes in inbox/, its LPD listener on Port.
struct TMailHostBase {
    static std::string Made(const std::string& Folder) {
        std::filesystem::create_directories(Folder);
        return Folder;
    }
    KvTempDir Dir;
    TSmtpPeer Server{Made(Dir.Path("inbox"))};
    const int Port = KvFreePort(2000, 8999);
    TMailHostBase() {
        Dir.Write("base/Korvel.ini",
                  "[SMTP]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(Server.Port()) +
                      "\r\nFROMADDRESS=korvel@example.com\r\nRETRY=0\r\nDELAY=0\r\n[LPD]\r\nPORT=" +
                      std::to_string(Port) + "\r\n");
    }
};

} // namespace

TEST(MailHost, ReportForTwoAddressesArrivesWithItsPdfAndEndsDone) {
    TMailHostBase Base;
    ASSERT_GT(Base.Server.Port(), 0);
    KvTempDir& Dir = Base.Dir;
    TSmtpPeer& Server = Base.Server;
    const int Port = Base.Port;
    Dir.Write("base/Markup/MAILRPT.mku",
              "[SMTP]\r\nDEFAULTADDRESS=a@example.com;b@example.com\r\n[PDF]\r\nSPECIALNAME=Customers\r\n");
    const KvRunResult Gen =
        KvRun(PeerPython, {KvSourceFolder() + "/tests/support/gen_scs.py", Dir.Path("gen")});
    ASSERT_EQ(Gen.Status, 0) << Gen.Err;
    const std::string Report =
        Dir.Write("report.spl", std::string(1, '\0') + KvReadAll(Dir.Path("gen/report037.scs")));

    THost Host(Dir.Path("base"), Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const KvRunResult Sent = KvRun(
        "rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", "MAILRPT:INV", "-N", Report});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    const std::string Job = Host.WaitFor("^125 0 (LP[0-9]{6})$");
    ASSERT_FALSE(Job.empty()) << Host.Output();

    TPinFile Done(Dir.Path("base/Queue/Final/" + Job + ".Con"));
    EXPECT_EQ(Done.ReadString("WORK", "STATCODE", ""), "3M");
    const std::string DocName = Done.ReadString("PAGE", "DOCNAME", "");
    EXPECT_EQ(DocName, "Customers");
    const auto Messages = Server.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg001.env")), "korvel@example.com\na@example.com\nb@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_NE(Parts.find("header To: a@example.com"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("header Cc: b@example.com"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("part application/octet-stream " + DocName + ".pdf "), std::string::npos) << Parts;
    Host.Stop();
}

// A Linux client sends a file's name and its user in UTF-8 (rlpr -U, the
// name of the file it prints): the PDF's title made of them reads right,
// and a mail's subject is labelled with the charset of what it holds,
// windows-1252 for names Windows-1252 has, utf-8 for Cyrillic ones.
TEST(MailHost, NamesSentInUtf8ReadRightInTitlesAndSubjects) {
    TMailHostBase Base;
    ASSERT_GT(Base.Server.Port(), 0);
    KvTempDir& Dir = Base.Dir;
    TSmtpPeer& Server = Base.Server;
    const int Port = Base.Port;
    Dir.Write("base/Markup/KEEPNAMES.mku",
              "[SMTP]\r\nDEFAULTADDRESS=*KEEP*Names\r\n[PDF]\r\nTITLE=&F of &U\r\n");
    Dir.Write("base/Markup/MAILNAMES.mku",
              "[SMTP]\r\nDEFAULTADDRESS=a@example.com\r\n[MAIL]\r\nSUBJECT=&F from &U\r\n");
    const KvRunResult Gen =
        KvRun(PeerPython, {KvSourceFolder() + "/tests/support/gen_scs.py", Dir.Path("gen")});
    ASSERT_EQ(Gen.Status, 0) << Gen.Err;
    const std::string Report = std::string(1, '\0') + KvReadAll(Dir.Path("gen/report037.scs"));

    THost Host(Dir.Path("base"), Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    struct TSent {
        std::string File, User;
        std::string Charset;
    };
    const TSent Names[] = {
        {"J\xC3\xBCrgen-u", "j\xC3\xB6rg", "windows-1252"},
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82_m.scs", "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0", "utf-8"},
    };
    size_t Done = 0;
    for (const TSent& Name : Names) {
        ++Done;
        SCOPED_TRACE(Name.File);
        std::filesystem::create_directories(Dir.Path("send"));
        const std::string File = Dir.Write("send/" + Name.File, Report);
        for (const std::string Queue : {"KEEPNAMES:A", "MAILNAMES:A"}) {
            const KvRunResult Sent = KvSendWithRlpr(Port, Queue, File, {"-U", Name.User});
            ASSERT_EQ(Sent.Status, 0) << Sent.Err;
        }
        ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", Done)) << Host.Output();
        const std::string Kept = Host.Matches("^120 0 (LP[0-9]{6})$").back();
        EXPECT_EQ(PdfInfoField(Dir.Path("base/Keep/Names/" + Kept + ".pdf"), "Title"),
                  Name.File + " of " + Name.User);
        ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", Done)) << Host.Output();
        const auto Messages = Server.Messages();
        ASSERT_EQ(Messages.size(), Done);
        const std::string Raw = KvReadAll(Messages.back());
        EXPECT_NE(Raw.find("Subject: =?" + Name.Charset + "?Q?"), std::string::npos) << Raw;
        const std::string Parts = TSmtpPeer::Parts(Messages.back());
        EXPECT_NE(Parts.find("header Subject: " + Name.File + " from " + Name.User + "\n"), std::string::npos)
            << Parts;
    }
    Host.Stop();
}
