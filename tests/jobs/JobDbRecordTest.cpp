/*
 * Tests the job database record that TJdescBase builds: eighteen lines, each ending in CR LF,
 * indexed by the JOBREC_ constants, with text cleaned for display and numbers zero-padded as sort
 * keys. TBase makes a temporary base folder and loads the texts from settings/res/Gui.txt through
 * JdescInitTables; the status line of a record is looked up in those tables. Later tests store the
 * record in the jobs database the context opens, read it back with TJobsDb::ReadAll and with
 * gdbmtool, and run the program's command-line tool through KvRunTool to print a control file's
 * record and description.
 */
#include "jobs/JdescBase.h"

#include <gtest/gtest.h>

#include "jobs/EngineContext.h"
#include "jobs/JobsDb.h"
#include "platform/KvFile.h"
#include "settings/ResLoader.h"
#include "tests/support/TestSupport.h"

namespace {

struct TBase {
    KvTempDir Dir;
    TEngineContext Context{Dir.Root()};
    TBase() {
        TResLoader Loader(KvSourceFolder() + "/settings/res/Gui.txt");
        // The status texts such as Waiting for keep come from these tables, so they must be set up
        // before any record is built.
        JdescInitTables(Context, [&Loader](int Id) { return Loader.GetText(Id); });
    }
};

// Splits a record at each CR LF. A last piece with no CR LF after it is not returned as a line and
// fails the check below: "a\r\nb" gives ["a"], with Start 3 against a size of 4.
std::vector<std::string> RecordLines(const std::string& Record) {
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t End; (End = Record.find("\r\n", Start)) != std::string::npos; Start = End + 2)
        Lines.push_back(Record.substr(Start, End - Start));
    EXPECT_EQ(Start, Record.size()) << "the last line ends in CR LF";
    return Lines;
}

} // namespace

TEST(JobDbRecord, LineFormatters) {
    // Width 7 pads 12 with five zeros in front; such keys sort as text in number order.
    EXPECT_EQ(TJdescBase::ZeroPadNumber(12, 7), "0000012");
    // A negative number keeps its minus sign just before its digits, with the zeros in front of
    // it.
    EXPECT_EQ(TJdescBase::ZeroPadNumber(-5, 7), "00000-5");
    EXPECT_EQ(TJdescBase::ZeroPadNumber(0, 7), "0000000");
    // Empty text becomes one blank, so no line of the record is empty.
    EXPECT_EQ(TJdescBase::CleanDisplayText(""), " ");
    // A tab turns into a blank, and a trailing blank is kept.
    EXPECT_EQ(TJdescBase::CleanDisplayText("a\tb "), "a b ");
    EXPECT_EQ(TJdescBase::CleanDestText(""), " ");

    // 100 addresses of 30 characters: cut after the address that passes 2048.
    std::string Long;
    for (int I = 0; I < 100; ++I)
        Long += "user" + std::to_string(1000 + I) + "@example-company.com;";
    const std::string Cut = TJdescBase::CleanDestText(Long);
    // Each is 29 bytes, so Kept = (2048 / 29 + 1) * 29 = 71 * 29 = 2059: the 71st address is the
    // first to end past 2048 and is kept whole before the three dots.
    const size_t Each = std::string("user1000@example-company.com;").size();
    const size_t Kept = (2048 / Each + 1) * Each;
    EXPECT_EQ(Cut, Long.substr(0, Kept) + "...");
    // Short text is returned unchanged, with no dots added.
    EXPECT_EQ(TJdescBase::CleanDestText("a;b"), "a;b");

    // One address of 20,000 bytes that no ";" ends is cut at 2048 + 256,
    // the longest mail path, between two characters.
    const std::string Huge = "a@" + std::string(19998, 'x');
    // 2048 + 256 = 2304 bytes are kept before the dots.
    EXPECT_EQ(TJdescBase::CleanDestText(Huge), Huge.substr(0, 2304) + "...");
    std::string Wide = "a@x";
    while (Wide.size() < 3000)
        Wide += "\xC3\xA4"; // UTF-8 ä from byte 3 on: byte 2304 is the second of one
    // 2304 bytes would end on the lead byte at index 2303, so the cut steps back to 2303 bytes and
    // drops that character whole.
    EXPECT_EQ(TJdescBase::CleanDestText(Wide), Wide.substr(0, 2303) + "...");
    // Exactly 2304 bytes is not over the limit: no cut and no dots.
    EXPECT_EQ(TJdescBase::CleanDestText(std::string(2304, 'x')), std::string(2304, 'x'));
}

TEST(JobDbRecord, EighteenLines) {
    TBase B;
    const std::string Con = B.Dir.Write("Queue/Work/LP000123.Con", "[WORK]\r\nSTATCODE=1K\r\n");
    // The control file exists here, so the file age line carries a real age.
    TJdescBase Job(B.Context, Con);
    Job.SpoolFile = "INVOICE";
    Job.DateShort = "03/Mar/2026 09:05:07";
    Job.DateNum = "20260303090507";
    Job.PageCount = 12;
    Job.FormType = "*STD";
    Job.User = "BOB";
    // The tab here shows up as a blank in the USERDATA line.
    Job.UserData = "Tab\there";
    Job.HostJobName = "INVOICES";
    // A burst part shows its page range as 5-9 and uses its first page, 5, as BURSTKEY.
    Job.IsBurstPart = true;
    Job.BegPage = 5;
    Job.EndPage = 9;
    // 1K maps to Waiting for keep in the loaded texts.
    Job.StatCode = "1K";
    Job.Queue = "PRT01";
    Job.AddressType = 110;
    Job.DestSummary = "ann@example.com;ben@example.com";
    const std::string Record = Job.BuildDbRecord();
    EXPECT_EQ(Job.DbRecord, Record);
    const auto L = RecordLines(Record);
    ASSERT_EQ(L.size(), 18u);
    EXPECT_EQ(L[JOBREC_FILE], "INVOICE");
    EXPECT_EQ(L[JOBREC_DATE], "03/Mar/2026 09:05:07");
    EXPECT_EQ(L[JOBREC_PAGES], "12");
    EXPECT_EQ(L[JOBREC_FORMTYPE], "*STD");
    EXPECT_EQ(L[JOBREC_USER], "BOB");
    EXPECT_EQ(L[JOBREC_USERDATA], "Tab here");
    EXPECT_EQ(L[JOBREC_JOBNAME], "INVOICES");
    EXPECT_EQ(L[JOBREC_BURST], "5-9");
    EXPECT_EQ(L[JOBREC_STATUSTEXT], "Waiting for keep");
    EXPECT_EQ(L[JOBREC_DEST], "ann@example.com;ben@example.com");
    EXPECT_EQ(L[JOBREC_DATEN], "20260303090507");
    EXPECT_EQ(L[JOBREC_PAGESKEY], "0000012");
    EXPECT_EQ(L[JOBREC_BURSTKEY], "0000005");
    EXPECT_EQ(L[JOBREC_STATCODE], "1K");
    // CONPATH is the control file's path below the base folder, with a leading slash.
    EXPECT_EQ(L[JOBREC_CONPATH], "/Queue/Work/LP000123.Con");
    // The key is the control file's name without its extension.
    EXPECT_EQ(L[JOBREC_JOBNAME_KEY], "LP000123");
    EXPECT_EQ(L[JOBREC_FILEAGE], std::to_string(KvFileAge(Con)));
    // -1 is what the plain case below gets for a control file that was never written.
    EXPECT_NE(L[JOBREC_FILEAGE], "-1");
    EXPECT_EQ(L[JOBREC_QUEUE], "PRT01");
}

TEST(JobDbRecord, MarkersAndDestinations) {
    // Each case changes one description and gives the BURST and DEST lines it expects; a null
    // Status, ConPath or FileAge leaves that line unchecked.
    struct Case {
        const char* Name;
        void (*Set)(TJdescBase&);
        const char *Burst, *Dest, *Status, *ConPath, *FileAge;
    };
    const Case Cases[] = {
        {"plain", [](TJdescBase&) {}, " ", " ", "Waiting for conversion", "/Queue/Lpd/LP000007.Con", "-1"},
        {"clone", [](TJdescBase& J) { J.IsDuplicate = true; }, "*CLONED", " ", "Waiting for conversion",
         nullptr, nullptr},
        {"clone of a burst job",
         [](TJdescBase& J) {
             // A clone alone shows *CLONED, but a clone of a burst job shows only *, as a macro
             // job does.
             J.IsDuplicate = true;
             J.WasBurst = true;
         },
         "*", " ", nullptr, nullptr, nullptr},
        {"macro job", [](TJdescBase& J) { J.MacroNumber = 3; }, "*", " ", nullptr, nullptr, nullptr},
        {"printed", [](TJdescBase& J) { J.PrintCopies = 1; }, " ", "*PRINT*", nullptr, nullptr, nullptr},
        {"print failed",
         [](TJdescBase& J) {
             // Copies to print show *PRINT* as the destination, but only while PrintError is
             // empty.
             J.PrintCopies = 1;
             J.PrintError = "Out of paper";
         },
         " ", " ", nullptr, nullptr, nullptr},
        {"archive beats print",
         [](TJdescBase& J) {
             J.PrintCopies = 1;
             // With AddrSubType 100 the destination summary is shown instead of the print marker.
             J.AddrSubType = 100;
             J.DestSummary = "*KEEP*Invoices";
         },
         " ", "*KEEP*Invoices", nullptr, nullptr, nullptr},
        {"unknown status", [](TJdescBase& J) { J.StatCode = "9Z"; }, " ", " ", "Unknown status", nullptr,
         nullptr},
        {"status without regard to case", [](TJdescBase& J) { J.StatCode = "3m"; }, " ", " ", "Mailed",
         nullptr, nullptr},
        {"temporary control file",
         [](TJdescBase& J) { J.ConPath = J.ConPath.substr(0, J.ConPath.size() - 4) + ".Tmp"; }, " ", " ",
         nullptr, "/Queue/Lpd/LP000007.Con", nullptr},
    };
    // Each case gets a fresh base and description so that nothing carries over; StatCode is set to
    // 1C before C.Set so a case can replace it.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBase B;
        // The control file is never written here, which is why the plain case expects a file age
        // of -1.
        TJdescBase Job(B.Context, B.Dir.Path("Queue/Lpd/LP000007.Con"));
        Job.StatCode = "1C";
        C.Set(Job);
        const auto L = RecordLines(Job.BuildDbRecord());
        ASSERT_EQ(L.size(), 18u);
        EXPECT_EQ(L[JOBREC_BURST], C.Burst);
        EXPECT_EQ(L[JOBREC_DEST], C.Dest);
        if (C.Status) {
            EXPECT_EQ(L[JOBREC_STATUSTEXT], C.Status);
        }
        if (C.ConPath) {
            EXPECT_EQ(L[JOBREC_CONPATH], C.ConPath);
        }
        if (C.FileAge) {
            EXPECT_EQ(L[JOBREC_FILEAGE], C.FileAge);
        }
    }
}

TEST(JobDbRecord, StoredInTheJobDatabase) {
    TBase B;
    B.Context.OpenJobsDb();
    const std::string Con = B.Dir.Write("Queue/Work/LP000123.Con", "[WORK]\r\nSTATCODE=1K\r\n");
    TJdescBase Job(B.Context, Con);
    // ReadSummary fills the fields from the control file before the first store.
    ASSERT_TRUE(Job.ReadSummary());
    ASSERT_TRUE(Job.StoreDbRecord());
    Job.StatCode = "3K";
    // Storing again under the same key replaces the record, so one entry remains, with the new
    // status.
    ASSERT_TRUE(Job.StoreDbRecord()); // replaces

    // A reader beside the open writer, as a host reads beside its engine.
    const auto All = TJobsDb::ReadAll(B.Context.Base().JobsDbFile(), B.Context.Base().JobsDbLockFile());
    ASSERT_EQ(All.size(), 1u);
    EXPECT_EQ(All[0].first, "LP000123");
    EXPECT_EQ(All[0].second, Job.DbRecord);
    EXPECT_EQ(RecordLines(All[0].second)[JOBREC_STATCODE], "3K");

    // The file is a real gdbm database that gdbm's own tool reads.
    const auto Run = KvRun("gdbmtool", {"-r", "-l", "-q", B.Context.Base().JobsDbFile(), "count"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find('1'), std::string::npos) << Run.Out;

    // korvel-tool lists the keys and prints a record byte for byte.
    const auto Keys = KvRunTool({"jobsdb", "--base", B.Dir.Root()});
    // The tool lists each key on its own line, prints one record byte for byte, and exits with 1
    // for a key that is not stored.
    EXPECT_EQ(Keys.Out, "LP000123\n");
    const auto One = KvRunTool({"jobsdb", "--base", B.Dir.Root(), "LP000123"});
    EXPECT_EQ(One.Out, Job.DbRecord);
    const auto None = KvRunTool({"jobsdb", "--base", B.Dir.Root(), "LP000999"});
    EXPECT_EQ(None.Status, 1);
}

TEST(JobDbRecord, NoDatabaseNoStore) {
    TBase B;
    TJdescBase Job(B.Context, B.Dir.Path("Queue/Lpd/LP000001.Con"));
    // No jobs database was opened, so the store fails, but the record has still been built in
    // DbRecord.
    EXPECT_FALSE(Job.StoreDbRecord());
    EXPECT_FALSE(Job.DbRecord.empty());
}

TEST(JobDbRecord, KorvelToolPrintsTheRecord) {
    KvTempDir Dir;
    // The fixture control file comes from the source tree and is copied into a temporary base, so
    // the file age is that of the copy.
    const std::string Fixture = KvReadAll(KvSourceFolder() + "/tests/jobs/data/base/Queue/Work/LP000123.Con");
    ASSERT_FALSE(Fixture.empty());
    const std::string Con = Dir.Write("Queue/Work/LP000123.Con", Fixture);
    const auto Run = KvRunTool({"dbrec", Con});
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    const auto L = RecordLines(Run.Out);
    ASSERT_EQ(L.size(), 18u);
    EXPECT_EQ(L[JOBREC_JOBNAME_KEY], "LP000123");
    EXPECT_EQ(L[JOBREC_STATCODE], "1K");
    EXPECT_EQ(L[JOBREC_STATUSTEXT], "Waiting for keep");
    EXPECT_EQ(L[JOBREC_CONPATH], "/Queue/Work/LP000123.Con");
    EXPECT_EQ(L[JOBREC_FILE], "INVOICE");      // [OS400] FILENAME over [LPD] FILE
    EXPECT_EQ(L[JOBREC_USER], "BOB");          // [OS400] JOBUSER over [LPD] USER
    EXPECT_EQ(L[JOBREC_USERDATA], "Tab here"); // the tab shown as a blank
    EXPECT_EQ(L[JOBREC_BURST], "5-9");
    EXPECT_EQ(L[JOBREC_PAGESKEY], "0000012");
    EXPECT_EQ(L[JOBREC_BURSTKEY], "0000005");
    EXPECT_EQ(L[JOBREC_DEST], "ann@example.com;ben@example.com");
    EXPECT_EQ(L[JOBREC_FILEAGE], std::to_string(KvFileAge(Con)));

    // An explicit base folder shifts the path below it.
    const auto Based = KvRunTool({"dbrec", Con, "--base", Dir.Path("Queue")});
    ASSERT_EQ(Based.Status, 0);
    EXPECT_EQ(RecordLines(Based.Out)[JOBREC_CONPATH], "/Work/LP000123.Con");

    // A control file that does not exist makes the tool exit with 1.
    const auto Missing = KvRunTool({"dbrec", Dir.Path("LP9.Con")});
    EXPECT_EQ(Missing.Status, 1);
}

TEST(JobDbRecord, KorvelToolPrintsTheDescription) {
    KvTempDir Dir;
    const std::string Source = KvSourceFolder() + "/tests/jobs/data/";
    const std::string Con =
        Dir.Write("Queue/Work/LP000123.Con", KvReadAll(Source + "base/Queue/Work/LP000123.Con"));
    const auto Run = KvRunTool({"con", Con});
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    std::string Want = KvReadAll(Source + "LP000123.con.txt");
    const std::string Marker = "ConPath=<path>";
    // The expected text has a placeholder where the path goes, because the temporary folder
    // differs from run to run; the real path is put in its place before comparing.
    Want.replace(Want.find(Marker), Marker.size(), "ConPath=" + Con);
    EXPECT_EQ(Run.Out, Want);
}

// A failed job's error is shown as its control file has it: the fields and
// the [ERROR] section as written.
TEST(JobDbRecord, KorvelToolShowsAFailedJobsError) {
    KvTempDir Dir;
    const std::string Con = Dir.Write("Queue/Final/LP000124.Con",
                                      "[LPD]\r\nQUEUE=SIGNED\r\nENDLPDSECTION=1\r\n[WORK]\r\nSTATCODE=0C\r\n"
                                      "[ERROR]\r\nTYPE=CVT\r\nCODE=702\r\n"
                                      "TXT01=Cannot sign the PDF - Certificate store 3 is empty\r\n"
                                      "TXT02=second line\r\n");
    const auto Run = KvRunTool({"con", Con});
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    // The tool shows ErrorCode and ErrorText taken from the [ERROR] section, and then the section
    // itself as written, one key per line.
    EXPECT_NE(Run.Out.find("\nErrorCode=702\n"), std::string::npos) << Run.Out;
    EXPECT_NE(Run.Out.find("\nErrorText=Cannot sign the PDF - Certificate store 3 is empty"),
              std::string::npos)
        << Run.Out;
    EXPECT_NE(
        Run.Out.find("\n[ERROR]\nTYPE=CVT\nCODE=702\nTXT01=Cannot sign the PDF - Certificate store 3 is "
                     "empty\nTXT02=second line\n"),
        std::string::npos)
        << Run.Out;
}
