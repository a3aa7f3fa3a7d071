// The workbook layer on a real LibreOffice: templates made by LibreOffice
// from generated .xlsx files, read, changed and stored through
// Res/libKorvelCalc.so, and checked by reading them back and through
// soffice's own conversion to .xlsx.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calc/CalcPipe.h"
#include "calc/CalcStoreFiles.h"
#include "calc/KvCalc.h"
#include "calc/XlsSelectedSheet.h"
#include "tests/calc/CalcTestSupport.h"
#include "platform/KvBackgroundProcess.h"
#include "platform/KvPrivateFiles.h"
#include "tests/support/FailsWith.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Found by GoogleTest beside the type it prints.
void PrintTo(const KvCalcNote& N, std::ostream* Os) { *Os << N.Col << "," << N.Row << " " << N.Text; }

namespace {

// The report template: title, headings on row 4, the template row 5 (with a
// formula that follows its row), a total row 6 with a note, a name on the
// template row and a chart of it below.
const char* ReportJson = R"json({"sheets": [{"name": "Sheet1",
  "cells": {"A1": "Sales report", "E2": "=SUM(A50)+BA5",
            "A4": "Item", "B4": "Customer", "C4": "Amount", "D4": "Double",
            "A5": "item", "C5": 0, "D5": "=C5*2",
            "A6": "Total", "C6": "=SUM(C5:C5)"},
  "notes": {"F1": "-- WriteSheet()", "B6": "keep me"},
  "charts": [{"values": "Sheet1!$C$5:$C$5", "categories": "Sheet1!$A$5:$A$5", "from": "B8", "to": "H20"}]},
  {"name": "My Data", "cells": {"A1": 1}}],
 "names": {"Data": "Sheet1!$A$5:$D$5", "Other": "'My Data'!$A$1"}})json";

// Charts and pictures on several sheets.
const char* ChartsJson = R"json({"sheets": [{"name": "Sheet1",
  "cells": {"A1": "Month", "B1": "Sales", "A2": "Jan", "B2": 5, "A3": "Feb", "B3": 7},
  "charts": [{"values": "Sheet1!$B$2:$B$3", "categories": "Sheet1!$A$2:$A$3", "from": "D2", "to": "J12"}]},
  {"name": "Second", "cells": {"A1": 1, "A2": 2},
  "charts": [{"values": "Second!$A$1:$A$2", "from": "C2", "to": "H12"}],
  "pictures": [{"from": "J2", "to": "K4"}]},
  {"name": "Third", "cells": {"A1": "picture"}, "pictures": [{"from": "B2", "to": "C4"}]}]})json";

// Three sheets of a cell each: the .xls is small enough for its workbook
// stream to lie in the file's mini stream.
const char* SmallJson = R"json({"sheets": [{"name": "A", "cells": {"A1": 1}},
  {"name": "B", "cells": {"A1": 2}}, {"name": "C", "cells": {"A1": 3}}]})json";

KvCalcValue N(double V) { return KvCalcValue::OfNumber(V); }
KvCalcValue T(std::string S) { return KvCalcValue::OfText(std::move(S)); }

// A process of a group: its state letter and its "pid (command)".
struct TGroupProcess {
    char State;
    std::string Name;
};
std::ostream& operator<<(std::ostream& Out, const TGroupProcess& P) {
    return Out << P.Name << " " << P.State;
}

// The processes of group Group, from /proc.
std::vector<TGroupProcess> GroupProcesses(int Group) {
    std::vector<TGroupProcess> Out;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
        const std::string Name = Entry.path().filename();
        if (Name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream In(Entry.path() / "stat");
        std::string Stat;
        std::getline(In, Stat);
        // "pid (comm) state ppid pgrp ...": the command may hold blanks.
        const size_t Close = Stat.rfind(')');
        if (Close == std::string::npos)
            continue;
        std::istringstream Fields(Stat.substr(Close + 1));
        char State = 0;
        int Parent = 0, ProcessGroup = 0;
        if (Fields >> State >> Parent >> ProcessGroup && ProcessGroup == Group)
            Out.push_back({State, Stat.substr(0, Close + 1)});
    }
    return Out;
}

// Whether every process of group Group has stopped: a stop reaches each
// thread only as it next leaves the kernel, and one busy in a long call
// there still runs until then.
bool GroupStopped(int Group) {
    for (int Tries = 0; Tries < KvWaitLimitSeconds * 100; ++Tries) {
        const std::vector<TGroupProcess> Processes = GroupProcesses(Group);
        if (!Processes.empty() && std::all_of(Processes.begin(), Processes.end(), [](const TGroupProcess& P) {
                return P.State == 'T' || P.State == 't';
            }))
            return true;
        ::usleep(10000);
    }
    return false;
}

class KvCalcTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = new KvTempDir;
        KvMakeTemplates(Folder->Root(),
                        {{"Report", ReportJson}, {"Charts", ChartsJson}, {"Small", SmallJson}});
        Options.TempFolder = Folder->Path("Temp");
        Options.TimeLimit = std::chrono::seconds(120);
        Options.ConnectLimit = KvOfficeConnectLimit;
        KvGiveOfficeProfile(Folder->Root(), Options.TempFolder);
    }
    static void TearDownTestSuite() {
        Layer().Stop(Options.TempFolder);
        delete Folder;
        Folder = nullptr;
    }
    static KvCalc& Layer() { return KvLoadCalc(KvStagedBase().Res()); }
    static std::unique_ptr<KvWorkbook> Open(const std::string& Path, const std::string& Password = {}) {
        return Layer().Open(Options, Path, Password);
    }

    static KvTempDir* Folder;
    static KvCalcOptions Options;
};

KvTempDir* KvCalcTest::Folder = nullptr;
KvCalcOptions KvCalcTest::Options;

TEST_F(KvCalcTest, ReadsWhatTheTemplateHolds) {
    const auto Book = Open(Folder->Path("Report.xls"));
    ASSERT_EQ(Book->SheetCount(), 2);
    EXPECT_EQ(Book->SheetName(0), "Sheet1");
    EXPECT_EQ(Book->SheetName(1), "My Data");
    EXPECT_THAT(Book->Notes(0), testing::UnorderedElementsAre(KvCalcNote{1, 5, "keep me"},
                                                              KvCalcNote{5, 0, "-- WriteSheet()"}));
    const auto Names = Book->Names();
    ASSERT_EQ(Names.size(), 2u);
    EXPECT_EQ(Names[0].Name, "Data");
    EXPECT_EQ(Names[0].Reference, "Sheet1!$A$5:$D$5");
    EXPECT_EQ(Names[1].Name, "Other");
    EXPECT_EQ(Names[1].Reference, "'My Data'!$A$1");
    const auto Series = Book->Series(0);
    ASSERT_EQ(Series.size(), 1u);
    EXPECT_EQ(Series[0].Values, "Sheet1!$C$5:$C$5");
    EXPECT_EQ(Series[0].Categories, "Sheet1!$A$5:$A$5");
    const auto Formulas = Book->Formulas(0, 0, 100);
    ASSERT_EQ(Formulas.size(), 3u);
    EXPECT_EQ(Formulas[0].Formula, "SUM(A50)+BA5");
    EXPECT_EQ(Formulas[1].Formula, "C5*2");
    EXPECT_EQ(Formulas[2].Formula, "SUM(C5:C5)");
    EXPECT_EQ(Formulas[2].Col, 2);
    EXPECT_EQ(Formulas[2].Row, 5);
    const KvCalcUsed Used = Book->UsedArea(1);
    EXPECT_EQ(Used.LastCol, 0);
    EXPECT_EQ(Used.LastRow, 0);
}

// The sheets of an .xlsx whose view is selected, and the tab it opens on.
struct TSelection {
    std::vector<int> Selected;
    std::vector<std::string> ActiveTab;
};

TSelection SelectionOf(const std::string& Xlsx, int Sheets) {
    TSelection Selection;
    for (int Sheet = 0; Sheet < Sheets; ++Sheet) {
        const auto Flags =
            KvMatches(KvXlsxPart(Xlsx, "xl/worksheets/sheet" + std::to_string(Sheet + 1) + ".xml"),
                      "tabSelected=\"([a-z0-9]+)\"");
        if (!Flags.empty() && (Flags[0] == "true" || Flags[0] == "1"))
            Selection.Selected.push_back(Sheet);
    }
    Selection.ActiveTab = KvMatches(KvXlsxPart(Xlsx, "xl/workbook.xml"), "activeTab=\"([0-9]+)\"");
    return Selection;
}

// The stored workbook opens on the sheet selected last, and only that one
// is selected: sheets with charts and pictures (whose drawings an .xls
// holds as substreams of their own), a workbook small enough to lie in its
// file's mini stream, .xls and .xlsx alike. LibreOffice made each template
// with its first sheet selected.
TEST_F(KvCalcTest, TheSelectedSheetIsTheOneTheStoredWorkbookOpensOn) {
    struct TCase {
        const char* Template;
        int Sheets;
        std::vector<int> Select;
    };
    const TCase Cases[] = {
        {"Charts", 3, {1, 2, 0}},
        {"Small", 3, {2, 1}},
    };
    // Each stored workbook as an .xlsx, and the sheet it was to open on.
    struct TStored {
        std::string Xlsx;
        int Sheets;
        int Sheet;
    };
    std::vector<TStored> Stored;
    std::vector<std::string> ToConvert;
    std::filesystem::create_directories(Folder->Path("selected"));
    for (const TCase& Case : Cases)
        for (const std::string Read : {".xls", ".xlsx"}) {
            const auto Book = Open(Folder->Path(Case.Template + Read));
            for (const int Sheet : Case.Select) {
                Book->SelectSheet(Sheet);
                for (const std::string Written : {".xls", ".xlsx"}) {
                    const std::string Name = std::string(Case.Template) + Read.substr(1) + "-selected" +
                                             std::to_string(Sheet) + "-" + Written.substr(1);
                    Book->Store(Folder->Path("selected/" + Name + Written), false);
                    if (Written == ".xls")
                        ToConvert.push_back(Folder->Path("selected/" + Name + Written));
                    Stored.push_back(
                        {Folder->Path((Written == ".xls" ? "converted/" : "selected/") + Name + ".xlsx"),
                         Case.Sheets, Sheet});
                }
            }
        }
    ASSERT_TRUE(KvConvertWith(Folder->Root(), "xlsx", ToConvert, Folder->Path("converted")));
    for (const TStored& Book : Stored) {
        SCOPED_TRACE(Book.Xlsx);
        const TSelection Selection = SelectionOf(Book.Xlsx, Book.Sheets);
        EXPECT_EQ(Selection.Selected, std::vector<int>{Book.Sheet});
        EXPECT_EQ(Selection.ActiveTab, std::vector<std::string>{std::to_string(Book.Sheet)});
    }
}

// A file that is no workbook, or a sheet the workbook does not have: the
// reason, and nothing changes.
TEST_F(KvCalcTest, ASelectedSheetThatCannotBeMarkedSaysWhy) {
    const std::string Book = Folder->Path("Unmarked.xls");
    std::filesystem::copy_file(Folder->Path("Charts.xls"), Book);
    const std::string Stored = KvReadAll(Book);
    EXPECT_THAT([&] { KvSetXlsSelectedSheet(Book, 3); },
                FailsWith(ErrGeneral, HasSubstr("has no sheet 4 (it has 3)")));
    EXPECT_EQ(KvReadAll(Book), Stored);
    const std::string Text = Folder->Write("NoBook.xls", "Item;Amount\r\n");
    EXPECT_THAT([&] { KvSetXlsSelectedSheet(Text, 0); },
                FailsWith(ErrGeneral, HasSubstr("no Excel 97 workbook")));
    EXPECT_EQ(KvReadAll(Text), "Item;Amount\r\n");
    // Cut off inside the workbook stream.
    const std::string Cut = Folder->Write("Cut.xls", Stored.substr(0, Stored.size() / 2));
    EXPECT_THAT([&] { KvSetXlsSelectedSheet(Cut, 0); }, FailsWith(ErrGeneral, HasSubstr("cannot be marked")));
    EXPECT_EQ(KvReadAll(Cut), Stored.substr(0, Stored.size() / 2));
}

// The name of LibreOffice's single-instance pipe for a profile: anyone can
// tell it from the profile's path (MD5 of the URL's UTF-16, each byte in
// hex without leading zeros).
std::string SingleInstancePipe(const std::string& ProfileUrl) {
    const KvRunResult Run =
        KvRun("/usr/bin/python3", {"-c",
                                   "import hashlib, sys\n"
                                   "d = hashlib.md5(sys.argv[1].encode('utf-16-le')).digest()\n"
                                   "print('SingleOfficeIPC_' + ''.join('%x' % b for b in d), end='')\n",
                                   ProfileUrl});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    return Run.Out;
}

// Another account that takes the name of the office's single-instance pipe
// in the shared temporary folder first, with a folder or with a socket that
// acts as a running office, fails no workbook job: the office keeps its
// sockets, as everything else, in its private folder.
TEST_F(KvCalcTest, ANameTakenInTheSharedTemporaryFolderFailsNoWorkbookJob) {
    const std::string Uid = std::to_string(::geteuid());
    for (const bool AsSocket : {false, true}) {
        SCOPED_TRACE(AsSocket ? "socket" : "folder");
        KvTempDir Base;
        KvCalcOptions Own = Options;
        Own.TempFolder = Base.Path("Temp");
        const std::string Private = KvOfficePrivateFolder(Own.TempFolder);
        ASSERT_EQ(
            Private.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._"),
            std::string::npos);
        const std::string Name = SingleInstancePipe("file://" + Private + "/profile");
        const std::string Taken = "/tmp/OSL_PIPE_" + Uid + "_" + Name;
        std::filesystem::remove_all(Taken);
        int Listener = -1;
        if (AsSocket) {
            Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(Listener, 0);
            sockaddr_un Address{};
            Address.sun_family = AF_UNIX;
            std::strncpy(Address.sun_path, Taken.c_str(), sizeof Address.sun_path - 1);
            ASSERT_EQ(::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
            ASSERT_EQ(::listen(Listener, 8), 0);
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(Taken));
        }
        try {
            const auto Book = Layer().Open(Own, Folder->Path("Report.xls"), "");
            Book->WriteCells(0, 0, 4, {{T("taken"), T("name"), N(1)}});
            Book->Store(Base.Path("Filled.xls"), false);
            EXPECT_TRUE(std::filesystem::is_regular_file(Base.Path("Filled.xls")));
            // Both of the office's pipes lie in its private folder, none in
            // the shared ones.
            const int Office = Layer().ProcessId(Own.TempFolder);
            ASSERT_GT(Office, 0);
            EXPECT_EQ(KvEntryOf(KvOfficePipeFolder(Private) + "/OSL_PIPE_0_" + Name).Kind,
                      KvEntry::TKind::Socket);
            for (const char* Shared : {"/tmp", "/var/tmp"}) {
                std::error_code Ignored;
                for (const auto& Entry : std::filesystem::directory_iterator(Shared, Ignored)) {
                    if (Entry.path().filename().string().rfind("OSL_PIPE_", 0) != 0 ||
                        KvEntryOf(Entry.path()).Kind != KvEntry::TKind::Socket)
                        continue;
                    const KvSocketListener Held = KvListenerOf(Entry.path());
                    EXPECT_FALSE(Held.State == KvSocketListener::TState::Listening &&
                                 Held.ProcessGroup == Office)
                        << Entry.path();
                }
            }
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Error.what() << "\n" << KvReadAll(Private + "/soffice.log");
        }
        Layer().Stop(Own.TempFolder);
        if (Listener >= 0)
            ::close(Listener);
        std::filesystem::remove_all(Taken);
    }
}

TEST_F(KvCalcTest, XlsxContentUnderAnXlsNameOpens) {
    std::filesystem::copy_file(Folder->Path("Report.xlsx"), Folder->Path("Disguised.xls"));
    const auto Book = Open(Folder->Path("Disguised.xls"));
    EXPECT_EQ(Book->SheetName(0), "Sheet1");
    EXPECT_EQ(Book->Names()[0].Reference, "Sheet1!$A$5:$D$5");
}

TEST_F(KvCalcTest, MissingAndDamagedFilesFailWithTheirName) {
    const std::string Damaged =
        Folder->Write("Damaged.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really", 19));
    const std::string Text = Folder->Write("Text.xls", "Item;Amount\r\nA;1\r\n");
    for (const std::string& Path : {Folder->Path("Missing.xls"), Damaged, Text}) {
        SCOPED_TRACE(Path);
        try {
            Open(Path);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& Error) {
            EXPECT_THAT(Error.what(), HasSubstr(Path));
        }
    }
}

// Ten output rows over the template row: inserted once, the template row
// copied into them, values written in one block, the rest of the sheet nine
// rows lower with its note; the stored file holds it all.
TEST_F(KvCalcTest, RowsAreInsertedCopiedAndWritten) {
    const std::string Out = Folder->Path("Rows.xls");
    {
        const auto Book = Open(Folder->Path("Report.xls"));
        Book->InsertRows(0, 5, 9);
        Book->CopyRowDown(0, 4, 3, 9);
        std::vector<KvCalcRow> Rows;
        for (int I = 0; I < 10; ++I)
            Rows.push_back({T("item " + std::to_string(I + 1)), T("=not a formula"), N(I + 1.5)});
        Book->WriteCells(0, 0, 4, Rows);
        EXPECT_THAT(Book->Notes(0), testing::Contains(KvCalcNote{1, 14, "keep me"}));
        const auto Formulas = Book->Formulas(0, 0, 20);
        ASSERT_EQ(Formulas.size(), 12u);
        EXPECT_EQ(Formulas[0].Formula, "SUM(A59)+BA5"); // Calc's own shift of a reference below
        EXPECT_EQ(Formulas[1].Formula, "C5*2");
        EXPECT_EQ(Formulas[10].Formula, "C14*2");
        EXPECT_EQ(Formulas[11].Formula, "SUM(C5:C5)");
        EXPECT_EQ(Formulas[11].Row, 14);
        Book->Store(Out, false);
    }
    const auto Book = Open(Out);
    const auto Cells = Book->ReadCells(0, 0, 4, 3, 14);
    ASSERT_EQ(Cells.size(), 11u);
    EXPECT_THAT(Cells[0], ElementsAre(T("item 1"), T("=not a formula"), N(1.5), N(3)));
    EXPECT_THAT(Cells[9], ElementsAre(T("item 10"), T("=not a formula"), N(10.5), N(21)));
    EXPECT_THAT(Cells[10], ElementsAre(T("Total"), KvCalcValue{}, N(1.5), KvCalcValue{}));
}

TEST_F(KvCalcTest, EmptyValuesLeaveTheirCells) {
    const auto Book = Open(Folder->Path("Report.xls"));
    Book->WriteCells(0, 0, 4, {{KvCalcValue{}, T("b"), KvCalcValue{}, N(7)}});
    EXPECT_THAT(Book->ReadCells(0, 0, 4, 3, 4)[0], ElementsAre(T("item"), T("b"), N(0), N(7)));
    EXPECT_EQ(Book->Formulas(0, 4, 4).size(), 0u);
}

TEST_F(KvCalcTest, NamesAndSeriesTakeNewReferences) {
    const std::string Out = Folder->Path("Refs.xls");
    {
        const auto Book = Open(Folder->Path("Report.xls"));
        Book->SetNameReference(0, "Sheet1!$A$5:$D$15");
        Book->SetSeriesValues(0, 0, 0, "Sheet1!$C$5:$C$15");
        Book->SetSeriesCategories(0, 0, 0, "Sheet1!$A$5:$A$15");
        Book->SetFormula(0, 2, 5, "SUM(C5:C14)");
        EXPECT_THROW(Book->SetNameReference(0, "no reference"), std::exception);
        EXPECT_THROW(Book->SetNameReference(7, "A1"), std::exception);
        Book->Store(Out, false);
    }
    const auto Book = Open(Out);
    EXPECT_EQ(Book->Names()[0].Reference, "Sheet1!$A$5:$D$15");
    EXPECT_EQ(Book->Series(0)[0].Values, "Sheet1!$C$5:$C$15");
    EXPECT_EQ(Book->Series(0)[0].Categories, "Sheet1!$A$5:$A$15");
    EXPECT_EQ(Book->Formulas(0, 5, 5)[0].Formula, "SUM(C5:C14)");
}

TEST_F(KvCalcTest, ShapesAnchoredToThePageAreMovedByRows) {
    const auto Book = Open(Folder->Path("Report.xls"));
    auto Shapes = Book->Shapes(0);
    ASSERT_EQ(Shapes.size(), 1u);
    EXPECT_EQ(Shapes[0].Kind, KvShapeKind::Chart);
    EXPECT_EQ(Shapes[0].Row, 7);
    EXPECT_EQ(Shapes[0].Col, 1);
    Book->InsertRows(0, 5, 9);
    if (!Shapes[0].CellAnchored)
        Book->MoveShape(0, 0, Shapes[0].Row + 9);
    // Calc gives the new rows the sheet's default height, not that of the
    // rows they push down: the chart still begins at the top of its row.
    const std::string Out = Folder->Path("Moved.xlsx");
    Book->Store(Out, false);
    EXPECT_EQ(KvDrawingTops(Out), std::vector<std::string>{"16/0"});
    // The place is read from the stored workbook, as its reader finds it:
    // read back from the live document at once, the moved chart was once
    // reported at A1 while the stored workbook had it in its row.
    Shapes = Open(Out)->Shapes(0);
    const auto Chart = std::find_if(Shapes.begin(), Shapes.end(),
                                    [](const KvCalcShape& S) { return S.Kind == KvShapeKind::Chart; });
    ASSERT_NE(Chart, Shapes.end());
    EXPECT_EQ(Chart->Row, 16);
    EXPECT_EQ(Chart->Col, 1);
}

// Protected: only the selection of locked and unlocked cells stays allowed
// (in the file format a true attribute forbids what it names).
TEST_F(KvCalcTest, ProtectionLeavesOnlyTheSelectionOfCells) {
    const std::string Out = Folder->Path("Protected.xlsx");
    {
        const auto Book = Open(Folder->Path("Report.xls"));
        Book->Protect(0, true);
        Book->Protect(1, false);
        Book->Store(Out, false);
    }
    const std::string Sheet1 = KvXlsxPart(Out, "xl/worksheets/sheet1.xml");
    const auto Protection = KvMatches(Sheet1, "(<sheetProtection[^>]*>)");
    ASSERT_EQ(Protection.size(), 1u) << Sheet1;
    EXPECT_THAT(Protection[0], HasSubstr(" sheet=\"true\""));
    for (const char* Forbidden : {"objects", "formatCells", "insertRows", "deleteRows", "sort"})
        EXPECT_EQ(KvProtectionFlag(Protection[0], Forbidden), "true") << Forbidden;
    for (const char* Allowed : {"selectLockedCells", "selectUnlockedCells"})
        EXPECT_EQ(KvProtectionFlag(Protection[0], Allowed), "false") << Allowed;
    EXPECT_TRUE(KvMatches(KvXlsxPart(Out, "xl/worksheets/sheet2.xml"), "(<sheetProtection)").empty());
}

// A store that cannot put the file in place fails and leaves nothing behind.
TEST_F(KvCalcTest, FailedStoreLeavesNoFile) {
    const std::string Target = Folder->Path("Busy/Out.xls");
    std::filesystem::create_directories(Target); // a folder where the file should go
    const auto Book = Open(Folder->Path("Report.xls"));
    EXPECT_THROW(Book->Store(Target, false), std::exception);
    EXPECT_TRUE(std::filesystem::is_empty(Target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder->Path("Busy")),
                            std::filesystem::directory_iterator()),
              1);
}

// An office that stops answering is killed after the time limit; the next
// call gets a fresh one. One that died is started again.
TEST_F(KvCalcTest, HangingOrDeadOfficeIsReplaced) {
    KvTempDir Own;
    // The book to be stopped may take 15 seconds a call, long enough for a
    // loaded machine to open it in an office that runs. The office starts
    // and opens its first book (the slow part under load), and the books
    // opened after the stop wait, with the suite's limit.
    KvCalcOptions Short{Own.Path("Temp"), std::chrono::seconds(15), KvOfficeConnectLimit};
    const KvCalcOptions Long{Own.Path("Temp"), Options.TimeLimit, KvOfficeConnectLimit};
    Layer().Open(Long, Folder->Path("Report.xls"), "").reset();
    auto Book = Layer().Open(Short, Folder->Path("Report.xls"), "");
    const int First = Layer().ProcessId(Short.TempFolder);
    ASSERT_GT(First, 0);
    ::kill(-First, SIGSTOP);
    ASSERT_TRUE(GroupStopped(First)) << testing::PrintToString(GroupProcesses(First));
    try {
        Book->SheetCount();
        ADD_FAILURE() << "a stopped office answered; its group: "
                      << testing::PrintToString(GroupProcesses(First));
    } catch (const std::exception& Error) {
        EXPECT_THAT(Error.what(), HasSubstr("LibreOffice did not answer within 15 seconds and was stopped."));
    }
    Book.reset();
    Book = Layer().Open(Long, Folder->Path("Report.xls"), "");
    const int Second = Layer().ProcessId(Short.TempFolder);
    EXPECT_NE(Second, First);
    EXPECT_EQ(Book->SheetCount(), 2);

    ::kill(-Second, SIGKILL);
    EXPECT_THROW(Book->SheetCount(), std::exception);
    Book.reset();
    Book = Layer().Open(Long, Folder->Path("Report.xls"), "");
    EXPECT_EQ(Book->SheetName(0), "Sheet1");
    Book.reset();
    Layer().Stop(Short.TempFolder);
    EXPECT_EQ(Layer().ProcessId(Short.TempFolder), 0);
}

TEST_F(KvCalcTest, WithoutSofficeTheFailureSaysSo) {
    KvTempDir Own;
    const std::string Path = std::getenv("PATH");
    ::setenv("PATH", Own.Root().c_str(), 1);
    try {
        Layer().Open({Own.Path("Temp")}, Folder->Path("Report.xls"), "");
        ADD_FAILURE() << "opened without soffice";
    } catch (const std::exception& Error) {
        EXPECT_THAT(Error.what(), HasSubstr("LibreOffice (soffice) was not found in PATH"));
    }
    ::setenv("PATH", Path.c_str(), 1);
}

std::string OfficeFolderOf(const std::string& Temp) {
    return Temp + "/Office-" + std::to_string(::geteuid());
}

// Every file below Folder, by its path inside it.
std::set<std::string> FilesBelow(const std::string& Folder) {
    std::set<std::string> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
        if (!Entry.is_directory())
            Files.insert(std::filesystem::relative(Entry.path(), Folder).string());
    return Files;
}

// The office works in a private folder of its own (its temporary files
// too, the workbooks it stores included, which a new office clears away
// when a crash left them), and a stored workbook is shared with the group
// as job files are, with nothing beside it.
TEST_F(KvCalcTest, TheOfficeKeepsToItsPrivateFolderAndSharesWhatItStores) {
    const std::string Private = OfficeFolderOf(Options.TempFolder);
    Layer().Stop(Options.TempFolder);
    Folder->Write(Private.substr(Folder->Root().size() + 1) + "/tmp/store-1-1.tmp", "left by a crash");
    const auto Book = Open(Folder->Path("Report.xls"));
    EXPECT_FALSE(std::filesystem::exists(Private + "/tmp/store-1-1.tmp"));
    struct stat Info {};
    ASSERT_EQ(::lstat(Private.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISDIR(Info.st_mode));
    EXPECT_EQ(Info.st_mode & 07777, 0700u);
    const std::string Environment =
        KvReadAll("/proc/" + std::to_string(Layer().ProcessId(Options.TempFolder)) + "/environ");
    EXPECT_THAT(Environment, HasSubstr(std::string("TMPDIR=") + Private + "/tmp" + '\0'));

    std::filesystem::create_directories(Folder->Path("shared"));
    Book->Store(Folder->Path("shared/Shared.xls"), false);
    ASSERT_EQ(::stat(Folder->Path("shared/Shared.xls").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0660u);
    EXPECT_EQ(FilesBelow(Folder->Path("shared")), std::set<std::string>{"Shared.xls"});
}

// The process group of a process that runs with Profile's office; 0 when none.
int OfficeGroupOf(const std::string& Profile) {
    const std::string Argument = "-env:UserInstallation=file://" + Profile + '\0';
    const std::vector<int> Found = KvProcessesWith(Argument);
    return Found.empty() ? 0 : ::getpgid(Found.front());
}

// An office started beforehand takes a workbook of its own through a sheet
// job's steps: it survives them, keeps none of their files, and the first
// job's workbook opens on it.
TEST_F(KvCalcTest, AnOfficeStartedBeforehandLeavesNoWorkbookOfItsOwn) {
    KvTempDir Own;
    const KvCalcOptions Prepared{Own.Path("Temp"), Options.TimeLimit, KvOfficeConnectLimit};
    Layer().Prepare(Prepared);
    const std::string Profile = Own.Path("Temp") + "/Office-" + std::to_string(::geteuid()) + "/profile";
    int Started = 0;
    ASSERT_TRUE(KvWaitUntil([&] { return (Started = OfficeGroupOf(Profile)) > 0; }));
    // The office answers once its first workbook is done.
    const auto Book = Layer().Open(Prepared, Folder->Path("Report.xls"), "");
    EXPECT_EQ(Layer().ProcessId(Prepared.TempFolder), Started);
    EXPECT_EQ(Book->SheetName(0), "Sheet1");
    for (const std::string& File : FilesBelow(OfficeFolderOf(Prepared.TempFolder) + "/tmp"))
        EXPECT_EQ(File.find(".xls"), std::string::npos) << File;
    Layer().Stop(Prepared.TempFolder);
}

// The engine's stop ends the office under a call that hangs, at once, not
// at the call's time limit, and gives up a start under way: no office
// starts until the next job lifts the stop.
TEST_F(KvCalcTest, AStopEndsAHangingCallAndAStartUnderWay) {
    KvTempDir Own;
    const KvCalcOptions Long{Own.Path("Temp"), std::chrono::minutes(10), KvOfficeConnectLimit};
    auto Book = Layer().Open(Long, Folder->Path("Report.xls"), "");
    const int First = Layer().ProcessId(Long.TempFolder);
    ASSERT_GT(First, 0);
    ::kill(-First, SIGSTOP);
    ASSERT_TRUE(GroupStopped(First)) << testing::PrintToString(GroupProcesses(First));
    auto Call = std::async(std::launch::async, [&] {
        try {
            Book->SheetCount();
        } catch (const std::exception& Error) {
            return std::string(Error.what());
        }
        return std::string("answered");
    });
    Layer().Interrupt(true);
    ASSERT_EQ(Call.wait_for(std::chrono::milliseconds(KvWaitLimitMs)), std::future_status::ready);
    EXPECT_THAT(Call.get(), HasSubstr("LibreOffice ended during the call."));
    Book.reset();
    EXPECT_THAT([&] { Layer().Open(Long, Folder->Path("Report.xls"), ""); },
                FailsWith(ErrGeneral, HasSubstr("the engine is stopping")));
    EXPECT_EQ(Layer().ProcessId(Long.TempFolder), 0);

    // A start under way is given up as well.
    Layer().Interrupt(false);
    Layer().Prepare(Long);
    const std::string Profile = Own.Path("Temp") + "/Office-" + std::to_string(::geteuid()) + "/profile";
    int Starting = 0;
    ASSERT_TRUE(KvWaitUntil([&] { return (Starting = OfficeGroupOf(Profile)) > 0; }));
    Layer().Interrupt(true);
    EXPECT_TRUE(KvWaitUntil([&] { return OfficeGroupOf(Profile) == 0; }));
    EXPECT_THAT([&] { Layer().Open(Long, Folder->Path("Report.xls"), ""); },
                FailsWith(ErrGeneral, HasSubstr("the engine is stopping")));
    Layer().Interrupt(false);
    EXPECT_EQ(Layer().Open(Long, Folder->Path("Report.xls"), "")->SheetName(0), "Sheet1");
    Layer().Stop(Long.TempFolder);
}

// No office starts where its private folder cannot be made, and the
// failure says why.
TEST_F(KvCalcTest, AnOfficeWithoutItsPrivateFolderIsNotStarted) {
    KvTempDir Own;
    std::filesystem::create_directories(Own.Path("Temp"));
    Own.Write("Temp/Office-" + std::to_string(::geteuid()), "in the way");
    try {
        Layer().Open({Own.Path("Temp"), Options.TimeLimit, KvOfficeConnectLimit}, Folder->Path("Report.xls"),
                     "");
        ADD_FAILURE() << "an office started without its private folder";
    } catch (const std::exception& Error) {
        EXPECT_THAT(Error.what(), HasSubstr("LibreOffice (soffice) is not started: its private folder " +
                                            OfficeFolderOf(Own.Path("Temp")) + " cannot be made or written"));
    }
    EXPECT_EQ(Layer().ProcessId(Own.Path("Temp")), 0);
}

// LibreOffice's folders outside its installation that every account's
// office reads (Debian keeps the shared extension cache in
// /var/spool/libreoffice): each is copied into a folder of the test, and
// the programs run here see the copy in its place, in a mount namespace of
// their own. What an office does to them stays in the copies: the machine's
// own are never touched, whatever a test finds. The copies start readable by
// every account, as a sound installation is.
class TLibreOfficeShared {
public:
    explicit TLibreOfficeShared(const KvTempDir& Own) {
        const std::string Office =
            (std::filesystem::canonical(KvFindProgram("soffice")).parent_path() / "soffice.bin").string();
        const std::vector<std::string> Installation = KvOfficeInstallation(Office);
        if (!Installation.empty())
            FInstallation = Installation.front();
        for (size_t I = 1; I < Installation.size(); ++I) {
            const std::string Copy = Own.Path("libreoffice-" + std::to_string(I));
            EXPECT_EQ(KvRun("cp", {"-a", Installation[I], Copy}).Status, 0) << Installation[I];
            EXPECT_EQ(KvRun("chmod", {"-R", "a+rX", Copy}).Status, 0);
            FCopies.push_back({Copy, Installation[I]});
        }
    }
    // LibreOffice's shared extension cache, links resolved.
    std::string ExtensionCache() const {
        std::error_code Error;
        return std::filesystem::canonical(FInstallation + "/share/uno_packages/cache", Error).string();
    }
    // The copy that stands for Original; empty when it is none of them.
    std::string CopyOf(const std::string& Original) const {
        for (const auto& [Copy, Mounted] : FCopies)
            if (Mounted == Original)
                return Copy;
        return {};
    }
    // Each entry of the copies with its kind, mode and owner, by the path
    // it stands for.
    std::set<std::string> Snapshot() const {
        std::set<std::string> Entries;
        for (const auto& [Copy, Mounted] : FCopies) {
            std::vector<std::string> Paths = {Copy};
            if (std::filesystem::is_directory(Copy))
                for (const auto& Entry : std::filesystem::recursive_directory_iterator(Copy))
                    Paths.push_back(Entry.path().string());
            for (const std::string& Path : Paths) {
                struct stat Info {};
                if (::lstat(Path.c_str(), &Info) == 0)
                    Entries.insert(Mounted + Path.substr(Copy.size()) + " " + std::to_string(Info.st_mode) +
                                   " " + std::to_string(Info.st_uid) + ":" + std::to_string(Info.st_gid));
            }
        }
        return Entries;
    }
    // Runs Program with Args where the copies stand in the originals' place.
    KvRunResult Run(const std::string& Program, const std::vector<std::string>& Args) const {
        std::vector<std::string> Command = {
            "--mount",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            "n=$1; shift\n"
            "while [ \"$n\" -gt 0 ]; do mount --bind \"$1\" \"$2\" || exit 90; shift 2; n=$((n - 1)); done\n"
            "exec \"$@\"\n",
            "sh",
            std::to_string(FCopies.size())};
        for (const auto& [Copy, Mounted] : FCopies)
            Command.insert(Command.end(), {Copy, Mounted});
        Command.push_back(Program);
        Command.insert(Command.end(), Args.begin(), Args.end());
        return KvRun("unshare", Command);
    }

private:
    std::string FInstallation;
    std::vector<std::pair<std::string, std::string>> FCopies;
};

// A workbook read by an account that cannot write its temporary folder, the
// folder that holds the base: LibreOffice took such a folder as its own and
// removed everything the account could remove in it, the base included.
// The tool runs as that account (nobody, when the tests run as root).
TEST_F(KvCalcTest, AnUnwritableTemporaryFolderLeavesTheBaseWhole) {
    KvTempDir Own;
    const std::string Parent = Own.Path("shared");
    const std::string Base = Parent + "/base";
    for (const char* Name : {"Korvel.ini", "Queue/Lpd/LP000001.Con", "Queue/Final/LP000002.pdf",
                             "Markup/PLAIN.mku", "Res/Gui.txt", "Temp/JobsData.gdb"})
        Own.Write("shared/base/" + std::string(Name), "kept");
    std::filesystem::copy_file(Folder->Path("Report.xls"), KvBaseFolder(Base).InMarkup("Report.xls"));
    const std::set<std::string> Before = FilesBelow(Base);

    const std::string Tool = KvStageProgram("korvel-tool");
    std::vector<std::string> Args = {"TMPDIR=" + Parent, Tool,
                                     "workbook",         KvBaseFolder(Base).InMarkup("Report.xls"),
                                     "--temp",           KvBaseFolder(Base).Temp()};
    std::string Program = "env";
    if (::geteuid() == 0) {
        // The account owns the base but not the folder around it.
        ASSERT_EQ(::chmod(Own.Root().c_str(), 0755), 0);
        ASSERT_EQ(KvRun("chown", {"-R", "nobody:nogroup", Base}).Status, 0);
        Args.insert(Args.begin(),
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "HOME=" + Base});
        Program = "setpriv";
    } else {
        ASSERT_EQ(::chmod(Parent.c_str(), 0555), 0);
    }
    // Root runs the tool as nobody with LibreOffice's shared folders as a
    // sound installation has them, whatever offices run by root before
    // left in the machine's own.
    const KvRunResult Run =
        ::geteuid() == 0 ? TLibreOfficeShared(Own).Run(Program, Args) : KvRun(Program, Args);
    ::chmod(Parent.c_str(), 0755);
    EXPECT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    EXPECT_THAT(Run.Out, HasSubstr("SHEET=Sheet1"));
    std::set<std::string> After = FilesBelow(Base);
    for (const std::string& File : Before)
        EXPECT_TRUE(After.count(File)) << File << " is gone";
    // The office's own files lie in its private folder alone.
    for (const std::string& File : After)
        EXPECT_TRUE(Before.count(File) || File.rfind("Temp/Office-", 0) == 0) << File;
}

// The arguments of setpriv that run korvel-tool workbook on a copy of Report
// as the account nobody, with a base folder of its own below Own.
std::vector<std::string> NobodyReads(const KvTempDir& Own, const std::string& Report) {
    const std::string Base = Own.Path("nobody");
    std::filesystem::create_directories(Base);
    std::filesystem::copy_file(Report, Base + "/Report.xls",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(::chmod(Own.Root().c_str(), 0755), 0);
    EXPECT_EQ(KvRun("chown", {"-R", "nobody:nogroup", Base}).Status, 0);
    return {"--reuid=nobody", "--regid=nogroup",
            "--clear-groups", "env",
            "HOME=" + Base,   KvStageProgram("korvel-tool"),
            "workbook",       Base + "/Report.xls",
            "--temp",         Base + "/Temp"};
}

// An office run by root (the service, korvel-tool, tests run by root) changes
// nothing of LibreOffice that other accounts' offices read: it once left the
// shared extension cache readable by root alone, and every other account's
// office then ended as it started.
TEST_F(KvCalcTest, AnOfficeRunByRootLeavesOtherAccountsOfficesWorking) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the office as root, then as another account";
    KvTempDir Own;
    const TLibreOfficeShared Shared(Own);
    // The shared extension cache as a new installation has it: empty, for
    // the first office to fill.
    const std::string Cache = Shared.CopyOf(Shared.ExtensionCache());
    if (!Cache.empty())
        for (const auto& Entry : std::filesystem::directory_iterator(Cache))
            std::filesystem::remove_all(Entry.path());
    const std::set<std::string> Before = Shared.Snapshot();
    const KvRunResult Root =
        Shared.Run(KvStageProgram("korvel-tool"),
                   {"workbook", Folder->Path("Report.xls"), "--temp", Own.Path("root/Temp")});
    EXPECT_EQ(Root.Status, 0) << Root.Out << Root.Err;
    EXPECT_THAT(Root.Out, HasSubstr("SHEET=Sheet1"));
    const std::set<std::string> After = Shared.Snapshot();
    std::vector<std::string> Changed;
    std::set_symmetric_difference(Before.begin(), Before.end(), After.begin(), After.end(),
                                  std::back_inserter(Changed));
    EXPECT_THAT(Changed, testing::IsEmpty());

    const KvRunResult Other = Shared.Run("setpriv", NobodyReads(Own, Folder->Path("Report.xls")));
    EXPECT_EQ(Other.Status, 0) << Other.Out << Other.Err;
    EXPECT_THAT(Other.Out, HasSubstr("SHEET=Sheet1"));
}

// An office that cannot read a file of LibreOffice ends as it starts,
// naming nothing that helps: the failure names the file.
TEST_F(KvCalcTest, AFileOfLibreOfficeThatCannotBeReadIsNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a file of LibreOffice unreadable for another account";
    KvTempDir Own;
    const TLibreOfficeShared Shared(Own);
    const std::string Cache = Shared.ExtensionCache();
    const std::string Copy = Shared.CopyOf(Cache);
    if (Copy.empty())
        GTEST_SKIP() << "LibreOffice's shared extension cache lies inside its installation here";
    // As an office run by root with umask 077 left it.
    std::filesystem::remove_all(Copy + "/uno_packages");
    ASSERT_EQ(::mkdir((Copy + "/uno_packages").c_str(), 0700), 0);
    const KvRunResult Other = Shared.Run("setpriv", NobodyReads(Own, Folder->Path("Report.xls")));
    EXPECT_NE(Other.Status, 0) << Other.Out;
    EXPECT_THAT(Other.Out + Other.Err,
                HasSubstr("may not read LibreOffice's " + Cache + "/uno_packages (owner root, mode 0700)"));
    EXPECT_THAT(Other.Out + Other.Err, Not(HasSubstr("in use")));
}

// Where the system lets no account make a user namespace, the office
// cannot be kept to its private folder: the failure says so and what to do.
TEST_F(KvCalcTest, BlockedUserNamespacesAreNamed) {
    KvTempDir Own;
    // The limit holds inside a namespace of the test's own, and the
    // machine's stays as it is.
    const KvRunResult Run = KvRun("unshare", {"--user", "--map-root-user", "/bin/sh", "-c",
                                              "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$@\"",
                                              "sh", KvStageProgram("korvel-tool"), "workbook",
                                              Folder->Path("Report.xls"), "--temp", Own.Path("Temp")});
    EXPECT_NE(Run.Status, 0) << Run.Out;
    EXPECT_THAT(Run.Out + Run.Err,
                HasSubstr("which this account may not make here (unshare: unshare failed: No space left "
                          "on device). Unprivileged user namespaces are blocked "
                          "(user.max_user_namespaces = 0): allow them"));
}

} // namespace
