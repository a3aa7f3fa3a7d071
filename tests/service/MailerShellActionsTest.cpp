// Job actions from a shell (korvel-tool job action, finish --rerun) against
// the running korvel-mailer: the service is told as a monitor tells it, so a
// released job is mailed, a reprint converted and a finished job kept and
// mailed again without waking the service by hand. Each action says in one
// line what became of the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "jobs/JobDbRecord.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tests/scripting/ScriptReferenceDoc.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/MailPeers.h"
#include "tests/support/TestSupport.h"

namespace {

// A job's record as the service lists it (korvel-tool monitor R).
std::string ListedStatus(const std::string& Base, const std::string& Job) {
    const std::string Out = Monitor(Base, "R").Out;
    for (const std::string& Line : KvSplitLines(Out)) {
        if (Line.rfind("record ", 0) != 0)
            continue;
        std::vector<std::string> Fields;
        size_t From = 7;
        for (size_t Bar; (Bar = Line.find('|', From)) != std::string::npos; From = Bar + 1)
            Fields.push_back(Line.substr(From, Bar - From));
        Fields.push_back(Line.substr(From));
        if (Fields.size() > JOBREC_STATUSTEXT && KvTrim(Fields[JOBREC_JOBNAME_KEY]) == Job)
            return std::string(KvTrim(Fields[JOBREC_STATUSTEXT]));
    }
    return "<not listed>";
}

// The job name of the first match of Pattern's group in Text.
std::string FirstJob(const std::string& Text, const std::string& Pattern) {
    std::smatch Match;
    return std::regex_search(Text, Match, std::regex(Pattern)) ? Match[1].str() : std::string();
}

// A base folder with the delivered settings, its listener on a free port
// and e-mailing started with the service, to aiosmtpd writing into Dir/smtp.
struct MailerShellActions : ::testing::Test {
    KvTempDir Dir;
    int Port = FreeLpdPort();
    TSmtpPeer Smtp{Inbox(Dir)};
    std::string Base = Dir.Path("base");
    KvBaseFolder Folder{Base};

    MailerShellActions() {
        WriteSettings(Dir, Port);
        TPinFile File(Folder.SettingsFile());
        File.WriteBool("SMTP", "AUTOACTIVE", true);
        File.WriteString("SMTP", "SERVER", "127.0.0.1");
        File.WriteInteger("SMTP", "PORT", Smtp.Port());
        File.WriteString("SMTP", "FROMADDRESS", "korvel@example.com");
        File.UpdateFile();
        std::filesystem::create_directories(Folder.Markup());
    }
    static std::string Inbox(const KvTempDir& Dir) {
        std::filesystem::create_directories(Dir.Path("smtp"));
        return Dir.Path("smtp");
    }
};

} // namespace

// The statements burst by customer; each part is mailed to the address its
// customer number has in the book. C10002 is not in the book yet: its part
// is held. Once the book has it, "resume" from a shell mails the part there
// at once; a reprint is converted again and a finished job mailed again,
// each without "monitor T".
TEST_F(MailerShellActions, ReleasedReprintedAndRerunJobsGoOnAtOnce) {
    ASSERT_NE(Port, 0);
    ASSERT_NE(Smtp.Port(), 0);
    KvWriteFile(Folder.InMarkup("PARTS.mku"),
                "[FILTER]\r\nADVANCED=1\r\nBURSTPATTERN=CUSTOMER:\r\nBURSTFROMROW=1\r\nBURSTTOROW=3\r\n"
                "BURSTFROMCOL=1\r\nBURSTTOCOL=80\r\nBURSTRELROW=0\r\nBURSTRELCOL=1\r\nBURSTCODELEN=6\r\n"
                "ADDRPATTERN=CUSTOMER:\r\nADDRFROMROW=1\r\nADDRTOROW=3\r\nADDRFROMCOL=1\r\nADDRTOCOL=80\r\n"
                "ADDRRELROW=0\r\nADDRRELCOL=1\r\nADDRCODELEN=6\r\nADDRBOOK=customers\r\nHOLDNOADDR=1\r\n");
    const std::string Book = Folder.InMarkup("customers.mka");
    const KvRunResult Made = KvRunTool({"addrbook", Book, "--add", "C10001", "hansen@example.com"});
    ASSERT_EQ(Made.Status, 0) << Made.Out << Made.Err;

    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    const KvRunResult Sent = KvSendWithRlpr(Port, "PARTS:x", WriteStatementsScs(Dir), {"-U", "alice"});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    // Hansen's part is mailed; Gruber's is held.
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 1; })) << Mailer.Log();
    std::string Held;
    ASSERT_TRUE(KvWaitUntil([&] {
        for (const std::string& Name : KvListFolderFiles(Folder.QueueHold()))
            if (Name.ends_with(".Con"))
                Held = Name.substr(0, Name.size() - 4);
        return !Held.empty();
    })) << Mailer.Log();
    const std::string HeldCon = Folder.QueueHold() + "/" + Held + ".Con";

    // The actions a held job offers, by the names job action takes.
    const KvRunResult Allowed = KvRunTool({"job", "allowed", "2M"});
    EXPECT_EQ(Allowed.Out, "resume cancel delete reprint\n");

    // The book gets Gruber; resumed from the shell, the part is looked up
    // again and mailed to him.
    ASSERT_EQ(KvRunTool({"addrbook", Book, "--add", "C10002", "gruber@example.com"}).Status, 0);
    const KvRunResult Resumed = KvRunTool({"job", "action", HeldCon, "resume"});
    ASSERT_EQ(Resumed.Status, 0) << Resumed.Out << Resumed.Err;
    EXPECT_EQ(Resumed.Out,
              "Resumed job " + Held +
                  " (Queue/Mail): The job waits for its mail to be sent. To: gruber@example.com. "
                  "The service takes it up now.\n");
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 2; })) << Mailer.Log();
    EXPECT_EQ(KvReadAll(Dir.Path("smtp/msg002.env")), "korvel@example.com\ngruber@example.com\n");
    ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Folder.QueueFinal() + "/" + Held + ".Con"); }));
    EXPECT_EQ(ListedStatus(Base, Held), "Mailed (warning 1102)");

    // A failure is one line and status 1: a mailed job is not resumed.
    const std::string MailedCon = Folder.QueueFinal() + "/" + Held + ".Con";
    const KvRunResult Refused = KvRunTool({"job", "action", MailedCon, "resume"});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_EQ(Refused.Out, "");
    EXPECT_EQ(KvSplitLines(Refused.Err).size(), 1u) << Refused.Err;
    EXPECT_NE(Refused.Err.find("not allowed"), std::string::npos) << Refused.Err;

    // Finished again on purpose: mailed once more.
    const KvRunResult Rerun = KvRunTool({"finish", MailedCon, "--rerun"});
    ASSERT_EQ(Rerun.Status, 0) << Rerun.Out << Rerun.Err;
    EXPECT_NE(Rerun.Out.find("\nService=told\n"), std::string::npos) << Rerun.Out;
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 3; })) << Rerun.Out << Mailer.Log();
    EXPECT_EQ(KvReadAll(Dir.Path("smtp/msg003.env")), "korvel@example.com\ngruber@example.com\n");

    // The statements reprinted from the data they came with: the service
    // gives the new job its number and converts it.
    const std::string First = FirstJob(Mailer.Log(), "110 LPD: 0 \\|  \\| (LP[0-9]{6})");
    ASSERT_FALSE(First.empty()) << Mailer.Log();
    const KvRunResult Reprinted =
        KvRunTool({"job", "action", Folder.QueueFinal() + "/" + First + ".Con", "reprint"});
    ASSERT_EQ(Reprinted.Status, 0) << Reprinted.Out << Reprinted.Err;
    const std::string NewJob = FirstJob(Reprinted.Out, "as new job (LP[0-9]{6}):");
    ASSERT_FALSE(NewJob.empty()) << Reprinted.Out;
    EXPECT_EQ(KvSplitLines(Reprinted.Out).size(), 1u) << Reprinted.Out;
    EXPECT_TRUE(Mailer.WaitFor("117 Conversion: 0 |  | " + NewJob)) << Mailer.Log();
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}

// The guide's archive jobs from a shell: one sent to an address, whose mail
// carries its PDF, with texts that say what was stored, as the markup gives
// none; one finished again, which is kept again in its folder, under its
// document name with the tags expanded.
TEST_F(MailerShellActions, KeptJobsAreMailedWithTheirDocumentAndKeptAgain) {
    ASSERT_NE(Port, 0);
    ASSERT_NE(Smtp.Port(), 0);
    KvCopyFile(KvSourceFolder() + "/doc/examples/ARCHIVE.mku", Folder.InMarkup("ARCHIVE.mku"));

    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    const std::string Hello("\000\310\205\223\223\226\153\100\322\226\231\245\205\223\025\014", 16);
    const std::string HelloFile = Dir.Write("hello.scs", Hello);
    // The keep events of the log so far, and the jobs they name.
    const auto Kept = [&Mailer] {
        const std::string Log = Mailer.Log();
        const std::regex Event("120 Keep: 0 \\|  \\| (LP[0-9]{6})");
        std::vector<std::string> Jobs;
        for (auto It = std::sregex_iterator(Log.begin(), Log.end(), Event); It != std::sregex_iterator();
             ++It)
            Jobs.push_back((*It)[1]);
        return Jobs;
    };
    for (size_t I = 1; I <= 2; ++I) {
        const KvRunResult Sent = KvSendWithRlpr(Port, "ARCHIVE:x", HelloFile, {"-U", "alice"});
        ASSERT_EQ(Sent.Status, 0) << Sent.Err;
        ASSERT_TRUE(KvWaitUntil([&] { return Kept().size() == I; })) << Mailer.Log();
    }
    const std::string Mailed = Kept()[0];
    const std::string Rerun = Kept()[1];
    ASSERT_TRUE(KvWaitUntil([&] { return ListedStatus(Base, Rerun) == "Kept"; })) << Mailer.Log();

    // Mailed to an address of its own, with its PDF.
    const std::string MailedCon = Folder.QueueFinal() + "/" + Mailed + ".Con";
    const std::string MailedName = "helloscs_" + Mailed;
    const KvRunResult Send = KvRunTool({"job", "action", MailedCon, "send", "--to", "bob@example.com"});
    ASSERT_EQ(Send.Status, 0) << Send.Out << Send.Err;
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 1; })) << Mailer.Log();
    EXPECT_EQ(KvReadAll(Dir.Path("smtp/msg001.env")), "korvel@example.com\nbob@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Smtp.Messages()[0]);
    EXPECT_NE(Parts.find("header Subject: Stored: " + MailedName + ".pdf\n"), std::string::npos) << Parts;
    EXPECT_NE(
        Parts.find("text Job " + Mailed + " (hello.scs from alice) was stored as " + MailedName + ".pdf.\n"),
        std::string::npos)
        << Parts;
    EXPECT_NE(Parts.find("part application/octet-stream " + MailedName + ".pdf " +
                         std::to_string(
                             std::filesystem::file_size(Folder.Keep() + "/Archive/" + MailedName + ".pdf")) +
                         "\n"),
              std::string::npos)
        << Parts;
    EXPECT_TRUE(KvWaitUntil([&] { return ListedStatus(Base, Mailed) == "Mailed"; }))
        << ListedStatus(Base, Mailed);

    // Kept again under the document name, the first copy moved on to the
    // next generation (the delivered settings shift generations), none
    // named after an unexpanded tag.
    const std::string RerunName = "helloscs_" + Rerun;
    const KvRunResult Again = KvRunTool({"finish", Folder.QueueFinal() + "/" + Rerun + ".Con", "--rerun"});
    ASSERT_EQ(Again.Status, 0) << Again.Out << Again.Err;
    ASSERT_TRUE(KvWaitUntil([&] {
        return Kept().size() == 3 || Mailer.Log().find("119 Keep") != std::string::npos;
    })) << Mailer.Log();
    ASSERT_EQ(Mailer.Log().find("119 Keep"), std::string::npos) << Mailer.Log();
    std::vector<std::string> Archive = KvListFolderFiles(Folder.Keep() + "/Archive");
    std::sort(Archive.begin(), Archive.end());
    EXPECT_EQ(Archive,
              (std::vector<std::string>{MailedName + ".pdf", RerunName + ".pdf", RerunName + "1.pdf"}));
    EXPECT_TRUE(KvWaitUntil([&] { return ListedStatus(Base, Rerun) == "Kept"; }))
        << ListedStatus(Base, Rerun);
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();
}
