// Job actions on the files of a job in a temporary base folder, with the
// texts of the installation's Res/Gui.txt.

#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/JdescProp.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobControl.h"
#include "jobs/JobDbRecord.h"
#include "platform/KvExclusiveFile.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/ResLoader.h"
#include "settings/TextLines.h"
#include "tests/support/JdescFixture.h"

namespace {

struct TTexts {
    TTexts() {
        TResLoader Loader(KvStagedBase().Resources().TextsFile());
        LoadJobActionTexts(Loader);
    }
    ~TTexts() { FreeJobActionTexts(); }
};

// TPropBase builds TJobBase first, with settings text whose [GENERAL] sets KEEPATT=0, and then
// TTexts, so each test has its settings, its texts and its folders before it writes any job.
struct TPropBase : TJobBase, TTexts {
    TPropBase() : TJobBase("[GENERAL]\r\nKEEPATT=0\r\n") {
        Context.CreateFolders();
        // The tables are set up only after CreateFolders, so they are built with the queue folders
        // already on disk.
        JdescInitTables(Context);
    }

    // A job in Queue/<Folder> with its spool data and a PDF.
    std::string Job(std::string_view Folder, std::string_view Job, std::string_view Status,
                    std::string_view More = {}) {
        // Every file of a job shares one stem relative to the base folder. For example, Folder
        // "Mail" and Job "LP000100" give "Queue/Mail/LP000100", and the three files add .lpr, .pdf
        // and .Con to it.
        const std::string Base = "Queue/" + std::string(Folder) + "/" + std::string(Job);
        Dir.Write(Base + ".lpr", "spool data");
        Dir.Write(Base + ".pdf", "%PDF-1.4");
        // More is appended raw after the STATCODE line. It can add keys to [WORK], as JOBID does
        // in the reprint test, or start new sections such as [SENT]. The path Dir.Write returns is
        // what tests pass to Describe.
        return Dir.Write(Base + ".Con",
                         "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=" +
                             std::string(Status) + "\r\n" + std::string(More));
    }
    // Each call opens the control file afresh, so a read after an action sees the file as it is on
    // disk at that moment.
    TPinFile Con(std::string_view Rel) const { return TPinFile(Dir.Path(std::string(Rel))); }
};

// Line Index of a job database record.
std::string RecordLine(const std::string& Record, int Index) {
    const TStringList Lines = KvSplitLines(Record);
    // An index past the last line gives "<missing>", so a short record fails the comparison
    // instead of reading out of range.
    return Index < static_cast<int>(Lines.size()) ? Lines[static_cast<size_t>(Index)] : "<missing>";
}

// The host's side: every question answered yes, the record kept.
TJobActionHost AnswerYes(std::string& Record, std::string NewJob = {}) {
    // A test can replace single handlers on the returned host, as the later-answer test does with
    // the two Later callbacks.
    TJobActionHost Host;
    Host.AllowAction = [](const TJdescProp&) { return true; };
    Host.AllowReprint = [](const TJdescProp&) { return true; };
    // NewJob is captured by value, so the name lives as long as the host. The name is returned
    // wrapped even when it is empty.
    Host.NewJobName = [NewJob](const TJdescProp&) { return std::optional<std::string>(NewJob); };
    // Record is captured by reference, so the caller's string must outlive the host. Returning
    // true tells the action the record was taken.
    Host.CommandDone = [&Record](const TJdescProp&, const std::string& Rec) {
        Record = Rec;
        return true;
    };
    return Host;
}

} // namespace

// For each status, every command from 0 to 10 is tried in ascending order, and the allowed ones
// are joined with single spaces. For example, "1C" allows only 7, 8, 9 and 10, so Got becomes "7 8
// 9 10".
TEST(JobActionAllowed, ByStatusAndCommand) {
    TTexts Texts;
    struct Case {
        const char* Status;
        const char* Allowed;
    };
    // clang-format off
    const Case Cases[] = {
        {"1M", "0 1 3 4 7 8 9 10"}, {"1N", "0 1 3 4 7 8 9 10"}, {"1C", "7 8 9 10"},
        {"1K", "0 4 7 8 9 10"},     {"2M", "0 2 4 5 6 7 8 9 10"}, {"2C", "0 5 6 7 8 9 10"},
        {"3M", "0 1 5 6 7 8 9 10"}, {"0C", "0 5 6 7 8 9 10"},   {"0M", "0 1 5 6 7 8 9 10"},
        {"8K", "0 1 5 6 7 8 9 10"}, {"9X", "5 7 8 9 10"},       {"  ", "5 7 8 9 10"},
        // Not a whole code of any list.
        {"M,", "5 7 8 9 10"},
    };
    // clang-format on
    for (const auto& C : Cases) {
        std::string Got;
        for (int Command = 0; Command <= 10; ++Command)
            if (IsJobActionAllowed(C.Status, Command))
                Got += (Got.empty() ? "" : " ") + std::to_string(Command);
        // The status is streamed into the failure text so a failing row names its case.
        EXPECT_EQ(Got, C.Allowed) << C.Status;
    }
}

// Inserts are substituted in one pass. The "%2" inside the first insert stays literal, "%%" gives
// one "%", a %3 with only one insert given becomes empty, and a lone trailing "%" is kept.
TEST(JobActionMessage, InsertsExpandOnce) {
    EXPECT_EQ(FormatMessageInserts("%1 and %2", {"a %2", "b"}), "a %2 and b");
    EXPECT_EQ(FormatMessageInserts("100%% %3", {"a"}), "100% ");
    EXPECT_EQ(FormatMessageInserts("end %", {}), "end %");
}

TEST(JobAction, HoldMovesTheJobAndReleasesItsLock) {
    TPropBase B;
    const std::string Path = B.Job("Mail", "LP000100", "1M");
    std::string Record;
    {
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdHold, AnswerYes(Record));
        ASSERT_TRUE(Job) << Job.Error().Text();
        // The lock file exists from Describe onward, before Execute runs.
        EXPECT_TRUE(B.Has("Temp/Lock/LP000100.lck"));
        ASSERT_TRUE(Job->Execute()) << Job->Message;
        // Execute points ConPath at the moved control file, so a later action on the same job must
        // use ConPath rather than the old path.
        EXPECT_EQ(Job->ConPath, B.Dir.Path("Queue/Hold/LP000100.Con"));
    }
    EXPECT_FALSE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Hold/LP000100.lpr"));
    EXPECT_TRUE(B.Has("Queue/Hold/LP000100.pdf"));
    EXPECT_EQ(B.Con("Queue/Hold/LP000100.Con").ReadString(SecWork, KeyStatCode, ""), "2M");
    EXPECT_EQ(RecordLine(Record, JOBREC_STATCODE), "2M");
    // The record holds the control path relative to the base folder, with a leading slash.
    EXPECT_EQ(RecordLine(Record, JOBREC_CONPATH), "/Queue/Hold/LP000100.Con");
    EXPECT_FALSE(B.Has("Temp/Lock/LP000100.lck"));
}

TEST(JobAction, LockedJobIsLeftAlone) {
    TPropBase B;
    const std::string Path = B.Job("Mail", "LP000100", "1M");
    // A lock file made outside any description is enough to make Describe fail. That lock file
    // stays in place afterwards.
    B.Dir.Write("Temp/Lock/LP000100.lck", "");
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdHold);
    EXPECT_FALSE(Job);
    EXPECT_EQ(Job.Error().Text(), "Job LP000100 is in use by another program. Try again later.");
    EXPECT_EQ(Job.Fault(), TDescribeFault::InUse);
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Temp/Lock/LP000100.lck"));

    // A second description in this process does not get the lock either,
    // and does not give back the first one's.
    const std::string Other = B.Job("Mail", "LP000101", "1M");
    {
        auto First = TJdescProp::Describe(B.Context, Other, JobCmdHold);
        ASSERT_TRUE(First);
        // The second Describe of a job that this process already locked fails. When both go out of
        // scope, the lock file is gone, so the failed one did not keep it and the first one's end
        // removed it.
        auto Second = TJdescProp::Describe(B.Context, Other, JobCmdHold);
        EXPECT_FALSE(Second);
    }
    EXPECT_FALSE(B.Has("Temp/Lock/LP000101.lck"));
}

TEST(JobAction, RefusedPathsAndNamesTouchNoFile) {
    TPropBase B;
    B.Job("Mail", "LP000100", "1M");
    const std::string Outside = B.Dir.Write("Other/LP000100.Con", "[WORK]\r\nSTATCODE=1M\r\n");
    const std::string Named = B.Dir.Write("Queue/Mail/notes.Con", "[WORK]\r\nSTATCODE=1M\r\n");
    const std::string Climbing = B.Dir.Path("Queue/Mail/../Mail/LP000100.Con");
    // The three paths fail in three different ways: outside the queue, a name that is not a job
    // name, and a ".." path that resolves to a real job. All three get the same refusal and fault,
    // and no file is touched.
    for (const std::string& Path : {Outside, Named, Climbing}) {
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdDelete);
        EXPECT_FALSE(Job) << Path;
        EXPECT_EQ(Job.Error().Text(), Path + " is not a job control file of this server.");
        EXPECT_EQ(Job.Fault(), TDescribeFault::Unreadable);
    }
    EXPECT_TRUE(B.Has("Other/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Mail/notes.Con"));
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));

    // A well-formed job name with no control file gets its own fault, NoControlData, rather than
    // Unreadable.
    auto Missing = TJdescProp::Describe(B.Context, B.Dir.Path("Queue/Mail/LP000999.Con"), JobCmdHold);
    EXPECT_FALSE(Missing);
    EXPECT_EQ(Missing.Error().Text(), "Job LP000999 no longer exists.");
    EXPECT_EQ(Missing.Fault(), TDescribeFault::NoControlData);
}

TEST(JobAction, StatusRefusesTheAction) {
    TPropBase B;
    // Describe succeeds for a "1C" job. The status refusal comes only from Execute, and its
    // message names the action and the reason tied to the status.
    auto Job = TJdescProp::Describe(B.Context, B.Job("Lpd", "LP000100", "1C"), JobCmdHold);
    ASSERT_TRUE(Job);
    EXPECT_FALSE(Job->Execute());
    EXPECT_EQ(Job->Message, "The Hold action is not allowed for this job. The job waits for its conversion.");
    EXPECT_TRUE(B.Has("Queue/Lpd/LP000100.Con"));
}

TEST(JobAction, DocumentInUseStopsTheAction) {
    TPropBase B;
    const std::string Path = B.Job("Mail", "LP000100", "1M");
    // Held keeps the PDF open exclusively until the test ends. That makes Execute stop before any
    // file of the job moves.
    const auto Held = KvExclusiveFile::TryOpen(B.Dir.Path("Queue/Mail/LP000100.pdf"));
    ASSERT_TRUE(Held);
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdHold, AnswerYes(Record));
    EXPECT_FALSE(Job->Execute());
    EXPECT_EQ(Job->Message, "The Hold action cannot be done now: a document of the job is in use.");
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.pdf"));
}

TEST(JobAction, SendWritesTheMailFields) {
    TPropBase B;
    // The job starts with leftovers of an earlier mail: a [SETS] section, [SENT] EXISTS and
    // ATTACHED01, and an [ERROR] section. The test expects a send to clear all of them.
    const std::string Path =
        B.Job("Final", "LP000100", "3N",
              "[SETS]\r\nJOB01=LP000099 a.pdf\r\n[SENT]\r\nEXISTS=1\r\nATTACHED01=a.pdf\r\n"
              "[ERROR]\r\nCODE=550\r\nTYPE=SMTP\r\nTXT01=refused\r\n");
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdSend, AnswerYes(Record));
    ASSERT_TRUE(Job);
    EXPECT_TRUE(Job->MailSent);
    // ErrorDescription is built from the [ERROR] keys as TYPE, then CODE in parentheses, then
    // TXT01.
    EXPECT_EQ(Job->ErrorDescription, "SMTP (550) refused");
    // Addresses are entered one per CRLF line. The test expects each line to be written as its own
    // numbered TOADDR key, TOADDR01 and TOADDR02.
    Job->EditToAddr = "x@example.com\r\ny@example.com";
    Job->EditFrom = "me@example.com";
    Job->EditSubject = "Again";
    Job->EditBody = "Line 1\r\nLine 2";
    ASSERT_TRUE(Job->Execute()) << Job->Message;
    const TPinFile Con = B.Con("Queue/Mail/LP000100.Con");
    EXPECT_EQ(Con.ReadString(SecWork, KeyStatCode, ""), "1N");
    EXPECT_EQ(Con.ReadString(SecSent, KeyAddrSubType, ""), "110");
    EXPECT_EQ(Con.ReadString(SecSent, "TOADDR01", ""), "x@example.com");
    EXPECT_EQ(Con.ReadString(SecSent, "TOADDR02", ""), "y@example.com");
    // The body is stored as text and read back with a trailing CRLF after its last line.
    EXPECT_EQ(Con.ReadText(SecSent, KeyMailBody, true), "Line 1\r\nLine 2\r\n");
    EXPECT_EQ(Con.ReadString(SecSent, KeyMailSubject, ""), "Again");
    EXPECT_EQ(Con.ReadString(SecSent, KeyFromAddress, ""), "me@example.com");
    // RESEND=1 follows from the earlier mail marked by EXISTS=1, which also made MailSent true.
    EXPECT_EQ(Con.ReadString(SecSent, KeyResend, ""), "1");
    EXPECT_EQ(Con.ReadString(SecSent, KeyMaxAttSize, ""), "0");
    EXPECT_FALSE(Con.ValueExists(SecSent, KeyExists));
    EXPECT_FALSE(Con.ValueExists(SecSent, "ATTACHED01"));
    EXPECT_FALSE(Con.SectionExists(SecSets));
    EXPECT_FALSE(Con.SectionExists(SecError));
}

TEST(JobAction, SendNeedsAddressesBeforeAnyFileMoves) {
    TPropBase B;
    struct Case {
        const char* To;
        const char* From;
        bool Allow;
        const char* Message;
    };
    // The rows show the order of checks. The host's refusal wins over a missing address, so the
    // host is asked before the addresses are checked. A From that is only spaces counts as
    // missing.
    const Case Cases[] = {
        {"", "me@example.com", true, "Enter at least one mail address."},
        {"x@example.com", "  ", true, "Enter a reply address."},
        // The host is still asked, and its refusal is the message.
        {"", "me@example.com", false, "The Send action cannot be done while the service is stopped."},
    };
    const std::string Path = B.Job("Final", "LP000100", "3M");
    for (const auto& C : Cases) {
        bool Asked = false;
        TJobActionHost Host;
        Host.AllowAction = [&](const TJdescProp&) {
            Asked = true;
            return C.Allow;
        };
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdSend, Host);
        ASSERT_TRUE(Job);
        Job->EditToAddr = C.To;
        Job->EditFrom = C.From;
        EXPECT_FALSE(Job->Execute());
        EXPECT_TRUE(Asked);
        EXPECT_EQ(Job->Message, C.Message);
        // Every row fails before the control file leaves Queue/Final, and the same path is reused
        // in the next row.
        EXPECT_TRUE(B.Has("Queue/Final/LP000100.Con"));
    }
}

TEST(JobAction, CancelDropsOutputsAndMarksTheJob) {
    TPropBase B;
    struct Case {
        const char* More;
        const char* Status;
    };
    // Without [SENT] RESEND=1 the cancelled job gets status 8M. With it, the job gets 3M.
    const Case Cases[] = {{"", "8M"}, {"[SENT]\r\nRESEND=1\r\n", "3M"}};
    for (const auto& C : Cases) {
        const std::string Path = B.Job("Mail", "LP000100", "1M", C.More);
        // The .lik stream and the LX companion control file are extra files that the cancel is
        // expected to delete. The .lpr is the one file expected to survive in Queue/Final.
        B.Dir.Write("Queue/Mail/LP000100.lik", "stream");
        B.Dir.Write("Queue/Mail/LX000100.Con", "[SENT]\r\n");
        std::string Record;
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdCancel, AnswerYes(Record));
        ASSERT_TRUE(Job->Execute()) << Job->Message;
        EXPECT_EQ(B.Con("Queue/Final/LP000100.Con").ReadString(SecWork, KeyStatCode, ""), C.Status);
        EXPECT_FALSE(B.Has("Queue/Final/LP000100.pdf"));
        EXPECT_FALSE(B.Has("Queue/Final/LP000100.lik"));
        EXPECT_FALSE(B.Has("Queue/Mail/LX000100.Con"));
        EXPECT_TRUE(B.Has("Queue/Final/LP000100.lpr"));
        // The Final control file is deleted so the next row's cancel does not meet the previous
        // row's job at the same name.
        KvDeleteFile(B.Dir.Path("Queue/Final/LP000100.Con"));
    }
}

// A mail counts as sent only when one went out: sending or resuming a job
// whose mail never went, then cancelling it, leaves it unmailed.
TEST(JobAction, CancelAfterASendCountsOnlyMailsThatWentOut) {
    struct Case {
        const char* Name;
        const char* Status;
        const char* More;
        int Sends;
        const char* Resend;
        const char* Cancelled;
    };
    const Case Cases[] = {
        {"held, resumed", "2M", "", 1, "0", "8M"},
        {"failed, sent twice", "0N", "", 2, "0", "8N"},
        {"mailed, sent again", "3M", "[SENT]\r\nEXISTS=1\r\n", 1, "1", "3M"},
        {"mailed, sent again twice", "3M", "[SENT]\r\nEXISTS=1\r\n", 2, "1", "3M"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPropBase B;
        std::string Path = B.Job("Hold", "LP000100", C.Status, C.More);
        for (int Send = 0; Send < C.Sends; ++Send) {
            std::string Record;
            // For a held job ("2..." status) the first action is a resume. Every other pass, and
            // every other job, uses a send.
            auto Job = TJdescProp::Describe(B.Context, Path,
                                            C.Status[0] == '2' && Send == 0 ? JobCmdResume : JobCmdSend,
                                            AnswerYes(Record));
            // Both addresses are filled in on every pass, because a send is refused without them.
            Job->EditToAddr = "x@example.com";
            Job->EditFrom = "me@example.com";
            ASSERT_TRUE(Job->Execute()) << Job->Message;
            // Each action may move the job, so the next description uses the path the last one
            // left.
            Path = Job->ConPath;
        }
        // The resend flag stays "0" unless the job began with [SENT] EXISTS=1. Sending a job whose
        // mail never went out does not turn the flag on.
        EXPECT_EQ(B.Con("Queue/Mail/LP000100.Con").ReadString(SecSent, KeyResend, ""), C.Resend);
        std::string Record;
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdCancel, AnswerYes(Record));
        // MailSent is expected to be true exactly for the rows whose cancel status starts with
        // '3', the ones that began with a mail that went out.
        EXPECT_EQ(Job->MailSent, C.Cancelled[0] == '3');
        ASSERT_TRUE(Job->Execute()) << Job->Message;
        EXPECT_EQ(B.Con("Queue/Final/LP000100.Con").ReadString(SecWork, KeyStatCode, ""), C.Cancelled);
        EXPECT_EQ(RecordLine(Record, JOBREC_STATCODE), C.Cancelled);
    }
}

// Every status the job actions write reads as a status of its own in the
// job list and the job dialog, never as the unknown one.
TEST(JobAction, StatusesTheActionsWriteHaveTheirOwnTexts) {
    TPropBase B;
    TResLoader Loader(KvStagedBase().Resources().TextsFile());
    // The tables are set up again, this time with the texts file loaded, so status texts come from
    // its resources and not from defaults.
    JdescInitTables(B.Context, Loader);
    const TJdescUnit& Unit = B.Context.JdescUnit();
    const std::string UnknownText = Unit.StatusText("??");
    ASSERT_EQ(UnknownText, "Unknown status");
    // Send and resume, hold, cancel (mailed or not), reprint.
    const char* const Written[] = {"1M", "1N", "2C", "2K", "2M", "2N", "3C", "3K",
                                   "3M", "3N", "8C", "8K", "8M", "8N", "1C"};
    for (const char* Code : Written)
        EXPECT_NE(Unit.StatusText(Code), UnknownText) << Code;
    const std::string Path = B.Job("Final", "LP000100", "3M");
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdFiles);
    const std::string UnknownExplanation = Job->StatusExplanation("??");
    for (const char* Code : Written)
        EXPECT_NE(Job->StatusExplanation(Code), UnknownExplanation) << Code;
}

TEST(JobAction, DeleteRemovesEveryFileOfTheJob) {
    TPropBase B;
    const std::string Path = B.Job("Final", "LP000100", "3M");
    B.Dir.Write("Queue/Final/LP000100.Log", "log");
    B.Dir.Write("Queue/Final/LX000100.Con", "[SENT]\r\n");
    // A second job in the same folder must survive, so the delete matches only the files of its
    // own job.
    B.Job("Final", "LP000101", "3M");
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdDelete, AnswerYes(Record));
    ASSERT_TRUE(Job->Execute()) << Job->Message;
    for (const char* Gone : {"LP000100.Con", "LP000100.lpr", "LP000100.pdf", "LP000100.Log", "LX000100.Con"})
        EXPECT_FALSE(B.Has(std::string("Queue/Final/") + Gone)) << Gone;
    EXPECT_TRUE(B.Has("Queue/Final/LP000101.Con"));
}

TEST(JobAction, ReprintMakesANewJobFromTheLpdLines) {
    TPropBase B;
    const std::string Path =
        B.Job("Final", "LP000101", "3M", "JOBID=0123456789abcdef0123456789abcdef\r\n[SENT]\r\nEXISTS=1\r\n");
    std::string Record;
    {
        // The new job name has spaces around it, and the files are created as LP000200, so the
        // test expects the name trimmed. The inner scope ends the description before the files are
        // checked.
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, AnswerYes(Record, " LP000200 "));
        ASSERT_TRUE(Job->Execute()) << Job->Message;
    }
    const std::string Text = KvReadAll(B.Dir.Path("Queue/Lpd/LP000200.Con"));
    // Only the text up to DATEL= is compared. It must equal the old job's [LPD] lines exactly,
    // while the values written from DATEL= onward are not checked.
    EXPECT_EQ(Text.substr(0, Text.find("DATEL=")),
              "[LPD]\r\nHOST=as400\r\nQUEUE=PRT1\r\nENDLPDSECTION=1\r\n");
    EXPECT_EQ(B.Con("Queue/Lpd/LP000200.Con").ReadString(SecWork, KeyStatCode, ""), "1C");
    // A job of its own: the marks of what it keeps name no other job's.
    const std::string Id = B.Con("Queue/Lpd/LP000200.Con").ReadString(SecWork, KeyJobId, "");
    // The new job gets its own 32-character JOBID, different from the one copied from the old job.
    EXPECT_EQ(Id.size(), 32u);
    EXPECT_NE(Id, "0123456789abcdef0123456789abcdef");
    // The new job must not carry [SENT] EXISTS, so it does not count as already mailed.
    EXPECT_FALSE(B.Con("Queue/Lpd/LP000200.Con").SectionExists(SecSent) &&
                 B.Con("Queue/Lpd/LP000200.Con").ValueExists(SecSent, KeyExists));
    EXPECT_EQ(KvReadAll(B.Dir.Path("Queue/Lpd/LP000200.lpr")), "spool data");
    // No .Tmp file is left in Queue/Lpd after the reprint.
    EXPECT_FALSE(B.Has("Queue/Lpd/LP000200.Tmp"));
    // The reprinted job stays as it was.
    EXPECT_EQ(B.Con("Queue/Final/LP000101.Con").ReadString(SecWork, KeyStatCode, ""), "3M");
    // The record the host receives belongs to the reprinted job, which keeps its 3M status.
    EXPECT_EQ(RecordLine(Record, JOBREC_STATCODE), "3M");
}

// A host that answers later (a monitor waiting for its service): the
// reprint goes on with the name when it comes, and the outcome follows the
// host's taking of the record. An answer that comes after the description
// is gone, or after a run that did not wait for it, changes nothing.
TEST(JobAction, AnswersGivenLaterGoOnWithTheActionWhileItsDescriptionLasts) {
    TPropBase B;
    const std::string Path = B.Job("Final", "LP000101", "3M");
    // Name and Taken hold the answer callbacks the action hands to the host. The test calls them
    // later, in place of a host that answers at once.
    TJobActionHost::TNameAnswer Name;
    TJobActionHost::TDoneAnswer Taken;
    std::string Record;
    TJobActionHost Host = AnswerYes(Record);
    Host.NewJobNameLater = [&Name](const TJdescProp&, TJobActionHost::TNameAnswer Answer) { Name = Answer; };
    Host.CommandDoneLater = [&Record, &Taken](const TJdescProp&, const std::string& Rec,
                                              TJobActionHost::TDoneAnswer Answer) {
        Record = Rec;
        Taken = Answer;
    };
    {
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, Host);
        ASSERT_TRUE(Job);
        std::vector<bool> Outcomes;
        // With an outcome callback, Execute returns before the action ends. The test expects the
        // later name handler to be used even though AnswerYes also set an immediate one, because
        // no new job exists yet.
        Job->Execute([&Outcomes](bool Ok) { Outcomes.push_back(Ok); });
        ASSERT_TRUE(Name);
        EXPECT_FALSE(B.Has("Queue/Lpd/LP000200.Con"));
        // Calling Name goes on with the reprint. The new job's files appear and the record goes to
        // CommandDoneLater, but no outcome is reported yet.
        Name("LP000200");
        EXPECT_TRUE(B.Has("Queue/Lpd/LP000200.Con"));
        EXPECT_EQ(RecordLine(Record, JOBREC_STATCODE), "3M");
        ASSERT_TRUE(Taken);
        EXPECT_TRUE(Outcomes.empty()) << "the host has not taken the record yet";
        // Answering that the record was not taken ends the run. The outcome is reported exactly
        // once, as false, and the message says the host did not take the change.
        Taken(false);
        EXPECT_EQ(Outcomes, std::vector<bool>{false});
        EXPECT_NE(Job->Message.find("did not take the change"), std::string::npos) << Job->Message;
    }
    EXPECT_FALSE(B.Has("Temp/Lock/LP000101.lck"));

    // The description ends before the name came.
    Name = {};
    {
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, Host);
        ASSERT_TRUE(Job);
        // The outcome callback must never run here, because the description is destroyed before
        // the name comes.
        Job->Execute([](bool) { ADD_FAILURE() << "no outcome after the end"; });
        ASSERT_TRUE(Name);
    }
    // An answer given after the description is gone creates no job.
    Name("LP000300");
    EXPECT_FALSE(B.Has("Queue/Lpd/LP000300.Con"));

    // A run that does not wait counts the late answer as none.
    Name = {};
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, Host);
    ASSERT_TRUE(Job);
    // Execute without a callback returns false at once and still asks for the name. Answering
    // afterwards creates nothing.
    EXPECT_FALSE(Job->Execute());
    ASSERT_TRUE(Name);
    Name("LP000400");
    EXPECT_FALSE(B.Has("Queue/Lpd/LP000400.Con"));
}

TEST(JobAction, ReprintRefusals) {
    TPropBase B;
    const std::string Path = B.Job("Final", "LP000101", "3M");
    struct Case {
        const char* NewJob;
        bool RemoveSpool;
        const char* Message;
    };
    // "../x" and "LP00020", which has one digit fewer than the job names used elsewhere, are both
    // treated as no name given. In the third row only a prefix is compared, because the message
    // continues past "spool data ".
    const Case Cases[] = {
        {"../x", false, "Job LP000101 cannot be reprinted: no new job name was given."},
        {"LP00020", false, "Job LP000101 cannot be reprinted: no new job name was given."},
        {"LP000200", true, "The job cannot be reprinted: its spool data "},
    };
    for (const auto& C : Cases) {
        // The spool file is deleted only in the last row, so the earlier rows still have their
        // spool data.
        if (C.RemoveSpool)
            KvDeleteFile(B.Dir.Path("Queue/Final/LP000101.lpr"));
        std::string Record;
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, AnswerYes(Record, C.NewJob));
        EXPECT_FALSE(Job->Execute());
        EXPECT_EQ(Job->Message.substr(0, std::string_view(C.Message).size()), C.Message);
    }
    // None of the refusals leaves any file in Queue/Lpd.
    EXPECT_TRUE(std::filesystem::is_empty(B.Dir.Path("Queue/Lpd")));
}

TEST(JobAction, ReprintWithoutItsSpoolDataCopyLeavesNoJob) {
    TPropBase B;
    const std::string Path = B.Job("Final", "LP000101", "3M");
    // A folder where the copy must go makes the copy fail.
    std::filesystem::create_directories(B.Dir.Path("Queue/Lpd/LP000300.lpr"));
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdReprint, AnswerYes(Record, "LP000300"));
    EXPECT_FALSE(Job->Execute());
    // Only the start of the message is compared, up to the opening parenthesis of the system error
    // code.
    EXPECT_EQ(Job->Message.substr(0, 37), "The action failed with system error (") << Job->Message;
    // Neither a control file nor a .Tmp file is left for the new job.
    EXPECT_FALSE(B.Has("Queue/Lpd/LP000300.Con"));
    EXPECT_FALSE(B.Has("Queue/Lpd/LP000300.Tmp"));
    // The host got no record, so nothing was reported for the failed reprint.
    EXPECT_TRUE(Record.empty());
}

// Settings that cannot be used give no file extensions to move by: every
// action is refused with the reason, and each file stays where it was.
TEST(JobAction, SettingsThatCannotBeUsedRefuseEveryAction) {
    struct Case {
        const char* Name;
        const char* Settings;
        const char* Why;
    };
    // Settings can be unusable in two ways: one of their values is refused, or no settings
    // descriptor is set at all. Each row's Why text must appear inside the action's message.
    const Case Cases[] = {
        {"refused value", "[LPD]\r\nPORT=0\r\n", "[LPD] PORT=0 is not a whole number from 1 to 65535."},
        {"no settings", nullptr, "No settings file was read."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A fresh TPropBase for each command means each command starts with untouched files in
        // Queue/Mail.
        for (const int Command : {JobCmdHold, JobCmdCancel, JobCmdDelete, JobCmdSend}) {
            TPropBase B;
            if (C.Settings)
                B.Use(C.Settings);
            else
                B.Context.FSetCurrentIniDesc(nullptr);
            const std::string Path =
                B.Job("Mail", "LP000100", "1M", "[SENT]\r\nTOADDR01=ops@example.com\r\n");
            std::string Record;
            auto Job = TJdescProp::Describe(B.Context, Path, Command, AnswerYes(Record));
            ASSERT_TRUE(Job) << Job.Error().Text();
            EXPECT_FALSE(Job->Execute());
            // The message must contain a shared refusal text and, elsewhere in it, the reason the
            // settings cannot be used.
            EXPECT_NE(Job->Message.find("action cannot be done: the settings cannot be used. "),
                      std::string::npos)
                << Job->Message;
            EXPECT_NE(Job->Message.find(C.Why), std::string::npos) << Job->Message;
            EXPECT_TRUE(Record.empty());
            for (const char* Ext : {".Con", ".lpr", ".pdf"})
                EXPECT_TRUE(B.Has(std::string("Queue/Mail/LP000100") + Ext)) << Ext;
            // Neither of the destination folders of hold and cancel gets a file.
            EXPECT_TRUE(KvListFolderFiles(B.Dir.Path("Queue/Hold")).empty());
            EXPECT_TRUE(KvListFolderFiles(B.Dir.Path("Queue/Final")).empty());
        }
    }
}

// A move that would not take the control file along is an error, and
// nothing moves: no bare control file appears in the new folder.
TEST(JobAction, MoveWithoutTheControlFileFailsAndMovesNothing) {
    TPropBase B;
    const std::string Path = B.Job("Mail", "LP000100", "1M");
    // Default TJdescSettings replace the fixture's settings. Under these, the hold move, as the
    // test expects it, cannot include the control file.
    JdescApplySettings(B.Context, TJdescSettings{});
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdHold, AnswerYes(Record));
    ASSERT_TRUE(Job) << Job.Error().Text();
    EXPECT_FALSE(Job->Execute());
    // The move fails with system error 2. ConPath and the stored status stay as they were, and no
    // record reaches the host.
    EXPECT_NE(Job->Message.find("system error (2)"), std::string::npos) << Job->Message;
    EXPECT_TRUE(Record.empty());
    EXPECT_EQ(Job->ConPath, Path);
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.Con"));
    EXPECT_TRUE(B.Has("Queue/Mail/LP000100.pdf"));
    EXPECT_TRUE(KvListFolderFiles(B.Dir.Path("Queue/Hold")).empty());
    EXPECT_EQ(B.Con("Queue/Mail/LP000100.Con").ReadString(SecWork, KeyStatCode, ""), "1M");
}

// A kept job is mailed with its documents, as a mail job is, where it was
// kept staying in [STORE]; a mail nobody gave texts says what was stored.
TEST(JobAction, SendOfAKeptJobMailsItsDocuments) {
    struct Case {
        const char* Name;
        const char* Subject;
        const char* Body;
        const char* WantSubject;
        const char* WantBody;
    };
    const Case Cases[] = {
        {"no texts", "", "", "Stored: Report.pdf",
         "Job LP000100 (QSYSPRT from alice) was stored as Report.pdf.\r\nThe stored files are attached.\r\n"},
        {"texts given", "Your report", "Attached.", "Your report", "Attached.\r\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPropBase B;
        B.Dir.Write("Queue/Final/LP000100.pdf", "%PDF-1.4");
        const std::string Path =
            B.Dir.Write("Queue/Final/LP000100.Con",
                        "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nUSER=alice\r\nENDLPDSECTION=1\r\n[WORK]"
                        "\r\nSTATCODE=3K\r\n"
                        "[PAGE]\r\nCREATPDF=1\r\n[STORE]\r\nMAIN=" +
                            B.Dir.Path("Keep/Reports") +
                            "\r\nTYPE=100\r\nSAVED01=Report.pdf\r\nEXISTS=1\r\n[SENT]\r\nADDRESSTYPE=100\r\n"
                            "FROMADDRESS=korvel@example.com\r\n");
        std::string Record;
        auto Job = TJdescProp::Describe(B.Context, Path, JobCmdSend, AnswerYes(Record));
        ASSERT_TRUE(Job);
        // No reply address is edited in, and the send still succeeds. The control file carries
        // FROMADDRESS in [SENT].
        Job->EditToAddr = "bob@example.com";
        Job->EditSubject = C.Subject;
        Job->EditBody = C.Body;
        ASSERT_TRUE(Job->Execute()) << Job->Message;
        const TPinFile Con = B.Con("Queue/Mail/LP000100.Con");
        // The PDF travels with the job into Queue/Mail, and ADDRESSTYPE 100 is rewritten as 110.
        EXPECT_TRUE(B.Has("Queue/Mail/LP000100.pdf"));
        EXPECT_EQ(Con.ReadString(SecWork, KeyStatCode, ""), "1M");
        EXPECT_EQ(Con.ReadString(SecSent, KeyAddressType, ""), "110");
        EXPECT_EQ(Con.ReadString(SecStore, KeyType, ""), "100");
        EXPECT_EQ(Con.ReadString(SecStore, "SAVED01", ""), "Report.pdf");
        EXPECT_EQ(Con.ReadString(SecSent, KeyMailSubject, ""), C.WantSubject);
        EXPECT_EQ(Con.ReadText(SecSent, KeyMailBody, true), C.WantBody);
    }
}

// A kept job whose documents went when it was kept ([GENERAL] KEEPATT=0)
// has nothing to attach: its send is refused before any file moves.
TEST(JobAction, SendOfAKeptJobWithoutItsDocumentsIsRefused) {
    TPropBase B;
    const std::string Path = B.Job("Final", "LP000100", "3K",
                                   "[PAGE]\r\nCREATPDF=1\r\n[SENT]\r\nFROMADDRESS=korvel@example.com\r\n");
    // With the PDF gone, the kept job has no document left to attach.
    KvDeleteFile(B.Dir.Path("Queue/Final/LP000100.pdf"));
    const std::string Before = KvReadAll(Path);
    std::string Record;
    auto Job = TJdescProp::Describe(B.Context, Path, JobCmdSend, AnswerYes(Record));
    ASSERT_TRUE(Job);
    Job->EditToAddr = "bob@example.com";
    EXPECT_FALSE(Job->Execute());
    EXPECT_EQ(Job->Message, "The Send action cannot be done: job LP000100 has no documents left to attach.");
    // The refusal leaves the control file identical byte for byte and reports no record.
    EXPECT_EQ(KvReadAll(Path), Before);
    EXPECT_TRUE(Record.empty());
}
