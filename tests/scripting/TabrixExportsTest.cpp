// The staged Res/libTabrix.so through its exports, as the engine calls them:
// job scripts over a report made by korvel-tool, their print and error
// texts, the result buffer, reloading an edited script, Lua 4 scripts and
// page edits written back into the job's stream.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "formatting/FmtStream.h"
#include "platform/KvFile.h"
#include "platform/KvTcp.h"
#include "scripting/FmtStreamLua.h"
#include "scripting/LuaHandles.h"
#include "tests/scripting/TabrixTestSupport.h"

namespace {

TEST(TabrixExports, EventFunctionsSeeTheJobAndPrintOneLineEach) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert(p, m, j)\n"
             "  print(j.queue, type(j.pagecount), j.pagecount, j.macro, j.afterfunction, j.n)\n"
             "  print(1, 'a ', nil, {})\n"
             "  print(Korvel.Job == j, Korvel.Page == p, Korvel.Message == m, p.pagecount, RunKorvelTest())\n"
             "end\n");
    const TAnswer Loaded = T.Load();
    ASSERT_EQ(Loaded.Code, LUADLL_OK) << Loaded.Text;
    const TAnswer Before = T.Before({"queue=PRT01", "PAGECOUNT=12", "Macro=abc", "afterfunction=x"});
    ASSERT_EQ(Before.Code, LUADLL_OK) << Before.Text;
    EXPECT_EQ(Before.Text,
              "PRT01number120nil5\r\n1anilcannot-print\r\ncannot-printcannot-printcannot-print3");
    // The other points do nothing for a script without their events.
    EXPECT_EQ(T.Secure().Code, LUADLL_OK);
    const TAnswer After = T.After();
    EXPECT_EQ(After.Code, LUADLL_OK);
    EXPECT_EQ(After.Text, "");
    // A sheet call without a template names the workbook it cannot open.
    const TAnswer Sheet = T.Sheet();
    EXPECT_EQ(Sheet.Code, LUADLL_LOAD_FAILED);
    EXPECT_EQ(Sheet.Text.rfind("File: \"\" not opened - in use.\r\n", 0), 0u) << Sheet.Text;
}

struct TLoadCase {
    const char* Name;
    const char* Script;
    const char* Starts; // the result text starts with this ...
    const char* Holds;  // ... and holds this
};

TEST(TabrixExports, ScriptsThatDoNotLoadGive99AndWhy) {
    // clang-format off
    const TLoadCase Cases[] = {
        {"syntax error", "function Event.OnBeginConvert(\n", "", "KorvelScript.lua:2: "},
        {"run error", "local t\nt.x = 1\n", "", "\r\nexecuting line: 2\r\nof "},
        {"no event function", "x = 1\n", "\r\nAt least one of the Lua for Korvel functions: Event.OnBegin(), "
                                         "Event.OnBeginConvert(), Event.OnBeginSecure or Event.OnEndConvert() "
                                         "must be defined in script: ", "KorvelScript.lua"},
        {"unknown event", "Event.OnX = print\n", "OnX - field name not recognised\r\nProgram stopped at line: 1", ""},
        {"not a function", "Event.OnBeginConvert = 1\n",
         "OnBeginConvert - value should be a Lua function.\r\nProgram stopped at line: 1", ""},
        {"read-only Event", "Event = {}\n", "Attempt to change a read-only table\r\nProgram stopped at line: 1", ""},
        {"read-only Korvel", "Korvel.Job = {}\n", "Attempt to change a read-only table\r\nProgram stopped at line: 1",
         ""},
        {"refused event caught", "function Event.OnBeginConvert() end\npcall(function() Event.OnX = print end)\n",
         "\r\nOnX - field name not recognised", ""},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTabrix T;
        T.Script(C.Script);
        const TAnswer A = T.Load();
        EXPECT_EQ(A.Code, LUADLL_LOAD_FAILED);
        EXPECT_EQ(A.Text.rfind(C.Starts, 0), 0u) << A.Text;
        EXPECT_NE(A.Text.find(C.Holds), std::string::npos) << A.Text;
        // Each job's first point fails the same way, never runs what loaded.
        const TAnswer Job = T.Before();
        EXPECT_EQ(Job.Code, LUADLL_LOAD_FAILED);
        EXPECT_EQ(Job.Text.rfind(C.Starts, 0), 0u) << Job.Text;
        EXPECT_NE(Job.Text.find(C.Holds), std::string::npos) << Job.Text;
    }
}

// A job script that an account outside the installation could change (the
// guide's own mkdir under umask 022 leaves a 0666 file in a 0755 folder) is
// not run: neither at the load nor at a job, which fails with why and how
// to mend it; once mended the next job runs it.
TEST(TabrixExports, AScriptOthersMayWriteIsNotRun) {
    struct TCase {
        const char* Name;
        unsigned FolderMode, FileMode;
        bool FolderAtFault;
    };
    const TCase Cases[] = {
        {"the script", 0755, 0666, false},
        {"the markup folder", 0777, 0644, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTabrix T;
        T.Script("function Event.OnBeginConvert() print('ran') end\n");
        const std::string Folder = KvBaseFolder(T.Base()).Markup();
        ASSERT_EQ(::chmod(Folder.c_str(), C.FolderMode), 0);
        ASSERT_EQ(::chmod(T.ScriptPath().c_str(), C.FileMode), 0);
        const std::string AtFault = C.FolderAtFault ? Folder : T.ScriptPath();
        const std::string Why = fmt::format(
            "The job script ({}) is not loaded: {} may be written by every account (mode {:#o}), so "
            "any account could change what the service runs. It is loaded again once that is mended: "
            "chmod o-w {}",
            T.ScriptPath(), C.FolderAtFault ? Folder : std::string("it"),
            C.FolderAtFault ? C.FolderMode : C.FileMode, AtFault);
        const TAnswer Load = T.Load();
        EXPECT_EQ(Load.Code, LUADLL_LOAD_FAILED);
        EXPECT_EQ(Load.Text, "\r\n" + Why);
        const TAnswer Job = T.Before();
        EXPECT_EQ(Job.Code, LUADLL_LOAD_FAILED);
        EXPECT_EQ(Job.Text, "\r\n" + Why);
        ASSERT_EQ(::chmod(AtFault.c_str(), C.FolderAtFault ? 0755 : 0644), 0);
        EXPECT_EQ(T.Before().Text, "ran");
    }
}

TEST(TabrixExports, AScriptFileNamedByItsPathLoadsInAnyCase) {
    TTabrix T;
    const std::string Path = T.Dir.Write("Other.LUA", "function Event.OnBeginConvert() print('other') end\n");
    ASSERT_EQ(T.Load(Path).Code, LUADLL_OK);
    EXPECT_EQ(T.Before().Text, "other");
}

TEST(TabrixExports, FailingEventsGiveTheirCodeTextAndPrintedLines) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert(p, m, j)\n"
             "  print('before the error')\n"
             "  local x = nil + 1\n"
             "end\n"
             "function Event.OnBeginSecure(p, m, j)\n"
             "  local a = j.queue\n"
             "  j.queue = 'x'\n"
             "end\n"
             "function Event.OnEndConvert() os.exit() end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    const TAnswer Before = T.Before({"queue=PRT01"});
    EXPECT_EQ(Before.Code, LUADLL_RUN_ERROR);
    EXPECT_NE(Before.Text.find("attempt to perform arithmetic on a nil value\r\nexecuting line: 3\r\nof "),
              std::string::npos)
        << Before.Text;
    EXPECT_EQ(T.Printed().Text, "before the error");
    const TAnswer Secure = T.Secure({"queue=PRT01"});
    EXPECT_EQ(Secure.Code, LUADLL_RUN_ERROR);
    EXPECT_EQ(Secure.Text.rfind("Attempt to change a read-only table\r\nProgram stopped at line: 7", 0), 0u)
        << Secure.Text;
    // exit() fails the phase; the process and the driver go on.
    const TAnswer After = T.After();
    EXPECT_EQ(After.Code, LUADLL_RUN_ERROR);
    EXPECT_NE(After.Text.find("exit() is not allowed in a Korvel script"), std::string::npos) << After.Text;
    EXPECT_EQ(T.Before().Code, LUADLL_RUN_ERROR);
    EXPECT_EQ(T.Printed().Text, "before the error");
}

struct TRefusalCase {
    const char* Name;
    const char* Phase1; // what OnBeginConvert does in the job of queue BAD
    const char* Page;   // what OnBurstPage does
    const char* Text;
};

// Event refuses the assignment and drops every event with it: the job whose
// script made it fails, also when the script caught the error, and the next
// job runs the script again in a fresh state.
TEST(TabrixExports, ARefusedEventFailsItsJobAndTheNextJobRunsTheScript) {
    const TRefusalCase Cases[] = {
        {"unknown key", "Event.OnX = print", "", "OnX - field name not recognised"},
        {"not a function", "Event.OnEndConvert = 1", "", "OnEndConvert - value should be a Lua function."},
        {"caught by the script", "pcall(function() Event.OnX = print end)", "",
         "OnX - field name not recognised"},
        {"in a page's event", "m.luaburst = 1", "pcall(function() Event.OnBurstPage = 'x' end)",
         "OnBurstPage - value should be a Lua function."},
    };
    for (const TRefusalCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTabrix T;
        T.Script(std::string("function Event.OnBeginConvert(p, m, j)\n"
                             "  jobs = (jobs or 0) + 1 print('job ', jobs)\n"
                             "  if j.queue == 'BAD' then ") +
                 C.Phase1 + " end\nend\nfunction Event.OnBurstPage(p, m, j) " + C.Page +
                 " end\nfunction Event.OnEndConvert() print('after') end\n");
        ASSERT_EQ(T.Load().Code, LUADLL_OK);
        EXPECT_EQ(T.Before({"queue=PRT01"}).Text, "job1");
        EXPECT_EQ(T.Before({"queue=PRT01"}).Text, "job2");
        const TAnswer Bad = T.Before({"queue=BAD"});
        EXPECT_EQ(Bad.Code, LUADLL_RUN_ERROR);
        EXPECT_NE(Bad.Text.find(C.Text), std::string::npos) << Bad.Text;
        const TAnswer Next = T.Before({"queue=PRT01"});
        EXPECT_EQ(Next.Code, LUADLL_OK) << Next.Text;
        EXPECT_EQ(Next.Text, "job1");
        EXPECT_EQ(T.After().Text, "after");
    }
}

TEST(TabrixExports, ALongTextIsCutTo4095Characters) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert() print(string.rep('x', 5000)) end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    const TAnswer A = T.Before();
    EXPECT_EQ(A.Code, LUADLL_OK);
    EXPECT_EQ(A.Text, std::string(4095, 'x'));
    EXPECT_TRUE(A.LastByteNul);
}

TEST(TabrixExports, GlobalsLiveFromJobToJobUntilTheScriptChanges) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert() jobs = (jobs or 0) + 1 print(jobs) end\n"
             "function Event.OnEndConvert() print('after ', jobs) end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    EXPECT_EQ(T.Before().Text, "1");
    EXPECT_EQ(T.After().Text, "after1");
    EXPECT_EQ(T.Before().Text, "2");
    // Touched: the next job starts from a fresh state.
    const auto Path = std::filesystem::path(T.ScriptPath());
    std::filesystem::last_write_time(Path, std::filesystem::last_write_time(Path) + std::chrono::seconds(2));
    EXPECT_EQ(T.Before().Text, "1");
    // A script that no longer loads fails phase 1 until it is mended.
    T.Script("function Event.OnBeginConvert(\n");
    EXPECT_EQ(T.Before().Code, LUADLL_LOAD_FAILED);
    EXPECT_EQ(T.Before().Code, LUADLL_LOAD_FAILED);
    T.Script("function Event.OnBeginConvert() print('mended') end\n");
    EXPECT_EQ(T.Before().Text, "mended");
}

// Whether a descriptor of this process (the library's) is open on Path.
bool OpenHere(const std::string& Path) {
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Error;
        if (std::filesystem::read_symlink(Entry.path(), Error) == Path)
            return true;
    }
    return false;
}

// The guide's log file kept in a global (logf = logf or io.open(..., "a"))
// and a connection kept in a global serve every job of the script, six in a
// row, while a file and a connection a job lets go are closed as it ends.
// What the script keeps counts against its bound on handles from job to
// job: keeping more every job fails the job that reaches the bound, and the
// next job starts afresh.
TEST(TabrixExports, HandlesKeptInGlobalsServeJobAfterJobWithinTheBound) {
    TTabrix T;
    KvTcpListener Peer;
    const int Port = KvFreePort();
    Peer.Open(Port);
    const std::string Log = T.Dir.Path("jobs.log");
    const std::string Dropped = T.Dir.Write("dropped", "x");
    T.Script("function Event.OnBeginConvert(p, m, j)\n"
             "  logf = logf or io.open('" +
             Log +
             "', 'a')\n"
             "  conn = conn or connect('127.0.0.1', " +
             std::to_string(Port) +
             ")\n"
             "  assert(logf:write(j.queue, '\\n')) logf:flush()\n"
             "  assert(conn:send(j.queue .. '\\n'))\n"
             "  local file, peer = io.open('" +
             Dropped + "'), connect('127.0.0.1', " + std::to_string(Port) +
             ")\n"
             "  assert(file and peer)\n"
             "end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    std::string Queues;
    for (int Job = 1; Job <= 6; ++Job) {
        SCOPED_TRACE(Job);
        const std::string Queue = "Q" + std::to_string(Job);
        const TAnswer Before = T.Before({"queue=" + Queue});
        ASSERT_EQ(Before.Code, LUADLL_OK) << Before.Text;
        ASSERT_EQ(T.After().Code, LUADLL_OK);
        Queues += Queue + "\n";
        EXPECT_TRUE(OpenHere(Log));
        EXPECT_FALSE(OpenHere(Dropped));
    }
    EXPECT_EQ(KvReadAll(Log), Queues);
    // The kept connection came first and brought every job's line; each
    // connection a job let go has been closed.
    KvTcpConnection Kept = Peer.Accept(KvWaitLimitMs);
    ASSERT_TRUE(Kept.Valid());
    std::string Lines;
    char Buffer[256];
    while (Lines.size() < Queues.size()) {
        const int64_t Got = Kept.Receive(Buffer, sizeof Buffer);
        ASSERT_GT(Got, 0);
        Lines.append(Buffer, static_cast<size_t>(Got));
    }
    EXPECT_EQ(Lines, Queues);
    for (int Job = 1; Job <= 6; ++Job) {
        KvTcpConnection LetGo = Peer.Accept(KvWaitLimitMs);
        ASSERT_TRUE(LetGo.Valid());
        EXPECT_EQ(LetGo.Receive(Buffer, sizeof Buffer), 0);
    }

    const int Bound = LuaHandleBound();
    T.Script("function Event.OnBeginConvert()\n"
             "  pile = pile or {}\n"
             "  for i = 1, " +
             std::to_string(Bound / 2 + 1) + " do pile[#pile + 1] = assert(io.open('" + Dropped +
             "')) end\n"
             "  print(#pile)\n"
             "end\n");
    EXPECT_EQ(T.Before().Text, std::to_string(Bound / 2 + 1));
    ASSERT_EQ(T.After().Code, LUADLL_OK);
    const TAnswer Full = T.Before();
    EXPECT_EQ(Full.Code, LUADLL_RUN_ERROR);
    EXPECT_NE(Full.Text.find(fmt::format(TextTooManyHandles, Bound)), std::string::npos) << Full.Text;
    EXPECT_EQ(T.Before().Text, std::to_string(Bound / 2 + 1));
}

// A file far larger than the scripts' memory (20 GB, sparse) that a job's
// script runs fails the job at the delivered memory limit (512 MB), which
// the text names: the true cause, where a read outside the bound ran past
// the time limit and was given up as a call that does not answer.
TEST(TabrixExports, AScriptThatReadsAHugeFileFailsItsJobAtTheMemoryLimit) {
    TTabrix T;
    const std::string Huge = T.Dir.Path("huge.lua");
    KvWriteFile(Huge, "");
    std::filesystem::resize_file(Huge, std::uintmax_t{20} << 30);
    T.Script("function Event.OnBeginConvert() dofile('" + Huge + "') end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    const TAnswer A = T.Before();
    EXPECT_EQ(A.Code, LUADLL_MEMORY_ERROR);
    EXPECT_EQ(
        A.Text.rfind("The script needed more than its memory limit of 512 MB ([OTHER] SCRIPTMEMORYMB) and "
                     "was stopped.",
                     0),
        0u)
        << A.Text;
}

TEST(TabrixExports, Lua4ScriptsRun) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert(p, m, j)\n"
             "  local t = {}\n"
             "  tinsert(t, strsub(j.queue, 1, 3))\n"
             "  tinsert(t, (gsub('a-b', '-', '+')))\n"
             "  local keys = ''\n"
             "  for k, v in {x = 1} do keys = keys .. k .. v end\n"
             "  print(getn(t), t[1], t[2], keys)\n"
             "end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    const TAnswer A = T.Before({"queue=PRT01"});
    EXPECT_EQ(A.Code, LUADLL_OK) << A.Text;
    EXPECT_EQ(A.Text, "2PRTa+bx1");
}

// The first grid line of each page of the report.
std::vector<std::string> FirstLines(const std::string& Stream) {
    std::vector<std::string> Lines;
    TFmtStreamLua Text(Stream, TFmtOpenMode::ReadOnly);
    for (int Page : {1, 2, 3}) {
        Text.FirstPage();
        Text.LoadPage(Page);
        Lines.push_back(Text.GridLines()[0]);
    }
    return Lines;
}

TEST(TabrixExports, AnEditedLineOfPage2GoesIntoTheTextFile) {
    TTabrix T;
    // Page 2 of the report opens with "line 01 at 8 lpi" from column 5.
    T.Script("function Event.OnBeginConvert(p, m, j)\n"
             "  local first = GetPageLine(2, 1)\n"
             "  p.texts[1] = string.gsub(first, 'line 01', 'line 0X')\n"
             "  print(p.pageno, ' ', strtrim(GetLine(1)))\n"
             "end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    const std::string Items = KvReadAll(FmtStreamPath(T.Stream037, ".lik"));
    const std::string Texts = KvReadAll(T.Stream037);
    std::vector<std::string> Expected = FirstLines(T.Stream037);
    ASSERT_EQ(Expected[1].substr(4, 16), "line 01 at 8 lpi");
    Expected[1][10] = 'X';
    const TAnswer A = T.Before();
    ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
    // GetLine returns to page 1 (and writes page 2's edit on the way).
    EXPECT_EQ(A.Text.rfind("2ACME GmbH", 0), 0u) << A.Text;
    EXPECT_EQ(FirstLines(T.Stream037), Expected);
    EXPECT_EQ(KvReadAll(FmtStreamPath(T.Stream037, ".lik")), Items);
    const std::string Edited = KvReadAll(T.Stream037);
    ASSERT_EQ(Edited.size(), Texts.size());
    size_t Changed = 0;
    for (size_t I = 0; I < Texts.size(); ++I)
        Changed += Texts[I] != Edited[I];
    EXPECT_EQ(Changed, 1u);
}

TEST(TabrixExports, ProgressFollowsEachPageReadAfterTheFirstOutsidePhase1) {
    TTabrix T;
    const char* Body = "(p) GetPageLine(3, 1) GetPageLine(2, 1) end\n";
    T.Script(std::string("function Event.OnBeginConvert") + Body + "function Event.OnBeginSecure" + Body +
             "function Event.OnEndConvert" + Body);
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    EXPECT_EQ(T.Before().Code, LUADLL_OK);
    EXPECT_EQ(T.Ticks, 0);
    EXPECT_EQ(T.Secure().Code, LUADLL_OK);
    EXPECT_EQ(T.Ticks, 2);
    EXPECT_EQ(T.After().Code, LUADLL_OK);
    EXPECT_EQ(T.Ticks, 4);
}

TEST(TabrixExports, EventsTheScriptDropsAreNotRun) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert() Event.OnBeginSecure = nil print('phase 1') end\n"
             "function Event.OnBeginSecure() print('phase 2') end\n"
             "function Event.OnEndConvert() print('phase 3') end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    EXPECT_EQ(T.Before().Text, "phase 1");
    EXPECT_EQ(T.Secure().Text, "");
    EXPECT_EQ(T.After().Text, "phase 3");
    // Dropped in phase 2: phase 3 has nothing to run, and the job goes on.
    T.Script("function Event.OnBeginConvert() print('phase 1') end\n"
             "function Event.OnBeginSecure() Event.OnEndConvert = nil print('phase 2') end\n"
             "function Event.OnEndConvert() print('phase 3') end\n");
    EXPECT_EQ(T.Before().Text, "phase 1");
    EXPECT_EQ(T.Secure().Text, "phase 2");
    const TAnswer After = T.After();
    EXPECT_EQ(After.Code, LUADLL_OK) << After.Text;
    EXPECT_EQ(After.Text, "");
}

// A job whose stream cannot be read fails with the library's number for a
// failure that is no Lua error, its "unknown error" text and the cause; the
// next job runs the script again.
TEST(TabrixExports, AJobWhoseStreamIsDamagedGivesTheUnknownErrorAndItsCause) {
    TTabrix T;
    T.Script("function Event.OnBeginConvert(p, m, j) print(p.pagecount) end\n");
    ASSERT_EQ(T.Load().Code, LUADLL_OK);
    T.Dir.Write("bad.lik", std::string("\x01\x02\x03", 3)); // a header cut short
    T.Dir.Write("bad.lix", "");
    T.JobStream = T.Dir.Path("bad.lix");
    const TAnswer Damaged = T.Before();
    EXPECT_EQ(Damaged.Code, LUADLL_SCRIPT_ERROR);
    EXPECT_NE(Damaged.Text.find("Unknown Lua for Korvel Error.\r\nFormatted stream is damaged."),
              std::string::npos)
        << Damaged.Text;
    T.JobStream = T.Stream037;
    const TAnswer Next = T.Before();
    EXPECT_EQ(Next.Code, LUADLL_OK) << Next.Text;
    EXPECT_EQ(Next.Text, "3");
}

} // namespace
