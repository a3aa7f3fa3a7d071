/*
 * Tests the mail job description against control files written into Queue/Mail by the TMail
 * fixture. Each test writes a job, loads it with Described<TJdescSmtp>, then calls one step and
 * checks fields or the files left behind. The steps covered are splitting recipients, writing the
 * sent result to Queue/Final, deleting a generated job and choosing attachments with its size
 * limit and errors. The rest cover confining set folders to Hold, and online fax preparation,
 * where each job gets its own folder of fax files.
 */
#include "jobs/JdescSmtp.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "jobs/JdescKeep.h"
#include "jobs/JobControl.h"
#include "jobs/UserAttachment.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "tests/support/JdescFixture.h"

namespace {

// Fixture whose settings name an SMTP server and turn KEEPATT and LPD logging off; folders are
// created before any job file is written into them.
struct TMail : TJobBase {
    TMail() : TJobBase("[SMTP]\r\nSERVER=m\r\n[GENERAL]\r\nKEEPATT=0\r\n[LPD]\r\nLOG=0\r\n") {
        Context.CreateFolders();
    }
    std::string Job(std::string_view Lpd, std::string_view Sent, std::string_view Name = "LP000123",
                    std::string_view More = {}) {
        // Writes Queue/Mail/<Name>.Con with QUEUE=PRT1 when Lpd is empty, STATCODE=1M and the
        // given SENT keys. More follows the SENT keys, so it can open further sections such as
        // [PAGE]. Returns the file's path.
        return Dir.Write("Queue/Mail/" + std::string(Name) + ".Con",
                         "[LPD]\r\n" + (Lpd.empty() ? std::string("QUEUE=PRT1\r\n") : std::string(Lpd)) +
                             "[WORK]\r\nSTATCODE=1M\r\n[SENT]\r\n" + std::string(Sent) + std::string(More));
    }
};

std::string Recipients(std::initializer_list<const char*> Lines) {
    std::string Out;
    int I = 1;
    for (const char* L : Lines) {
        // Keys are zero-padded to two digits, so {"a@x", "", "b@x"} gives TOADDR01=a@x, TOADDR02=
        // and TOADDR03=b@x; empty entries stay so tests can see them skipped.
        Out += "TOADDR" + std::string(I < 10 ? "0" : "") + std::to_string(I) + "=" + L + "\r\n";
        ++I;
    }
    return Out;
}

} // namespace

TEST(JdescSmtp, SplitRecipients) {
    struct TCase {
        const char* Name;
        std::string Text;
        bool Bcc;
        std::string To, Cc, BccOut;
    };
    // Without tags the first address is To and the rest Cc, or all are Bcc when BCC=1. A "to:" or
    // "cc:" tag matches in any case, and only the tag is cut, so "to: a@x" keeps its space. An
    // untagged line after the first still lands in Cc. Addresses are compared ignoring case, so
    // only the first of a@x/A@X and of b@y/B@Y is kept.
    const TCase Cases[] = {
        {"untagged", "a@x\r\nb@x\r\nc@x\r\n", false, "a@x\r\n", "b@x\r\nc@x\r\n", ""},
        {"untagged as blind copies", "a@x\r\nb@x\r\nc@x\r\n", true, "", "", "a@x\r\nb@x\r\nc@x\r\n"},
        {"tagged", "to: a@x\r\ncc:b@x\r\nc@x\r\n", false, " a@x\r\n", "b@x\r\nc@x\r\n", ""},
        {"bare to tag", "TO:\r\na@x\r\nCC:\r\n", false, "a@x\r\n", "", ""},
        {"each address once", "a@x\r\ncc:A@X\r\nbcc:a@x\r\nbcc:b@y\r\nbcc:B@Y\r\n", false, "a@x\r\n", "",
         "b@y\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMail B;
        // An empty Lpd takes the fixture's default queue; BCC=1 is written only for the blind-copy
        // case.
        const auto J = Described<TJdescSmtp>(B.Context, B.Job("", C.Bcc ? "BCC=1\r\n" : ""));
        ASSERT_TRUE(J->Locked);
        J->SplitRecipients(C.Text);
        EXPECT_EQ(J->ToList, C.To);
        EXPECT_EQ(J->CcList, C.Cc);
        EXPECT_EQ(J->BccList, C.BccOut);
    }
    // Only truly empty lines go; a line of one space stays, and the last line gains a CRLF.
    EXPECT_EQ(TJdescSmtp::RemoveEmptyLines("a\r\n\r\n \r\nb"), "a\r\n \r\nb\r\n");
}

TEST(JdescSmtp, SentResultOfAReceivedJob) {
    TMail B;
    B.Dir.Write("Queue/Mail/LP000123.pdf", "pdf");
    B.Dir.Write("Queue/Mail/LP000123.lpr", "spool");
    const std::string Con =
        B.Job("", "ADDRESSTYPE=101\r\nADDRSUBTYPE=110\r\n" + Recipients({"a@x", "", "b@x"}));
    const auto J = Described<TJdescSmtp>(B.Context, Con);
    ASSERT_TRUE(J->Locked);
    EXPECT_TRUE(J->IsReceivedJob);
    EXPECT_EQ(J->ToList, "a@x\r\n");
    EXPECT_EQ(J->CcList, "b@x\r\n");
    J->SetAttachments({B.Dir.Path("Queue/Mail/LP000123.pdf")});
    // Moves the control file to Queue/Final with STATCODE 3M. Recipients are numbered again
    // without gaps, so b@x, once TOADDR03, is TOADDR02 there. The job's pdf and lpr files are not
    // carried along.
    J->WriteSentResult();
    const TPinFile F(B.Dir.Path("Queue/Final/LP000123.Con"));
    EXPECT_EQ(F.ReadString("WORK", "STATCODE", ""), "3M");
    EXPECT_EQ(F.ReadString("SENT", "EXISTS", ""), "1");
    EXPECT_EQ(F.ReadString("SENT", "TOADDR02", ""), "b@x");
    // A notification beside a file destination carried no attachments.
    EXPECT_FALSE(F.ValueExists("SENT", "ATTACHED01"));
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Final/LP000123.pdf")));
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Final/LP000123.lpr")));
    // ToAddr joins the kept recipients with a comma and a space.
    EXPECT_EQ(J->ToAddr, "a@x, b@x");
}

TEST(JdescSmtp, GeneratedJobIsDeleted) {
    TMail B;
    // The LX name makes this a job that was not received, and DeleteJobFiles removes its control
    // file itself.
    const std::string Con = B.Job("", "ADDRESSTYPE=110\r\n" + Recipients({"a@x"}), "LX000123");
    const auto J = Described<TJdescSmtp>(B.Context, Con);
    ASSERT_TRUE(J->Locked);
    EXPECT_FALSE(J->IsReceivedJob);
    J->DeleteJobFiles();
    EXPECT_FALSE(KvFileExists(Con));
}

TEST(JdescSmtp, AttachmentChoice) {
    TMail B;
    // MAXATTSIZE counts kilobytes of 1024 bytes, so 102400 bytes is exactly 100kb and still
    // passes; one byte more fails with code 102.
    B.Dir.Write("Queue/Mail/LP000123.pdf", std::string(102400, 'x'));
    const std::string Con = B.Job("", "ADDRESSTYPE=110\r\nMAXATTSIZE=100\r\n" + Recipients({"a@x"}),
                                  "LP000123", "[PAGE]\r\nCREATPDF=1\r\nATTACHEXT=.Con\r\n");
    {
        const auto J = Described<TJdescSmtp>(B.Context, Con);
        TStringList Files;
        ASSERT_TRUE(J->ChooseAttachments(Files));
        // The job's own control file is never attached.
        EXPECT_EQ(Files, TStringList{B.Dir.Path("Queue/Mail/LP000123.pdf")});
    }
    B.Dir.Write("Queue/Mail/LP000123.pdf", std::string(102401, 'x'));
    const auto J = Described<TJdescSmtp>(B.Context, Con);
    TStringList Files;
    EXPECT_FALSE(J->ChooseAttachments(Files));
    EXPECT_EQ(J->ErrorCode, 102);
    EXPECT_EQ(J->ErrorText, "Attachment exceeds 100kb");

    // ADDRESSTYPE=0 is refused as an unexpected status, and 110 with no TOADDR keys as having no
    // recipient; only ErrorText is checked for these.
    const std::string None = B.Job("", "ADDRESSTYPE=0\r\n", "LP000124");
    const auto K = Described<TJdescSmtp>(B.Context, None);
    EXPECT_FALSE(K->ChooseAttachments(Files));
    EXPECT_EQ(K->ErrorText, "Unexpected Status");
    const std::string Nobody = B.Job("", "ADDRESSTYPE=110\r\n", "LP000125");
    const auto L = Described<TJdescSmtp>(B.Context, Nobody);
    EXPECT_FALSE(L->ChooseAttachments(Files));
    EXPECT_EQ(L->ErrorText, "No recipient address specified");
}

TEST(JdescSmtp, SetFolderOnlyBelowHold) {
    TMail B;
    B.Dir.Write("Queue/Hold/Monthly/a.pdf", "a");
    B.Dir.Write("Queue/Hold/Monthly/Sets.set", "LP000001 a.pdf\r\n");
    const std::string Set = KvBaseFolder(B.Dir.Root()).QueueHold() + "/Monthly";
    const std::string Con =
        B.Job("", "ADDRESSTYPE=102\r\nSETDIRECTORY=" + Set + "\r\n" + Recipients({"a@x"}));
    {
        const auto J = Described<TJdescSmtp>(B.Context, Con);
        ASSERT_EQ(J->ErrorCode, 0);
        TStringList Files;
        ASSERT_TRUE(J->ChooseAttachments(Files));
        EXPECT_EQ(Files, TStringList{Set + "/a.pdf"});
        // Deleting the set folder succeeds only for a folder accepted when the job was read.
        EXPECT_TRUE(J->DeleteSetFolder());
        EXPECT_FALSE(KvFolderExists(Set));
    }
    // Refused folders are Hold itself, a path leaving Hold through "..", and an absolute path
    // elsewhere. Each is refused while the job is read: the error is set, SetDirectory is cleared,
    // and deletion then does nothing.
    for (const std::string& Bad :
         {KvBaseFolder(B.Dir.Root()).QueueHold(), KvBaseFolder(B.Dir.Root()).QueueHold() + "/../Work",
          std::string("/etc")}) {
        SCOPED_TRACE(Bad);
        const std::string C2 =
            B.Job("", "ADDRESSTYPE=103\r\nSETDIRECTORY=" + Bad + "\r\n" + Recipients({"a@x"}), "LP000124");
        const auto J = Described<TJdescSmtp>(B.Context, C2);
        EXPECT_EQ(J->ErrorCode, ErrStoreFolderRefused);
        EXPECT_EQ(J->SetDirectory, "");
        EXPECT_FALSE(J->DeleteSetFolder());
    }
    // The Work folder the ".." path leads to is still there, so the refused delete touched
    // nothing.
    EXPECT_TRUE(KvFolderExists(KvBaseFolder(B.Dir.Root()).QueueWork()));
}

// A set folder replaced with a link after it was kept is neither mailed nor
// emptied: the files of the folder the link leads to stay where they are.
TEST(JdescSmtp, SetFolderReplacedByALinkIsLeftAlone) {
    TMail B;
    B.Dir.Write("Outside/theirs.pdf", "theirs");
    const std::string Set = KvBaseFolder(B.Dir.Root()).QueueHold() + "/Monthly";
    KvCreateFolders(KvBaseFolder(B.Dir.Root()).QueueHold());
    // Hold/Monthly is a directory link to a folder outside the queue.
    std::filesystem::create_directory_symlink(B.Dir.Path("Outside"), Set);
    const std::string Con =
        B.Job("", "ADDRESSTYPE=102\r\nSETDIRECTORY=" + Set + "\r\n" + Recipients({"a@x"}));
    const auto J = Described<TJdescSmtp>(B.Context, Con);
    TStringList Files;
    EXPECT_FALSE(J->ChooseAttachments(Files));
    EXPECT_EQ(J->ErrorCode, ErrStoreFolderRefused);
    EXPECT_EQ(J->ErrorText, Set + " is a symbolic link, which a store folder is never reached through");
    EXPECT_FALSE(J->DeleteSetFolder());
    // The file behind the link is unchanged after the refused attach and delete.
    EXPECT_EQ(KvReadAll(B.Dir.Path("Outside/theirs.pdf")), "theirs");
}

TEST(JdescSmtp, OnlineFaxFiles) {
    TMail B;
    const std::string Account = "Markup/ONLINEFAX/Default/";
    B.Dir.Write(Account + "Account.cfg", "Owner: Jane\r\nJob:77\r\n");
    B.Dir.Write(Account + "STDCOVER.GCT", "cover 1\r\ncover 2\r\n");
    // An ONLINEFAX queue with no EGD key reads the Default account under Markup/ONLINEFAX.
    const std::string Con = B.Job("QUEUE=ONLINEFAX:x\r\n", "ADDRESSTYPE=110\r\n" + Recipients({"+4930123"}));
    {
        // Control.cfg missing: nothing is written, the error names it.
        const auto J = Described<TJdescSmtp>(B.Context, Con);
        ASSERT_TRUE(J->Locked);
        EXPECT_EQ(J->FaxError, "Could not find file: " + B.Dir.Path(Account + "Control.cfg"));
        EXPECT_EQ(J->ToList, "");
        for (const auto& F : J->FaxFiles())
            EXPECT_FALSE(KvFileExists(F)) << F;
    }
    // Lines of Control.cfg whose key starts with Sender, even indented, are copied into the
    // routing slip. The server line gives the recipient, and the other lines are not copied.
    B.Dir.Write(
        Account + "Control.cfg",
        "Online Fax Email Server:fax@example.com\r\nSender Name:Jane\r\nSender Email:jane@example.com\r\n"
        "User cover page:/missing/cover\r\n  Sender Phone: 1\r\nOther: 2\r\n");
    const auto J = Described<TJdescSmtp>(B.Context, Con);
    EXPECT_EQ(J->FaxError, "");
    // The fax server becomes the only recipient, with no line end. From is "Sender Name <Sender
    // Email>" and is also written back to the control file as FROMADDRESS.
    EXPECT_EQ(J->ToList, "fax@example.com");
    EXPECT_EQ(J->Mail.From, "Jane <jane@example.com>");
    const TStringList Fax = J->FaxFiles();
    ASSERT_EQ(Fax.size(), 3u);
    // Job Owner shows two spaces because Account.cfg's "Owner: Jane" keeps its space after the
    // colon. The cover sheet named is the account's STDCOVER.GCT.
    EXPECT_EQ(KvReadAll(Fax[0]),
              "Date:\r\nTime:\r\nNotifySuccess: 0\r\nNotifyFail: 0\r\n"
              "Fax Header: To: ^routeto From: ^xm_sender_name\r\nList:\r\nFrom: Jane\r\nSender: Jane\r\n"
              "Address: jane@example.com\r\nJob Owner:  Jane\r\nJob ID: 77\r\nCover Sheet: " +
                  B.Dir.Path(Account + "STDCOVER.GCT") +
                  "\r\nSender Name:Jane\r\nSender Email:jane@example.com\r\n  Sender Phone: 1\r\n");
    // The second fax file lists the job's own recipient numbers, and the third is a copy of the
    // cover.
    EXPECT_EQ(KvReadAll(Fax[1]), "+4930123\r\n");
    EXPECT_EQ(KvReadAll(Fax[2]), "cover 1\r\ncover 2\r\n");
    EXPECT_EQ(TPinFile(Con).ReadString("SENT", "FROMADDRESS", ""), "Jane <jane@example.com>");
    TStringList Files;
    ASSERT_TRUE(J->ChooseAttachments(Files));
    // For a fax job, ChooseAttachments returns exactly the three prepared fax files.
    EXPECT_EQ(Files, J->FaxFiles());

    // The next fax job, of another account, fails its own preparation: it
    // is never sent with the files the job before it left in Temp/Mail.
    const std::string Other = "Markup/ONLINEFAX/Other/";
    B.Dir.Write(Other + "Control.cfg", "Online Fax Email Server:fax@example.org\r\n");
    B.Dir.Write(Other + "STDCOVER.GCT", "other cover\r\n");
    const std::string Next = B.Job("QUEUE=ONLINEFAX:x\r\nEGD=Other\r\n",
                                   "ADDRESSTYPE=110\r\n" + Recipients({"+4940999"}), "LP000125");
    const auto N = Described<TJdescSmtp>(B.Context, Next);
    // The Other account has no Account.cfg, so its preparation fails and its fax files do not
    // exist. The files of the Default job are never taken in their place.
    EXPECT_EQ(N->FaxError, "Could not find file: " + B.Dir.Path(Other + "Account.cfg"));
    for (const auto& F : N->FaxFiles())
        EXPECT_FALSE(KvFileExists(F)) << F;
    TStringList NextFiles;
    EXPECT_FALSE(N->ChooseAttachments(NextFiles));
    // A failed fax preparation makes ChooseAttachments fail with code 102 and FaxError as its
    // text, leaving the list empty.
    EXPECT_EQ(N->ErrorCode, 102);
    EXPECT_EQ(N->ErrorText, N->FaxError);
    EXPECT_TRUE(NextFiles.empty());

    // An account name from the host never reaches outside the markup folder.
    const std::string Evil = B.Job("QUEUE=ONLINEFAX:x\r\nEGD=..\r\n", "ADDRESSTYPE=110\r\n", "LP000124");
    const auto K = Described<TJdescSmtp>(B.Context, Evil);
    EXPECT_EQ(K->FaxError, "Fax account name is not a plain name: ..");
}

// Two fax jobs of two accounts prepared side by side (one sending while the
// other is read): each keeps its own routing slip, recipients and cover, in
// a folder of its own below Temp/Mail.
TEST(JdescSmtp, EachFaxJobHasItsOwnFaxFiles) {
    TMail B;
    struct TAccount {
        std::string Name, Job, Owner, Number, Cover;
    };
    const TAccount Accounts[] = {
        {"Sales", "LP000301", "Anna", "+4930111", "CONFIDENTIAL"},
        {"Support", "LP000302", "Bert", "+4940222", "public"},
    };
    // Both jobs stay loaded together, so files of one could be overwritten by the other if they
    // shared a folder.
    std::vector<std::unique_ptr<TJdescSmtp>> Jobs;
    for (const auto& A : Accounts) {
        const std::string Folder = "Markup/ONLINEFAX/" + A.Name + "/";
        B.Dir.Write(Folder + "Account.cfg", "Owner:" + A.Owner + "\r\nJob:1\r\n");
        B.Dir.Write(Folder + "Control.cfg", "Online Fax Email Server:fax@example.com\r\nSender Name:" +
                                                A.Owner + "\r\nSender Email:x@example.com\r\n");
        B.Dir.Write(Folder + "STDCOVER.GCT", A.Cover + "\r\n");
        const std::string Con = B.Job("QUEUE=ONLINEFAX:x\r\nEGD=" + A.Name + "\r\n",
                                      "ADDRESSTYPE=110\r\n" + Recipients({A.Number.c_str()}), A.Job);
        Jobs.push_back(Described<TJdescSmtp>(B.Context, Con));
        ASSERT_EQ(Jobs.back()->FaxError, "");
    }
    for (size_t I = 0; I < Jobs.size(); ++I) {
        SCOPED_TRACE(Accounts[I].Name);
        const TStringList Files = Jobs[I]->FaxFiles();
        ASSERT_EQ(Files.size(), 3u);
        for (const auto& F : Files)
            EXPECT_EQ(KvFolderOf(F), B.Dir.Path("Temp/Mail/" + Accounts[I].Job));
        EXPECT_NE(KvReadAll(Files[0]).find("Job Owner: " + Accounts[I].Owner), std::string::npos);
        EXPECT_EQ(KvReadAll(Files[1]), Accounts[I].Number + "\r\n");
        EXPECT_EQ(KvReadAll(Files[2]), Accounts[I].Cover + "\r\n");
    }
}

TEST(UserAttachment, NeverReplacesTheJobsOwnFiles) {
    // The attachment takes the control file's folder and base name with the attachment's own
    // extension, case kept.
    EXPECT_EQ(UserAttachmentPath("/q/LP000123.Con", "/data/report.PDF"), "/q/LP000123.PDF");
    // Extensions of the job's own files, in any case and with either slash style, throw KvError
    // instead of giving a path.
    for (const char* Bad : {"/x/a.Con", "/x/a.con", "a.lpr", "C:\\x\\a.LIK", "a.lix", "a.Log", "a.Tmp"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(UserAttachmentPath("/q/LP000123.Con", Bad), KvError);
    }
}
