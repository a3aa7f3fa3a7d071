// The job list's rows: filled from the service's messages or the job
// database, filtered, sorted, counted and kept current job by job.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <QAbstractItemModelTester>
#include <QColor>

#include "components/SpoolGridRows.h"
#include "jobs/EngineContext.h"
#include "jobs/JobsDb.h"
#include "tests/components/JobRecords.h"
#include "tests/support/TestSupport.h"

namespace {

const std::vector<std::string> AllFolders = {"/Queue/Final", "/Queue/Hold", "/Queue/Lpd", "/Queue/Mail",
                                             "/Queue/Work"};

// The service's messages of one list, the end mark included where given
// (without it, the connection broke).
using TScriptedPipe = std::vector<std::string>;

const std::string End(1, '\0');

struct TModel {
    explicit TModel(std::vector<std::string> Folders = AllFolders) : Rows("/base", true), Tester(&Rows) {
        Rows.FSetFolders(Folders);
    }
    void Fill(std::deque<std::string> Messages, int Sort = JOBREC_DATEN, bool Ascending = true,
              bool Only = false) {
        const TScriptedPipe Pipe(Messages.begin(), Messages.end());
        Rows.PopulateGrid(&Pipe, Sort, Ascending, Only);
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> Out;
        for (int I = 0; I < Rows.rowCount(); ++I)
            Out.emplace_back(Rows.Field(JOBREC_JOBNAME_KEY, I));
        return Out;
    }
    TSpoolGridRows Rows;
    QAbstractItemModelTester Tester;
};

TJobFixture Job(const std::string& Key) {
    TJobFixture J;
    J.Key = Key;
    return J;
}

std::string Rec(const std::string& Key, const std::string& User, const std::string& Pages,
                const std::string& Stat = "3C", const std::string& Folder = "/Queue/Final") {
    TJobFixture J = Job(Key);
    J.User = User;
    J.Pages = Pages;
    J.Stat = Stat;
    J.Folder = Folder;
    return JobRecord(J);
}

} // namespace

TEST(SpoolGridRows, AnEmptyListShowsNoJob) {
    TModel M;
    M.Fill({End});
    EXPECT_TRUE(M.Rows.Empty());
    EXPECT_EQ(M.Rows.rowCount(), 0);
    EXPECT_EQ(M.Rows.ShownCount(), 0);
    EXPECT_EQ(M.Rows.TotalCount(), 0);
    EXPECT_FALSE(M.Rows.Selection(0));
}

// Every record the service lists is a row, whatever byte its spooled
// file's name begins with (one a host wrote in its 8-bit text or in UTF-8,
// or none); the service's own messages begin with a control byte.
TEST(SpoolGridRows, RecordsAreTheListableMessagesUpToTheEndMark) {
    const auto Named = [](const std::string& Key, const std::string& File) {
        TJobFixture J = Job(Key);
        J.File = File;
        return JobRecord(J);
    };
    TModel M;
    M.Fill({Rec("LP000002", "BOB", "3"), std::string(1, '\x05'), // a signal: skipped
            std::string("\x00more", 5), // a longer message beginning with 0: skipped, no end
            std::string("\x1F"
                        "x\r\n"),                  // a control byte: skipped
            Named("LP000003", "\xC4nderung.txt"),  // Windows-1252
            Named("LP000004", "\xC3\x84rger.txt"), // UTF-8
            Named("LP000005", ""),                 // no name: begins with its CR
            "Q",                                   // a record of one line
            Rec("LP000001", "ALICE", "1"), End, Rec("LP000009", "LATE", "1")});
    EXPECT_EQ(M.Rows.TotalCount(), 6);
    // "Q" has no .Con path, so no folder: read and counted, not shown.
    EXPECT_EQ(M.Keys(),
              (std::vector<std::string>{"LP000001", "LP000002", "LP000003", "LP000004", "LP000005"}));
    EXPECT_EQ(M.Rows.ShownCount(), 5);
    // The names show as the hosts wrote them.
    EXPECT_EQ(M.Rows.data(M.Rows.index(2, 0)).toString(), QString::fromUtf8("\u00C4nderung.txt"));
    EXPECT_EQ(M.Rows.data(M.Rows.index(3, 0)).toString(), QString::fromUtf8("\u00C4rger.txt"));
}

TEST(SpoolGridRows, AListCutShortKeepsTheRowsReadSoFar) {
    TModel M;
    M.Fill({Rec("LP000001", "ALICE", "1"), Rec("LP000002", "BOB", "3")});
    EXPECT_EQ(M.Keys(), (std::vector<std::string>{"LP000001", "LP000002"}));
}

TEST(SpoolGridRows, ShortAndDamagedRecordsGiveEmptyFields) {
    const struct {
        const char* Name;
        std::string Record;
        int Line;
        std::string Value;
    } Cases[] = {
        {"one line without end", "QSYSPRT", 0, "QSYSPRT"},
        {"one line", "QSYSPRT\r\n", 0, "QSYSPRT"},
        {"two lines: the third is empty", "A\r\nB\r\n", 2, ""},
        {"two lines: the fourth is absent", "A\r\nB\r\n", 3, ""},
        {"CR without LF swallows a byte", "A\rXB\r\nC\r\n", 1, "B"},
        {"NUL inside a field", std::string("A\0B\r\n", 5), 0, std::string("A\0B", 3)},
        {"no job name", "A\r\n", JOBREC_JOBNAME_KEY, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TSpoolGridRowData Row(C.Record);
        EXPECT_EQ(Row.Field(C.Line), C.Value);
        EXPECT_EQ(Row.Field(18), "");
        EXPECT_EQ(Row.Field(-1), "");
    }
    EXPECT_EQ(TSpoolGridRowData(Rec("LP000123", "A", "1")).Seq, 123);
    EXPECT_EQ(TSpoolGridRowData(Rec("LPX", "A", "1")).Seq, 0);
}

TEST(SpoolGridRows, SortByColumnFlipsOnTheSameColumnAndKeepsTiesInTheirOrder) {
    TModel M;
    // Pages: 3, 1, 3, 2; a fill sorts by date (all equal): job-number order.
    M.Fill({Rec("LP000004", "D", "3"), Rec("LP000002", "B", "1"), Rec("LP000003", "C", "3"),
            Rec("LP000001", "A", "2"), End});
    EXPECT_EQ(M.Keys(), (std::vector<std::string>{"LP000001", "LP000002", "LP000003", "LP000004"}));
    const struct {
        int Column;
        bool Ascending;
        std::vector<std::string> Keys;
    } Clicks[] = {
        {2, true, {"LP000002", "LP000001", "LP000003", "LP000004"}},  // pages ascending, ties as they stood
        {2, false, {"LP000004", "LP000003", "LP000001", "LP000002"}}, // again: descending, ties reversed
        {4, true, {"LP000001", "LP000002", "LP000003", "LP000004"}},  // another column: ascending
    };
    for (const auto& C : Clicks) {
        SCOPED_TRACE(C.Column);
        EXPECT_TRUE(M.Rows.SortGridColumn(C.Column));
        EXPECT_EQ(M.Rows.SortAscending(), C.Ascending);
        EXPECT_EQ(M.Keys(), C.Keys);
    }
    EXPECT_EQ(M.Rows.SortKey(), JOBREC_USER);
    EXPECT_FALSE(M.Rows.SortGridColumn(10));
    EXPECT_EQ(SortKeyOfColumn(1), JOBREC_DATEN);
    EXPECT_EQ(SortKeyOfColumn(8), JOBREC_STATCODE);

    // A fill descending by date: equal dates in descending job-number order.
    M.Fill({Rec("LP000001", "A", "2"), Rec("LP000003", "C", "3"), Rec("LP000002", "B", "1"), End},
           JOBREC_DATEN, false);
    EXPECT_EQ(M.Keys(), (std::vector<std::string>{"LP000003", "LP000002", "LP000001"}));
}

TEST(SpoolGridRows, CountsAndTheChoiceOfFoldersAndFailedJobs) {
    // clang-format off
    const std::deque<std::string> List = {
        Rec("LP000001", "A", "1", "3C", "/Queue/Final"), Rec("LP000002", "A", "1", "0C", "\\Queue\\Final"),
        Rec("LP000003", "A", "1", "2M", "/Queue/Hold"),  Rec("LP000004", "A", "1", "1C", "/Queue/Lpd"),
        Rec("LP000005", "A", "1", "0", "/Queue/Final"),  Rec("LP000006", "A", "1", "0R", "/Queue/Final"),
        Rec("LP000007", "A", "1", "", "/queue/final"),   End};
    const struct {
        const char* Name;
        std::vector<std::string> Folders;
        bool Only;
        std::vector<std::string> Keys;
    } Cases[] = {
        {"completed", {"/Queue/Final"}, false, {"LP000001", "LP000002", "LP000005", "LP000006", "LP000007"}},
        {"held", {"/Queue/Hold"}, false, {"LP000003"}},
        {"active, given with backslashes", {"\\Queue\\Lpd", "\\Queue\\Mail", "\\Queue\\Work"}, false, {"LP000004"}},
        {"failed only: codes of one character pass", {"/Queue/Final"}, true,
         {"LP000002", "LP000005", "LP000006", "LP000007"}},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TModel M(C.Folders);
        M.Fill(List, JOBREC_DATEN, true, C.Only);
        EXPECT_EQ(M.Keys(), C.Keys);
        EXPECT_EQ(M.Rows.ShownCount(), static_cast<int>(C.Keys.size()));
        EXPECT_EQ(M.Rows.TotalCount(), 7);
        EXPECT_EQ(M.Rows.HeldCount(), 1);
        EXPECT_EQ(M.Rows.ErrorCount(), 2);
    }
}

TEST(SpoolGridRows, UpdatesReplaceOrAppendAndCount) {
    TModel M({"/Queue/Final", "/Queue/Lpd"});
    M.Fill({Rec("LP000001", "A", "1"), Rec("LP000002", "FIRST", "1"), Rec("LP000002", "SECOND", "1"), End});
    ASSERT_EQ(M.Rows.rowCount(), 3);

    // The later row of the same job takes the record.
    int Row = -1;
    EXPECT_FALSE(M.Rows.UpdateGridEntry(Rec("LP000002", "NEW", "1"), &Row));
    EXPECT_EQ(Row, 2);
    EXPECT_EQ(M.Rows.Field(JOBREC_USER, 1), "FIRST");
    EXPECT_EQ(M.Rows.Field(JOBREC_USER, 2), "NEW");

    // A job that moved out of the chosen folders is replaced in place.
    EXPECT_TRUE(M.Rows.UpdateGridEntry(Rec("LP000001", "A", "1", "2M", "/Queue/Hold"), &Row));
    EXPECT_EQ(Row, 0);
    EXPECT_EQ(M.Rows.Field(JOBREC_STATCODE, 0), "2M");
    EXPECT_EQ(M.Rows.HeldCount(), 1);

    // A new job outside the choice is not added; its counts still move.
    EXPECT_TRUE(M.Rows.UpdateGridEntry(Rec("LP000003", "A", "1", "0C", "/Queue/Hold"), &Row));
    EXPECT_EQ(Row, -1);
    EXPECT_EQ(M.Rows.rowCount(), 3);
    EXPECT_EQ(M.Rows.ErrorCount(), 1);
    EXPECT_EQ(M.Rows.HeldCount(), 2);

    // A new job inside it goes to the end; each new job adds to the total, once.
    const int Total = M.Rows.TotalCount();
    EXPECT_TRUE(M.Rows.UpdateGridEntry(Rec("LP000004", "A", "1", "1C", "/Queue/Lpd"), &Row));
    EXPECT_EQ(Row, 3);
    EXPECT_EQ(M.Rows.ShownCount(), 4);
    EXPECT_EQ(M.Rows.TotalCount(), Total + 1);
    EXPECT_FALSE(M.Rows.UpdateGridEntry(Rec("LP000004", "A", "1", "1C", "/Queue/Lpd"), &Row));
    EXPECT_EQ(M.Rows.TotalCount(), Total + 1) << "not again when it replaces a row";
    EXPECT_EQ(M.Rows.ShownCount(), 4);

    // A delete marks the later row; its status reads "Deleted" and "99", not red.
    EXPECT_EQ(M.Rows.DeleteGridEntry("LP000002"), 2);
    EXPECT_EQ(M.Rows.Field(JOBREC_STATUSTEXT, 2), "Deleted");
    EXPECT_EQ(M.Rows.Field(JOBREC_STATCODE, 2), "99");
    EXPECT_FALSE(M.Rows.data(M.Rows.index(2, ColStatus), Qt::ForegroundRole).isValid());
    EXPECT_EQ(M.Rows.Field(JOBREC_USER, 1), "FIRST");
    EXPECT_EQ(M.Rows.DeleteGridEntry("LP999999"), -1);
    EXPECT_EQ(M.Rows.DeleteGridEntry(""), -1);
}

// The status bar's counts after each job action are the counts a new fill
// of the same records gives: a resumed job is no longer held, a deleted
// failed job no longer an error.
TEST(SpoolGridRows, CountsFollowEachActionAsARefreshWouldCount) {
    struct TStep {
        const char* Name;
        const char* Key;
        const char* Stat;
        const char* Folder;
        bool Delete;
    };
    const TStep Steps[] = {
        {"hold a waiting mail", "LP000001", "2M", "/Queue/Hold", false},
        {"resume it", "LP000001", "1M", "/Queue/Mail", false},
        {"mail it", "LP000001", "3M", "/Queue/Final", false},
        {"send a failed job again", "LP000002", "1M", "/Queue/Mail", false},
        {"hold a second mail", "LP000003", "2M", "/Queue/Hold", false},
        {"cancel it", "LP000003", "8M", "/Queue/Final", false},
        {"delete a failed job", "LP000004", "", "", true},
        {"a new job fails", "LP000005", "0C", "/Queue/Final", false},
        {"delete the held one", "LP000006", "", "", true},
    };
    std::map<std::string, std::string> Db = {
        {"LP000001", Rec("LP000001", "A", "1", "1M", "/Queue/Mail")},
        {"LP000002", Rec("LP000002", "A", "1", "0M", "/Queue/Final")},
        {"LP000003", Rec("LP000003", "A", "1", "1M", "/Queue/Mail")},
        {"LP000004", Rec("LP000004", "A", "1", "0C", "/Queue/Final")},
        {"LP000006", Rec("LP000006", "A", "1", "2N", "/Queue/Hold")},
    };
    const auto List = [&Db] {
        std::deque<std::string> Out;
        for (const auto& [Key, Record] : Db)
            Out.push_back(Record);
        Out.push_back(End);
        return Out;
    };
    const std::vector<std::string> Folders = {"/Queue/Final", "/Queue/Hold", "/Queue/Mail"};
    TModel Live(Folders);
    Live.Fill(List());
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Name);
        if (S.Delete) {
            Db.erase(S.Key);
            Live.Rows.DeleteGridEntry(S.Key);
        } else {
            Db[S.Key] = Rec(S.Key, "A", "1", S.Stat, S.Folder);
            Live.Rows.UpdateGridEntry(Db[S.Key]);
        }
        TModel Refreshed(Folders);
        Refreshed.Fill(List());
        EXPECT_EQ(Live.Rows.HeldCount(), Refreshed.Rows.HeldCount());
        EXPECT_EQ(Live.Rows.ErrorCount(), Refreshed.Rows.ErrorCount());
        EXPECT_EQ(Live.Rows.TotalCount(), Refreshed.Rows.TotalCount());
        EXPECT_EQ(Live.Rows.ShownCount(), Refreshed.Rows.ShownCount());
    }
    EXPECT_EQ(Live.Rows.HeldCount(), 0);
    EXPECT_EQ(Live.Rows.ErrorCount(), 1);
}

TEST(SpoolGridRows, FailedStatusesAreRedAndSendingNeedsPagesAndNoBurst) {
    TModel M;
    TJobFixture Burst = Job("LP000002");
    Burst.Burst = "*";
    TJobFixture NoPage = Job("LP000003");
    NoPage.Pages = "0";
    M.Fill({Rec("LP000001", "A", "1", "0C"), JobRecord(Burst), JobRecord(NoPage), Rec("LP000004", "A", "5"),
            End});
    EXPECT_EQ(M.Rows.data(M.Rows.index(0, ColStatus), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(M.Rows.data(M.Rows.index(0, ColDest), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(M.Rows.data(M.Rows.index(3, ColStatus), Qt::ForegroundRole).isValid());
    const bool CanSend[] = {true, false, false, true};
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(M.Rows.Selection(I)->CanSend, CanSend[I]) << I;
    EXPECT_EQ(M.Rows.Selection(0)->ConPath, "/Queue/Final/LP000001.Con");
    EXPECT_EQ(M.Rows.Selection(0)->State, "0C");
    EXPECT_EQ(M.Rows.Selection(0)->Key, "LP000001");
}

TEST(SpoolGridRows, FiltersOfTheUserAndTheAdministrator) {
    const std::deque<std::string> List = {Rec("LP000001", "ALICE", "1"), Rec("LP000002", "BOB", "12"),
                                          Rec("LP000003", "BOB", "2", "0C"), Rec("LP000004", "CAROL", "30"),
                                          End};
    TWCSelect User, Admin;
    ASSERT_TRUE(User.Compile({"[99_USER]", "ACT=1", "[99_USER*0]", "O=1", "A=BOB"}));
    ASSERT_TRUE(Admin.Compile({"[99_PAGES]", "ACT=1", "TYP=2", "[99_PAGES*0]", "O=5", "A=12"}));

    TModel M;
    M.Rows.FSetWCFilterUser(&User);
    M.Fill(List);
    EXPECT_EQ(M.Keys(), (std::vector<std::string>{"LP000002", "LP000003"}));
    EXPECT_EQ(M.Rows.TotalCount(), 4);
    EXPECT_EQ(M.Rows.ErrorCount(), 1);

    // The administrator's filter comes first; what it keeps away counts nowhere.
    M.Rows.FSetWCFilterAdmn(&Admin);
    M.Rows.FSetWCFilterUser(nullptr);
    M.Fill(List);
    EXPECT_EQ(M.Keys(), (std::vector<std::string>{"LP000001", "LP000002", "LP000003"}));
    M.Rows.UpdateGridEntry(Rec("LP000005", "DAVE", "99", "0C"));
    EXPECT_EQ(M.Rows.ErrorCount(), 1);
    EXPECT_EQ(M.Rows.rowCount(), 3);

    // Without the administrator's filter switched on, it does not apply.
    TSpoolGridRows Free("/base", false);
    Free.FSetFolders(AllFolders);
    Free.FSetWCFilterAdmn(&Admin);
    const TScriptedPipe Pipe(List.begin(), List.end());
    Free.PopulateGrid(&Pipe, JOBREC_DATEN, true, false);
    EXPECT_EQ(Free.rowCount(), 4);
}

TEST(SpoolGridRows, WithoutAPipeTheJobDatabaseIsRead) {
    KvTempDir Dir;
    const TEngineContext Context(Dir.Root());
    Context.CreateFolders();
    TSpoolGridRows Rows(Dir.Root(), true);
    QAbstractItemModelTester Tester(&Rows);
    Rows.FSetFolders(AllFolders);
    Rows.PopulateGrid(nullptr, JOBREC_DATEN, true, false);
    EXPECT_TRUE(Rows.Empty()) << "no database: no job";
    {
        auto Db = TJobsDb::OpenWriter(Context.Base().JobsDbFile(), Context.Base().JobsDbLockFile());
        for (const char* Key : {"LP000003", "LP000001", "LP000002"})
            ASSERT_TRUE(Db->Store(Key, Rec(Key, "A", "1")));
    }
    Rows.PopulateGrid(nullptr, JOBREC_JOBNAME_KEY, false, false);
    ASSERT_EQ(Rows.rowCount(), 3);
    EXPECT_EQ(Rows.Field(JOBREC_JOBNAME_KEY, 0), "LP000003");
    EXPECT_EQ(Rows.Field(JOBREC_JOBNAME_KEY, 2), "LP000001");
    EXPECT_EQ(Rows.TotalCount(), 3);
}
