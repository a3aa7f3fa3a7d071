// The examples of the administrator's guide work as the guide shows them:
// the markups, the job script and the report of doc/examples/ go into a base
// folder as the guide copies them, korvel-enginehost (with mail) receives
// jobs from rlpr for each example's queue, and each job ends where the guide
// says: archived, mailed through aiosmtpd, burst by customer, stamped with
// an overlay, run through the job script, secured and signed, collected and
// mailed as one merged PDF; and the workbook template filled with the
// report's lines. The example that acts on a job through the running
// service runs korvel-mailer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/JobDbRecord.h"
#include "jobs/JobFiles.h"
#include "jobs/JobsDb.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/service/MailerPeer.h"
#include "tests/support/MailPeers.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Examples() { return KvSourceFolder() + "/doc/examples"; }

// The PDFs in Folder, by name.
std::vector<std::string> PdfsIn(const std::string& Folder) {
    std::vector<std::string> Out;
    for (const std::string& Name : KvListFolderFiles(Folder))
        if (Name.ends_with(".pdf"))
            Out.push_back(Name);
    std::sort(Out.begin(), Out.end());
    return Out;
}

// The guide's first job: "Hello, Korvel" in SCS, led by a NUL.
const std::string Hello("\000\310\205\223\223\226\153\100\322\226\231\245\205\223\025\014", 16);

// A text report as the guide turns it into SCS: EBCDIC (code page 37) with
// the new lines as NL, led by a NUL.
std::string ScsOfText(const std::string& TextFile) {
    const KvRunResult Ebcdic = KvRun("iconv", {"-f", "UTF-8", "-t", "IBM037", TextFile});
    EXPECT_EQ(Ebcdic.Status, 0) << Ebcdic.Err;
    std::string Scs(1, '\0');
    for (const char C : Ebcdic.Out)
        Scs += C == '\x25' ? '\x15' : C;
    return Scs;
}

// The base folder Dir/base as the guide sets it up: the delivered settings
// with the listener's port Port and the local SMTP server (aiosmtpd writing
// into Dir/inbox), and the installation's resources, as the service links
// them at its first start.
struct TGuideBase {
    KvTempDir Dir;
    TSmtpPeer Smtp{Inbox(Dir)};
    int Port = KvFreePort(2000, 8999);
    std::string Base = Setup();

    static std::string Inbox(const KvTempDir& Dir) {
        std::filesystem::create_directories(Dir.Path("inbox"));
        return Dir.Path("inbox");
    }
    std::string Setup() const {
        const std::string Ini =
            Dir.Write("base/Korvel.ini", KvReadAll(KvStagedBase().DeliveredSettingsFile()));
        TPinFile File(Ini);
        File.WriteInteger("LPD", "PORT", Port);
        File.WriteString("SMTP", "SERVER", "127.0.0.1");
        File.WriteInteger("SMTP", "PORT", Smtp.Port());
        File.WriteString("SMTP", "FROMADDRESS", "korvel@example.com");
        File.UpdateFile();
        KvCreateFolders(KvBaseFolder(Dir.Path("base")).Markup());
        KvLinkStagedResources(KvBaseFolder(Dir.Path("base")));
        return Dir.Path("base");
    }
};

} // namespace

TEST(DocExamples, EachExampleEndsWhereTheGuideSays) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const int Port = G.Port;
    const std::string& Base = G.Base;
    // Signing allowed, as the guide's signing section has it.
    {
        TPinFile File(KvBaseFolder(Base).SettingsFile());
        File.WriteInteger("SIGN", "SIGNING", 1);
        File.UpdateFile();
    }
    for (const char* Name : {"ARCHIVE.mku", "MAIL.mku", "BURST.mku", "OVERLAY.mku", "SECURE.mku", "SIGN.mku",
                             "SCRIPT.mku", "KorvelScript.lua"})
        KvCopyFile(Examples() + "/" + Name, Dir.Path(std::string("base/Markup/") + Name));
    // The secure example's passwords, set as the guide sets them.
    for (const auto& [Key, Password] :
         {std::pair{"MASTER", "owner-secret\n"}, std::pair{"USER", "open-me\n"}}) {
        const KvRunResult Set = KvRunTool(
            {"ini", "set", KvBaseFolder(Base).InMarkup("SECURE.mku"), "ENCRYPT", Key, "--as", "crypt"},
            Password);
        ASSERT_EQ(Set.Status, 0) << Set.Out << Set.Err;
    }
    // The sign example's certificate in store 1.
    const KvRunResult Cert =
        KvRun("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Korvel Signer",
                          "-days", "365", "-keyout", Dir.Path("key.pem"), "-out", Dir.Path("cert.pem")});
    ASSERT_EQ(Cert.Status, 0) << Cert.Err;
    const std::string PasswordFile = Dir.Write("pw.txt", "p12-secret\n");
    const KvRunResult P12 =
        KvRun("openssl", {"pkcs12", "-export", "-inkey", Dir.Path("key.pem"), "-in", Dir.Path("cert.pem"),
                          "-out", Dir.Path("signer.p12"), "-passout", "file:" + PasswordFile});
    ASSERT_EQ(P12.Status, 0) << P12.Err;
    const KvRunResult Import =
        KvRunTool({"cert", Base, "import", "1", Dir.Path("signer.p12"), "--password-file", PasswordFile});
    ASSERT_EQ(Import.Status, 0) << Import.Out << Import.Err;

    THost Host(Base, Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string HelloFile = Dir.Write("hello.scs", Hello);
    const std::string Statements = Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt"));
    auto Send = [&](const std::string& Queue, const std::string& File) {
        const KvRunResult R = KvSendWithRlpr(Port, Queue, File, {"-U", "alice"});
        ASSERT_EQ(R.Status, 0) << R.Err;
    };
    Send("ARCHIVE:x", HelloFile);
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 1)) << Host.Output();
    // The overlay's picture, cut from the archived PDF as the guide cuts it.
    const std::vector<std::string> Archived = PdfsIn(KvBaseFolder(Base).Keep() + "/Archive");
    ASSERT_EQ(Archived.size(), 1u);
    const KvRunResult Logo =
        KvRun("pdftoppm",
              {"-jpeg", "-r", "72", "-x", "0", "-y", "0", "-W", "120", "-H", "16", "-singlefile",
               KvBaseFolder(Base).Keep() + "/Archive/" + Archived[0], KvBaseFolder(Base).InMarkup("logo")});
    ASSERT_EQ(Logo.Status, 0) << Logo.Err;
    Send("OVERLAY:x", HelloFile);
    Send("BURST:x", Statements);
    Send("SCRIPT:x", HelloFile);
    Send("SECURE:x", HelloFile);
    Send("SIGN:x", HelloFile);
    Send("MAIL:x", HelloFile);
    // Archived: the archive, the overlay, two customers, the script's folder,
    // secured, signed; one mailed.
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 7)) << Host.Output();
    ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", 1)) << Host.Output();

    // Archive: named after the spooled file (its "." is no name character) and the job.
    EXPECT_TRUE(Archived[0].starts_with("helloscs_LP")) << Archived[0];
    EXPECT_EQ(KvRun("qpdf", {"--check", KvBaseFolder(Base).Keep() + "/Archive/" + Archived[0]}).Status, 0);
    EXPECT_NE(PdfText(KvBaseFolder(Base).Keep() + "/Archive/" + Archived[0]).find("Hello, Korvel"),
              std::string::npos);

    // Overlay: the picture on the page.
    const std::vector<std::string> Stamped = PdfsIn(KvBaseFolder(Base).Keep() + "/Overlay");
    ASSERT_EQ(Stamped.size(), 1u);
    const std::string Images =
        KvRun("pdfimages", {"-list", KvBaseFolder(Base).Keep() + "/Overlay/" + Stamped[0]}).Out;
    EXPECT_NE(Images.find(" jpeg "), std::string::npos) << Images;

    // Burst: one PDF per customer, with that customer's pages only.
    EXPECT_EQ(PdfsIn(KvBaseFolder(Base).Keep() + "/Customers"),
              (std::vector<std::string>{"C10001.pdf", "C10002.pdf"}));
    EXPECT_EQ(PdfPages(KvBaseFolder(Base).Keep() + "/Customers/C10001.pdf"), 1);
    EXPECT_EQ(PdfPages(KvBaseFolder(Base).Keep() + "/Customers/C10002.pdf"), 2);
    const std::string Second = PdfText(KvBaseFolder(Base).Keep() + "/Customers/C10002.pdf");
    EXPECT_NE(Second.find("Garden Gruber"), std::string::npos) << Second;
    EXPECT_EQ(Second.find("Hardware Hansen"), std::string::npos) << Second;
    // The burst markup names no address book: no part warns about one.
    EXPECT_EQ(Host.Output().find("\n117 1102 "), std::string::npos) << Host.Output();

    // Job script: a folder per user, the title the script gave.
    const std::vector<std::string> Scripted = PdfsIn(KvBaseFolder(Base).Keep() + "/Users/alice");
    ASSERT_EQ(Scripted.size(), 1u);
    EXPECT_TRUE(Scripted[0].starts_with("hello_scs_LP")) << Scripted[0];
    const std::string Info =
        KvRun("pdfinfo", {KvBaseFolder(Base).Keep() + "/Users/alice/" + Scripted[0]}).Out;
    EXPECT_NE(Info.find("Report for alice"), std::string::npos) << Info;

    // Secure: opens with the user password, AES, printing only.
    const std::vector<std::string> Secured = PdfsIn(KvBaseFolder(Base).Keep() + "/Secure");
    ASSERT_EQ(Secured.size(), 1u);
    const KvRunResult Encryption = KvRun("qpdf", {"--show-encryption", "--password=open-me",
                                                  KvBaseFolder(Base).Keep() + "/Secure/" + Secured[0]});
    EXPECT_NE(Encryption.Out.find("Supplied password is user password"), std::string::npos) << Encryption.Out;
    EXPECT_NE(Encryption.Out.find("print high resolution: allowed"), std::string::npos) << Encryption.Out;
    EXPECT_NE(Encryption.Out.find("extract for any purpose: not allowed"), std::string::npos)
        << Encryption.Out;
    EXPECT_NE(Encryption.Out.find("AESv3"), std::string::npos) << Encryption.Out;

    // Sign: a valid signature by the imported certificate.
    const std::vector<std::string> Signed = PdfsIn(KvBaseFolder(Base).Keep() + "/Signed");
    ASSERT_EQ(Signed.size(), 1u);
    const std::string Signature = KvRun("pdfsig", {KvBaseFolder(Base).Keep() + "/Signed/" + Signed[0]}).Out;
    EXPECT_NE(Signature.find("Common Name: Korvel Signer"), std::string::npos) << Signature;
    EXPECT_NE(Signature.find("Signature is Valid"), std::string::npos) << Signature;

    // Mail: one message to the markup's address with the PDF attached.
    const auto Messages = Smtp.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg001.env")), "korvel@example.com\nalice@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_NE(Parts.find("header Subject: hello.scs from alice"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("part application/octet-stream helloscs.pdf "), std::string::npos) << Parts;
    EXPECT_EQ(Host.Stop(), 0);
}

// The template as the guide makes it, in the guide's .xls and in .xlsx: the
// workbook keeps the template's format, over LPD too.
TEST(DocExamples, TheWorkbookTemplateIsFilledFromTheStatements) {
    KV_NEEDS(KvNeed::Soffice);
    for (const std::string Format : {"xls", "xlsx"}) {
        SCOPED_TRACE(Format);
        KvTempDir Dir;
        TConvBase B;
        KvCopyFile(Examples() + "/WORKBOOK.mku", B.Path("Markup/WORKBOOK.mku"));
        // The flat XML turned into a workbook by LibreOffice, with a profile of its own.
        const std::string Profile = "-env:UserInstallation=file://" + Dir.Path("profile");
        const KvRunResult Made = KvRun("soffice", {Profile, "--headless", "--convert-to", Format, "--outdir",
                                                   B.Path("Markup"), Examples() + "/STATEMENT.fods"});
        ASSERT_TRUE(KvFileExists(B.Path("Markup/STATEMENT." + Format))) << Made.Out << Made.Err;

        THost Host(B.Path(""), B.Dir.Path("out.txt"));
        ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        B.Send("WORKBOOK:x", B.Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt")));
        const std::string Job = Host.WaitFor("^120 0 (LP[0-9]{6})$");
        ASSERT_FALSE(Job.empty()) << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);

        const std::string Kept = B.Path("Keep/Workbooks/" + Job + "." + Format);
        ASSERT_TRUE(KvFileExists(Kept)) << Host.Output();
        const KvRunResult Csv = KvRun(
            "soffice", {Profile, "--headless", "--convert-to", "csv", "--outdir", Dir.Path("csv"), Kept});
        const std::string Rows = KvReadAll(Dir.Path("csv/" + Job + ".csv"));
        EXPECT_EQ(Rows, "Date,Invoice,Amount\n2026-11-02,4711,120\n2026-11-17,4790,80.5\nBalance,,200.5\n"
                        "2026-11-05,4733,42\nBalance,,42\n2026-11-28,4801,10\nBalance,,52\n")
            << Csv.Out << Csv.Err;
    }
}

// The workbook example with its template not made: the job is converted and
// kept without a workbook and ends with warning 1104, named in its event,
// its log, its control file and the job list, as the guide's table says.
TEST(DocExamples, TheWorkbookExampleWithoutItsTemplateEndsWithAWarning) {
    TConvBase B;
    KvCopyFile(Examples() + "/WORKBOOK.mku", B.Path("Markup/WORKBOOK.mku"));
    THost Host(B.Path(""), B.Dir.Path("out.txt"));
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    B.Send("WORKBOOK:x", B.Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt")));
    const std::string Warning = "Workbook template STATEMENT not found (no file STATEMENT.xls or "
                                "STATEMENT.xlsx in " +
                                B.Path("Markup/") + "): the job is converted without a workbook.";
    const std::string Job = Host.WaitFor("^117 1104 (LP[0-9]{6}) (.*)$");
    ASSERT_FALSE(Job.empty()) << Host.Output();
    EXPECT_NE(Host.Output().find("\n117 1104 " + Job + " " + Warning + "\n"), std::string::npos)
        << Host.Output();
    ASSERT_TRUE(Host.WaitForCount("\n120 ", 1)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    EXPECT_EQ(PdfsIn(B.Path("Keep/Workbooks")), std::vector<std::string>{Job + ".pdf"});
    EXPECT_EQ(KvListFolderFiles(B.Path("Keep/Workbooks")).size(), 1u);
    const std::string Con = KvReadAll(B.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("[WARNING]\r\nCODE=1104\r\nTXT01=" + Warning + "\r\n"), std::string::npos) << Con;
    EXPECT_NE(KvReadAll(B.Path("Queue/Final/" + Job + ".Log")).find("Warning 1104: " + Warning + "\r\n"),
              std::string::npos);
    const auto Record = TJobsDb::ReadOne(B.Path("Temp/JobsData.gdb"), B.Path("Temp/JobsData.lock"), Job);
    ASSERT_TRUE(Record);
    EXPECT_EQ(KvSplitLines(*Record, KvEmptyLines::Keep)[JOBREC_STATUSTEXT], "Kept (warning 1104)") << *Record;
}

// The guide's address-book example: the burst markup with the customers'
// book keeps each part as the burst example does and mails each customer
// its own part, with the markup's subject and text.
TEST(DocExamples, TheAddressBookExampleMailsEachCustomerItsOwnPart) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const int Port = G.Port;
    const std::string& Base = G.Base;
    KvCopyFile(Examples() + "/CUSTOMERS.mku", KvBaseFolder(Base).InMarkup("CUSTOMERS.mku"));
    // The book as the guide writes it: its code width comes from the markup
    // that names it.
    const KvRunResult Book =
        KvRunTool({"addrbook", KvBaseFolder(Base).InMarkup("customers.mka"), "--add", "C10001",
                   "hansen@example.com", "--add", "C10002", "gruber@example.com"});
    ASSERT_EQ(Book.Status, 0) << Book.Out << Book.Err;

    THost Host(Base, Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const KvRunResult Sent = KvSendWithRlpr(
        Port, "CUSTOMERS:x", Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt")),
        {"-U", "alice"});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", 2)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    const std::string Customers = KvBaseFolder(Base).Keep() + "/Customers";
    EXPECT_EQ(PdfsIn(Customers), (std::vector<std::string>{"C10001.pdf", "C10002.pdf"}));
    struct TCustomer {
        std::string Address, Code, Name, Other;
    };
    const TCustomer Expected[] = {
        {"hansen@example.com", "C10001", "Hardware Hansen", "Garden Gruber"},
        {"gruber@example.com", "C10002", "Garden Gruber", "Hardware Hansen"},
    };
    const auto Messages = Smtp.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    for (const TCustomer& C : Expected) {
        SCOPED_TRACE(C.Code);
        std::string Parts;
        for (const std::string& Message : Messages)
            if (const std::string P = TSmtpPeer::Parts(Message);
                P.find("header To: " + C.Address) != std::string::npos)
                Parts = P;
        ASSERT_FALSE(Parts.empty()) << "no mail to " << C.Address;
        EXPECT_NE(Parts.find("header Subject: Statement " + C.Code + "\n"), std::string::npos) << Parts;
        EXPECT_NE(Parts.find("text Dear customer,\n"), std::string::npos) << Parts;
        EXPECT_NE(Parts.find("text your statement is attached: " + C.Code + ".pdf"), std::string::npos)
            << Parts;
        // The part attached is the customer's own, as kept.
        const std::string Kept = Customers + "/" + C.Code + ".pdf";
        EXPECT_NE(
            Parts.find(" " + C.Code + ".pdf " + std::to_string(std::filesystem::file_size(Kept)) + "\n"),
            std::string::npos)
            << Parts;
        const std::string Text = PdfText(Kept);
        EXPECT_NE(Text.find(C.Name), std::string::npos) << Text;
        EXPECT_EQ(Text.find(C.Other), std::string::npos) << Text;
    }
    // Every code is in the book: nothing warns, nothing waits.
    EXPECT_EQ(Host.Output().find("\n117 1102 "), std::string::npos) << Host.Output();
    EXPECT_TRUE(KvListFolderFiles(KvBaseFolder(Base).QueueHold()).empty());
}

// The address-book example with a book that lacks Gruber's code, run as the
// guide runs it against the service: his part is kept and mailed to nobody,
// the job list names it, and the job action send mails it to him alone with
// its PDF, Hansen getting no second mail.
TEST(DocExamples, APartWhoseCodeTheBookLacksIsMailedToItsCustomerAlone) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const std::string& Base = G.Base;
    const KvBaseFolder Folder(Base);
    KvCopyFile(Examples() + "/CUSTOMERS.mku", Folder.InMarkup("CUSTOMERS.mku"));
    const KvRunResult Book =
        KvRunTool({"addrbook", Folder.InMarkup("customers.mka"), "--add", "C10001", "hansen@example.com"});
    ASSERT_EQ(Book.Status, 0) << Book.Out << Book.Err;

    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    const KvRunResult Started = KvRunTool({"monitor", Base, "M"});
    ASSERT_EQ(Started.Status, 0) << Started.Out << Started.Err;
    const KvRunResult Sent = KvSendWithRlpr(
        G.Port, "CUSTOMERS:x", Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt")),
        {"-U", "alice"});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 1; })) << Mailer.Log();

    // The job list names the part, kept with its warning: a row of the
    // list, which begins with its job, whatever else the service reports.
    // (The mail of the other part can come before this part is kept.)
    std::string Listed;
    ASSERT_TRUE(KvWaitUntil([&] {
        for (const std::string& Line : KvSplitLines(KvRunTool({"monitor", Base, "R"}).Out))
            if (IsJobName(Line.substr(0, 8)) && Line.find("Kept (warning 1102)") != std::string::npos)
                Listed = Line;
        return !Listed.empty();
    })) << Mailer.Log();
    EXPECT_TRUE(Listed.starts_with("LP000002  statements.scs  ")) << Listed;
    EXPECT_NE(Listed.find("  Kept (warning 1102)  *KEEP*Customers"), std::string::npos) << Listed;
    EXPECT_TRUE(KvListFolderFiles(Folder.QueueHold()).empty());

    const KvRunResult Mailed = KvRunTool(
        {"job", "action", Folder.QueueFinal() + "/LP000002.Con", "send", "--to", "gruber@example.com"});
    ASSERT_EQ(Mailed.Status, 0) << Mailed.Out << Mailed.Err;
    ASSERT_TRUE(KvWaitUntil([&] { return Smtp.Messages().size() == 2; })) << Mailer.Log();
    const KvRunResult Added =
        KvRunTool({"addrbook", Folder.InMarkup("customers.mka"), "--add", "C10002", "gruber@example.com"});
    EXPECT_EQ(Added.Status, 0) << Added.Out << Added.Err;
    ASSERT_TRUE(KvWaitUntil([&] { return KvFileExists(Folder.QueueFinal() + "/LP000002.Con"); }));
    EXPECT_EQ(Mailer.Finish(SIGTERM), 0) << Mailer.Log();

    const auto Messages = Smtp.Messages();
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg001.env")), "korvel@example.com\nhansen@example.com\n");
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg002.env")), "korvel@example.com\ngruber@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[1]);
    EXPECT_NE(Parts.find("header Subject: Statement C10002\n"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("text your statement is attached: C10002.pdf"), std::string::npos) << Parts;
    const std::string Kept = Folder.Keep() + "/Customers/C10002.pdf";
    EXPECT_NE(Parts.find(" C10002.pdf " + std::to_string(std::filesystem::file_size(Kept)) + "\n"),
              std::string::npos)
        << Parts;
}

// The guide's changed address: a book that gave Gruber's code his old
// address gets the new one with --set, and the next statements go to the new
// address alone, Hansen's as before.
TEST(DocExamples, AChangedAddressSetInTheBookIsTheOnlyOneMailed) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const KvBaseFolder Folder(G.Base);
    KvCopyFile(Examples() + "/CUSTOMERS.mku", Folder.InMarkup("CUSTOMERS.mku"));
    const std::string Book = Folder.InMarkup("customers.mka");
    for (const std::vector<std::string>& Edit :
         {std::vector<std::string>{"--add", "C10001", "hansen@example.com", "--add", "C10002",
                                   "gruber@example.com"},
          std::vector<std::string>{"--set", "C10002", "gruber@new.example.com"}}) {
        std::vector<std::string> Args = {"addrbook", Book};
        Args.insert(Args.end(), Edit.begin(), Edit.end());
        const KvRunResult R = KvRunTool(Args);
        ASSERT_EQ(R.Status, 0) << R.Out << R.Err;
    }

    THost Host(G.Base, Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const KvRunResult Sent = KvSendWithRlpr(
        G.Port, "CUSTOMERS:x", Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt")),
        {"-U", "alice"});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", 2)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    std::vector<std::string> Envelopes;
    for (const char* Name : {"inbox/msg001.env", "inbox/msg002.env"})
        Envelopes.push_back(KvReadAll(Dir.Path(Name)));
    std::sort(Envelopes.begin(), Envelopes.end());
    EXPECT_EQ(Envelopes, (std::vector<std::string>{"korvel@example.com\ngruber@new.example.com\n",
                                                   "korvel@example.com\nhansen@example.com\n"}));
    EXPECT_EQ(Smtp.Messages().size(), 2u);
}

// The guide's fax route: the account folder of ONLINEFAX:, a job that gives
// its fax number with EMA, and the mail to the fax service's address that
// carries the routing slip, the number list, the cover page and the PDF.
TEST(DocExamples, AFaxRouteMailsTheFaxServiceTheNumberAndThePdf) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const KvBaseFolder Folder(G.Base);
    const std::string Account = Folder.Markup() + "/ONLINEFAX/Default/";
    KvCreateFolders(Account);
    Dir.Write("base/Markup/ONLINEFAX/Default/Account.cfg", "Owner: alice\nJob: 4711\n");
    Dir.Write("base/Markup/ONLINEFAX/Default/Control.cfg", "Online Fax Email Server: fax@fax.example.com\n"
                                                           "Sender Name: Korvel\n"
                                                           "Sender Email: korvel@example.com\n");
    Dir.Write("base/Markup/ONLINEFAX/Default/STDCOVER.GCT", "Cover page\n");

    THost Host(G.Base, Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string HelloFile = Dir.Write("hello.scs", Hello);
    // Without a number the job is converted and ends: there is nothing to fax.
    ASSERT_EQ(KvSendWithRlpr(G.Port, "ONLINEFAX:x", HelloFile, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Host.WaitForCount("\n117 ", 1)) << Host.Output();
    ASSERT_EQ(KvSendWithRlpr(G.Port, "ONLINEFAX:x EMA=+4930123456", HelloFile, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", 1)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    const auto Messages = Smtp.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg001.env")), "korvel@example.com\nfax@fax.example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_NE(Parts.find("header From: Korvel <korvel@example.com>"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("part application/octet-stream RoutingSlip.txt "), std::string::npos) << Parts;
    // The number list: the job's destination, "+4930123456" CR LF.
    EXPECT_NE(Parts.find("part application/octet-stream OLFSEND.LST 13\n"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("part application/octet-stream STDCOVER.GCT "), std::string::npos) << Parts;
    EXPECT_NE(Parts.find(".pdf "), std::string::npos) << Parts;
    EXPECT_EQ(TPinFile(Folder.QueueFinal() + "/LP000000.Con").ReadString("WORK", "STATCODE", ""), "3C");
}

// The guide's merge destination: two jobs of MONTHLY:... are collected in
// Queue/Hold/Monthly and mailed to nobody; a job of MONTHEND:... adds its
// own document and mails what was collected as one PDF, the pages in the
// order the jobs came, to its notification address; the folder is then gone.
TEST(DocExamples, TheMergeExampleMailsTheMonthsDocumentsAsOnePdf) {
    TGuideBase G;
    const KvTempDir& Dir = G.Dir;
    const TSmtpPeer& Smtp = G.Smtp;
    ASSERT_GT(Smtp.Port(), 0);
    const KvBaseFolder Folder(G.Base);
    for (const char* Name : {"MONTHLY.mku", "MONTHEND.mku"})
        KvCopyFile(Examples() + "/" + Name, Folder.InMarkup(Name));

    THost Host(G.Base, Dir.Path("out.txt"), {"--mail"});
    ASSERT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
    const std::string HelloFile = Dir.Write("hello.scs", Hello);
    const std::string Statements = Dir.Write("statements.scs", ScsOfText(Examples() + "/statements.txt"));
    // One at a time, as the month's jobs come.
    ASSERT_EQ(KvSendWithRlpr(G.Port, "MONTHLY:x", HelloFile, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 1)) << Host.Output();
    ASSERT_EQ(KvSendWithRlpr(G.Port, "MONTHLY:x", Statements, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Host.WaitForCount("\n120 0 LP", 2)) << Host.Output();
    const std::string Monthly = Folder.QueueHold() + "/Monthly";
    EXPECT_EQ(PdfsIn(Monthly), (std::vector<std::string>{"LP000000.pdf", "LP000001.pdf"}));
    EXPECT_TRUE(KvFileExists(Monthly + "/Sets.set"));
    EXPECT_TRUE(Smtp.Messages().empty());

    ASSERT_EQ(KvSendWithRlpr(G.Port, "MONTHEND:x", HelloFile, {"-U", "alice"}).Status, 0);
    ASSERT_TRUE(Host.WaitForCount("\n125 0 LP", 1)) << Host.Output();
    EXPECT_EQ(Host.Stop(), 0);

    const auto Messages = Smtp.Messages();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(KvReadAll(Dir.Path("inbox/msg001.env")), "korvel@example.com\nalice@example.com\n");
    const std::string Parts = TSmtpPeer::Parts(Messages[0]);
    EXPECT_NE(Parts.find("header Subject: Statements of the month\n"), std::string::npos) << Parts;
    EXPECT_NE(Parts.find("text Merged into one PDF: LP000000.pdf,LP000001.pdf,LP000002.pdf\n"),
              std::string::npos)
        << Parts;
    EXPECT_EQ(KvCountOf(Parts, "part application/"), 1u) << Parts;
    KvRun(PeerPython,
          {"-c",
           "import email,sys,email.policy\n"
           "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
           "[open(sys.argv[2],'wb').write(p.get_payload(decode=True)) for p in m.walk() if p.get_filename()]",
           Messages[0], Dir.Path("merged.pdf")});
    EXPECT_EQ(KvRun("qpdf", {"--check", Dir.Path("merged.pdf")}).Status, 0);
    // Hello (1 page), the statements (3), hello again (1).
    EXPECT_EQ(PdfPages(Dir.Path("merged.pdf")), 5);
    const std::string Text = PdfText(Dir.Path("merged.pdf"));
    const size_t Statement = Text.find("Hardware Hansen");
    EXPECT_LT(Text.find("Hello, Korvel"), Statement) << Text;
    EXPECT_NE(Text.find("Hello, Korvel", Statement), std::string::npos) << Text;
    EXPECT_FALSE(KvFileExists(Monthly));
    for (const auto& [Job, Status] : {std::pair{"LP000000", "3K"}, {"LP000001", "3K"}, {"LP000002", "3M"}})
        EXPECT_EQ(TPinFile(Folder.QueueFinal() + "/" + Job + ".Con").ReadString("WORK", "STATCODE", ""),
                  Status)
            << Job;
}
