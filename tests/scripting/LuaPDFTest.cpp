// Job scripts steer their jobs through the staged library: the Message table
// tested after every event and written as the [LUA] section after phase 1,
// the user attachment, Lua bursting into the burst file, and the file and
// process functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "formatting/FmtStream.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvUsage.h"
#include "scripting/LuaPDF.h"
#include "settings/IniDesc.h"
#include "settings/PinFile.h"
#include "tests/scripting/ScriptTestSupport.h"
#include "tests/scripting/TabrixTestSupport.h"

namespace {

// A job script with its own file, loaded as the library loads a script
// named by its path; the job's control file starts empty.
struct TJobScript {
    TTabrix T;
    int Scripts = 0;

    std::string Con() const { return FmtStreamPath(T.JobStream, ".Con"); }
    void Load(const std::string& Text) {
        const std::string Path = T.Dir.Write("script" + std::to_string(++Scripts) + ".lua", Text);
        const TAnswer A = T.Load(Path);
        ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
        ClearCon();
    }
    void ClearCon() { T.Dir.Write(Con().substr(T.Dir.Root().size() + 1), ""); }
    // Phase 1 of a script whose OnBeginConvert runs Body (m is the Message table).
    TAnswer Before(const std::string& Body) {
        Load("function Event.OnBeginConvert(p, m, j)\n" + Body + "\nend\n");
        return T.Before();
    }
};

std::string Section(const std::string& Fields) { return "\r\n[LUA]\r\n" + Fields + "RUN=1\r\n\r\n"; }

struct TSectionCase {
    const char* Name;
    const char* Body;
    const char* Fields;
};

TEST(JobScriptMessage, Phase1AppendsTheFieldsTheScriptSetInListOrder) {
    const TSectionCase Cases[] = {
        {"nothing set", "", ""},
        {"switch, body, wrong case",
         "m.createpdf = 'Yes' m.mailbody = 'a\\r\\n\\r\\n50% off' m.MailSubject = 'x'",
         "CREATEPDF=1\r\nMAILBODY01=a\r\nMAILBODY03=50%25+off\r\n"},
        {"switches", "m.creatertf = true m.createasc = 'no' m.createpdf = 0 m.mailhold = 'Y'",
         "CREATEPDF=0\r\nCREATEASC=0\r\nCREATERTF=1\r\nMAILHOLD=1\r\n"},
        {"list order", "m.user = 'u' m.markup = ' INV ' m.docname = 12",
         "MARKUP=INV\r\nDOCNAME=12\r\nUSER=u\r\n"},
        {"numbers", "m.printcopies = 3.0 m.noaddressaction = '2' m.docsignature = -1",
         "DOCSIGNATURE=-1\r\nPRINTCOPIES=3\r\nNOADDRESSACTION=2\r\n"},
        // A text stays on its line: no host text can start a key or a section.
        {"text with line breaks", "m.doctitle = '  Sales\\r\\n[WORK]\\tQ1 '",
         "DOCTITLE=Sales  [WORK] Q1\r\n"},
        {"body encoding", "m.mailbody = 'a+b <c> #1*\\tz\\x80 '", "MAILBODY01=a%2Bb+%3Cc%3E+%231%2Az%80\r\n"},
        {"plain lists",
         "m.clonetags = ' KEEPRPT \\n\\n*X' m.pclparameters = '&l2A\\r&l1O' m.userlogdata = 'd'",
         "PCLCMD01=&l2A\r\nPCLCMD02=&l1O\r\nCLONETAGS01=KEEPRPT\r\nCLONETAGS03=*X\r\nUSERLOGDT01=d\r\n"},
        {"burst values without bursting", "m.bursttext = ' B1 ' m.addrcode = 'A1'",
         "ADDRCODE=A1\r\nBURSTTEXT=B1\r\n"},
    };
    TJobScript S;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TAnswer A = S.Before(C.Body);
        ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
        EXPECT_EQ(KvReadAll(S.Con()), Section(C.Fields));
    }
}

TEST(JobScriptMessage, ABodyKeepsItsFirst99Lines) {
    TJobScript S;
    const TAnswer A =
        S.Before("local t = {} for i = 1, 120 do t[i] = 'L' .. i end m.mailbody = table.concat(t, '\\n')");
    ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
    std::string Fields;
    for (int I = 1; I <= 99; ++I)
        Fields += (I < 10 ? "MAILBODY0" : "MAILBODY") + std::to_string(I) + "=L" + std::to_string(I) + "\r\n";
    EXPECT_EQ(KvReadAll(S.Con()), Section(Fields));
}

TEST(JobScriptMessage, ABadValueGives998AndNoSection) {
    const TSectionCase Cases[] = {
        {"fraction", "m.printcopies = 2.7", "printcopies - value should be an integer."},
        {"not positive", "m.noaddressaction = 0", "noaddressaction - value should be a positive integer."},
        {"not 0 or 1", "m.createpdf = 2", "createpdf - value should be 0 or 1."},
        {"table for a text", "m.doctitle = {}", "doctitle - value should be a string."},
        {"function for a text", "m.mailbody = print", "mailbody - value should be a string."},
    };
    TJobScript S;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TAnswer A = S.Before(std::string("m.createasc = 1 ") + C.Body);
        EXPECT_EQ(A.Code, LUADLL_MESSAGE_INVALID);
        EXPECT_EQ(A.Text, std::string("\r\n") + C.Fields);
        EXPECT_EQ(KvReadAll(S.Con()), "");
    }
}

TEST(JobScriptMessage, EachPhase1AppendsASectionLaterPhasesOnlyTestTheTable) {
    TJobScript S;
    S.Load("function Event.OnBeginConvert(p, m, j) m.docname = 'D' .. (j.n or 0) end\n"
           "function Event.OnBeginSecure(p, m, j) m.printcopies = 0.5 end\n"
           "function Event.OnEndConvert(p, m, j) print(m.printcopies, m.docname) end\n");
    ASSERT_EQ(S.T.Before({"x=1"}).Code, LUADLL_OK);
    ASSERT_EQ(S.T.Before({"x=1", "y=2"}).Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(S.Con()), Section("DOCNAME=D2\r\n") + Section("DOCNAME=D3\r\n"));
    // The secure point gets phase 1's table, fails its test and writes nothing.
    const TAnswer Secure = S.T.Secure();
    EXPECT_EQ(Secure.Code, LUADLL_MESSAGE_INVALID);
    EXPECT_EQ(Secure.Text, "\r\nprintcopies - value should be an integer.");
    EXPECT_EQ(S.T.After().Code, LUADLL_MESSAGE_INVALID);
    EXPECT_EQ(KvReadAll(S.Con()), Section("DOCNAME=D2\r\n") + Section("DOCNAME=D3\r\n"));

    // A script that only defines OnBegin writes no section.
    S.Load("function Event.OnBegin() end\n");
    EXPECT_EQ(S.T.Before().Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(S.Con()), "");
}

TEST(JobScriptMessage, PasswordsAreWrittenScrambled) {
    TJobScript S;
    const TAnswer A =
        S.Before("m.zippassword = ' zip secret ' m.docencryptowner = 'owner' m.docencryptuser = 'user' "
                 "m.docencryptuser = '*'");
    ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
    const std::string Con = KvReadAll(S.Con());
    for (const char* Plain : {"zip secret", "owner", "DOCENCRYPTOWNER", "=*"})
        EXPECT_EQ(Con.find(Plain), std::string::npos) << Plain << "\n" << Con;
    // The order of the fields and what the engine reads back.
    EXPECT_LT(Con.find("\r\nZIPPASSWORD="), Con.find("\r\nDOCENCRYPTMASTER="));
    EXPECT_LT(Con.find("\r\nDOCENCRYPTMASTER="), Con.find("\r\nDOCENCRYPTUSER="));
    const TPinFile File(S.Con());
    EXPECT_EQ(ReadZipPassword(File, "LUA", "ZIPPASSWORD"), "zip secret");
    EXPECT_EQ(ReadZipPassword(File, "LUA", "DOCENCRYPTMASTER"), "owner");
    EXPECT_EQ(ReadZipPassword(File, "LUA", "DOCENCRYPTUSER"), "*");
}

TEST(JobScriptMessage, TheUserAttachmentLandsBesideTheControlFile) {
    TJobScript S;
    const std::string Pdf = S.T.Dir.Write("in/report.pdf", "%PDF attachment");
    const std::string Target = FmtStreamPath(S.T.JobStream, ".pdf");

    // Copied, also when a move is asked for as well.
    ASSERT_EQ(S.Before("m.copyuserattachment = '" + Pdf + "'").Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(Target), "%PDF attachment");
    EXPECT_NE(KvReadAll(S.Con()).find("\r\nCOPYUSERATTACHMENT=" + Pdf + "\r\n"), std::string::npos);
    std::remove(Target.c_str());
    ASSERT_EQ(S.Before("m.moveuserattachment = '" + Pdf + "' m.copyuserattachment = '" + Pdf + "'").Code,
              LUADLL_OK);
    EXPECT_TRUE(KvFileExists(Pdf));
    EXPECT_EQ(KvReadAll(Target), "%PDF attachment");

    // Moved in phase 1: phase 3 names a file that is gone.
    std::remove(Target.c_str());
    S.Load("function Event.OnBeginConvert(p, m, j) m.moveuserattachment = '" + Pdf +
           "' end\n"
           "function Event.OnEndConvert() end\n");
    ASSERT_EQ(S.T.Before().Code, LUADLL_OK);
    EXPECT_FALSE(KvFileExists(Pdf));
    EXPECT_EQ(KvReadAll(Target), "%PDF attachment");
    const TAnswer After = S.T.After();
    EXPECT_EQ(After.Code, LUADLL_MESSAGE_INVALID);
    EXPECT_EQ(After.Text, "\r\nLUA attachment: " + Pdf + " - No such file or directory");
}

TEST(JobScriptMessage, AnAttachmentNeverReplacesAFileOfTheJob) {
    TJobScript S;
    for (const char* Name : {"x.Con", "x.LIX", "y.lik", "y.flt", "z.Log", "z.lpr", "z.Tmp"}) {
        SCOPED_TRACE(Name);
        const std::string Own = S.T.Dir.Write(std::string("in/") + Name, "attachment");
        const std::string Stream = KvReadAll(S.T.JobStream);
        const TAnswer A = S.Before("m.copyuserattachment = '" + Own + "'");
        EXPECT_EQ(A.Code, LUADLL_MESSAGE_INVALID);
        EXPECT_EQ(A.Text, "\r\nUser attachment would replace a file of the job: " + Own);
        EXPECT_EQ(KvReadAll(S.Con()), Section("COPYUSERATTACHMENT=" + Own + "\r\n"));
        EXPECT_EQ(KvReadAll(S.T.JobStream), Stream);
    }
}

// Lua bursting over a report whose line 2 names the customer ("Customer
// 000000"); an empty text is a blank page.
struct TBurstCase {
    const char* Name;
    std::vector<std::string> Customers;
    const char* Flt; // "" when no burst file may exist
    const char* Fields;
};

TEST(JobScriptBurst, ChangesOfTheBurstTextGroupThePages) {
    const char* Script = "function Event.OnBeginConvert(p, m, j) m.luaburst = 1 m.bursttext = '' end\n"
                         "function Event.OnBurstPage(p, m, j) m.bursttext = strsub(p.texts[2], 10, 15) end\n";
    const TBurstCase Cases[] = {
        {"two customers",
         {"000000", "000000", "000001", "000001", "000001"},
         "2\r\n\r\n000000\r\n0\r\n\r\n3\r\n\r\n000001\r\n1\r\n\r\n",
         "LUABURST=1\r\nBURSTTEXT=\r\nBURSTCOUNT=2\r\n"},
        {"one customer",
         {"000000", "000000", "000000", "000000", "000000"},
         "",
         "LUABURST=1\r\nBURSTTEXT=000000\r\nBURSTCOUNT=1\r\n"},
        {"blank first page",
         {"", "000000", "000000", "000001", "000001"},
         "3\r\n\r\n000000\r\n0\r\n\r\n2\r\n\r\n000001\r\n1\r\n\r\n",
         "LUABURST=1\r\nBURSTTEXT=\r\nBURSTCOUNT=2\r\n"},
        {"a customer again",
         {"000000", "000001", "000001", "000000", ""},
         "1\r\n\r\n000000\r\n0\r\n\r\n2\r\n\r\n000001\r\n0\r\n\r\n2\r\n\r\n000000\r\n1\r\n\r\n",
         "LUABURST=1\r\nBURSTTEXT=\r\nBURSTCOUNT=3\r\n"},
        {"no customer", {"", "", ""}, "", "LUABURST=1\r\nBURSTTEXT=\r\n"},
    };
    TJobScript S;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::vector<std::string>> Pages;
        for (const std::string& Customer : C.Customers)
            Pages.push_back(Customer.empty()
                                ? std::vector<std::string>{}
                                : std::vector<std::string>{"INVOICE LIST", "Customer " + Customer});
        S.T.JobStream = WriteTextStream(S.T.Dir, C.Name, Pages);
        S.Load(Script);
        const TAnswer A = S.T.Before();
        ASSERT_EQ(A.Code, LUADLL_OK) << A.Text;
        EXPECT_EQ(KvReadAll(S.Con()), Section(C.Fields));
        const std::string Flt = FmtStreamPath(S.T.JobStream, ".flt");
        EXPECT_EQ(KvFileExists(Flt), *C.Flt != '\0');
        EXPECT_EQ(KvReadAll(Flt), C.Flt);
    }
}

TEST(JobScriptBurst, AddressCodesFailingPagesAndAFailedBurstFile) {
    TJobScript S;
    S.T.JobStream = WriteTextStream(S.T.Dir, "J2",
                                    {{"X", "Customer A"},
                                     {"X", "Customer A"},
                                     {"Y", "Customer B"},
                                     {"Y", "Customer B"},
                                     {"Y", "Customer B"}});
    const std::string Flt = FmtStreamPath(S.T.JobStream, ".flt");
    // The address code of a group is the one set on its first page.
    S.Load("function Event.OnBeginConvert(p, m, j) m.luaburst = 'yes' m.addrcode = '?' end\n"
           "function Event.OnBurstPage(p, m, j)\n"
           "  m.addrcode = strtrim(p.text) m.bursttext = strsub(p.texts[2], 10, 10)\n"
           "end\n");
    ASSERT_EQ(S.T.Before().Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(Flt), "2\r\nX\r\nA\r\n1\r\n\r\n3\r\nY\r\nB\r\n1\r\n\r\n");
    EXPECT_EQ(KvReadAll(S.Con()), Section("ADDRCODE=\r\nLUABURST=1\r\nBURSTTEXT=\r\nBURSTCOUNT=2\r\n"));

    // A failing OnBurstPage leaves its page in the group the table names.
    std::remove(Flt.c_str());
    S.Load("function Event.OnBeginConvert(p, m, j) m.luaburst = 1 end\n"
           "function Event.OnBurstPage(p, m, j)\n"
           "  if p.pageno == 3 then error('page 3') end\n"
           "  m.bursttext = strsub(p.texts[2], 10, 10)\n"
           "end\n");
    ASSERT_EQ(S.T.Before().Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(Flt), "3\r\n\r\nA\r\n0\r\n\r\n2\r\n\r\nB\r\n1\r\n\r\n");

    // A burst file that cannot be made ends the bursting; the groups found
    // are reported, so the engine refuses a file that does not cover them.
    std::remove(Flt.c_str());
    ASSERT_EQ(::mkdir(Flt.c_str(), 0700), 0);
    S.ClearCon();
    ASSERT_EQ(S.T.Before().Code, LUADLL_OK);
    EXPECT_EQ(KvReadAll(S.Con()), Section("LUABURST=1\r\nBURSTTEXT=\r\nBURSTCOUNT=2\r\n"));
}

struct TSplitCase {
    const char* Line;
    std::vector<std::string> Arguments;
};

TEST(JobScriptFiles, ACommandLineSplitsAtBlanksOutsideQuotes) {
    const TSplitCase Cases[] = {
        {"", {}},
        {"  -c  \"exit 7\" ", {"-c", "exit 7"}},
        {"a\tb", {"a", "b"}},
        {"\"say \"\"hi\"\"\" x", {"say \"hi\"", "x"}},
        {"\"\" x", {"", "x"}},
        {"pre\"fix a\"b", {"prefix ab"}},
        {"$(id);rm -rf x", {"$(id);rm", "-rf", "x"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Line);
        EXPECT_EQ(SplitCommandLine(C.Line), C.Arguments);
    }
}

struct TCallCase {
    const char* Name;
    std::string Call;   // a statement of OnBeginConvert (line 1)
    std::string Result; // printed, or the start of the error text
};

TEST(JobScriptFiles, RunprocessStartsAProgramWithoutAShell) {
    TJobScript S;
    const std::string Dir = S.T.Dir.Path("out");
    KvCreateFolders(Dir);
    const TCallCase Cases[] = {
        {"exit code", "print(runprocess('/bin/sh', '-c \"exit 7\"'))", "7"},
        {"show accepted", "print(runprocess('/bin/true', '', 1))", "0"},
        {"no shell", "print(runprocess('/usr/bin/touch', '\"" + Dir + "/a b\" " + Dir + "/$(id);x'))", "0"},
        {"nothing to run", "runprocess('', '')",
         "bad arguments to 'runprocess' (no process specified)\r\nProgram stopped at line: 1"},
        {"no such program", "runprocess('/no/such/program', 'x')",
         "bad arguments to 'runprocess' (windows error-code:2)\r\nProgram stopped at line: 1"},
        {"application not a string", "runprocess({})",
         "application-name parameter must be a string.\r\nProgram stopped at line: 1"},
        {"command line not a string", "runprocess('/bin/true', {})",
         "command-line parameter must be a string.\r\nProgram stopped at line: 1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        S.Load("function Event.OnBeginConvert(p, m, j) " + C.Call + " end\n");
        const TAnswer A = S.T.Before();
        if (A.Code == LUADLL_OK)
            EXPECT_EQ(A.Text, C.Result);
        else
            EXPECT_EQ(A.Text.rfind(C.Result, 0), 0u) << A.Text;
    }
    EXPECT_TRUE(KvFileExists(Dir + "/a b"));
    EXPECT_TRUE(KvFileExists(Dir + "/$(id);x"));
}

// A program the script waits for ends with the script at its time limit,
// and so does all it started; the next job runs the script again.
TEST(JobScriptFiles, RunprocessEndsWithTheScriptAtItsTimeLimit) {
    TJobScript S;
    const std::string Started = S.T.Dir.Path("started");
    S.Load("function Event.OnBeginConvert(p, m, j)\n"
           "  if j.queue == 'SLOW' then runprocess('/bin/sh', '-c \"touch " +
           Started +
           "; sleep 60; sleep 60\"') end\n"
           "  print('ran')\n"
           "end\n");
    KvLibrary Library = KvOpenLibraryPath(KvStagedBase().Resources().Library("Tabrix"));
    const auto Bounds = Library.Entry<TLuaBoundsProc>(LuaBoundsName);
    ASSERT_NE(Bounds, nullptr);
    Bounds(1, 0);
    const TAnswer Slow = S.T.Before({"queue=SLOW"});
    Bounds(DefaultScriptTimeLimit, 0);
    EXPECT_EQ(Slow.Code, LUADLL_RUN_ERROR);
    EXPECT_NE(Slow.Text.find("time limit of 1 seconds"), std::string::npos) << Slow.Text;
    EXPECT_TRUE(KvFileExists(Started));
    EXPECT_EQ(KvRun("pgrep", {"-f", "sleep 60; sleep 60"}).Status, 1);
    EXPECT_EQ(S.T.Before({"queue=PRT01"}).Text, "ran");
}

TEST(JobScriptFiles, CopyfileAndMovefile) {
    TJobScript S;
    const std::string A = S.T.Dir.Path("a.txt"), B = S.T.Dir.Path("b.txt"), C = S.T.Dir.Path("c.txt");
    const auto Run = [&](const std::string& Call) {
        S.Load("function Event.OnBeginConvert(p, m, j) print(" + Call + ") end\n");
        return S.T.Before();
    };
    const auto Quote = [](const std::string& Path) { return "'" + Path + "'"; };
    S.T.Dir.Write("a.txt", "one");
    EXPECT_EQ(Run("copyfile(" + Quote(A) + ", " + Quote(B) + ")").Text, "0");
    EXPECT_EQ(KvReadAll(B), "one");
    S.T.Dir.Write("a.txt", "two");
    const TAnswer Kept = Run("copyfile(" + Quote(A) + ", " + Quote(B) + ", 1)");
    EXPECT_EQ(Kept.Code, LUADLL_RUN_ERROR);
    EXPECT_EQ(Kept.Text.rfind(
                  "bad arguments to 'copyfile' (windows error-code:17)\r\nProgram stopped at line: 1", 0),
              0u)
        << Kept.Text;
    EXPECT_EQ(KvReadAll(B), "one");
    EXPECT_EQ(Run("copyfile({}, " + Quote(B) + ")")
                  .Text.rfind("bad argument #1 to `copyfile' (string expected)", 0),
              0u);
    EXPECT_EQ(
        Run("copyfile(" + Quote(A) + ")").Text.rfind("bad argument #2 to `copyfile' (string expected)", 0),
        0u);

    // movefile: onto a new name, over an existing file, not over one kept.
    EXPECT_EQ(Run("movefile(" + Quote(A) + ", " + Quote(C) + ")").Text, "0");
    EXPECT_FALSE(KvFileExists(A));
    EXPECT_EQ(KvReadAll(C), "two");
    EXPECT_EQ(Run("movefile(" + Quote(C) + ", " + Quote(B) + ")").Text, "0");
    EXPECT_EQ(KvReadAll(B), "two");
    S.T.Dir.Write("a.txt", "three");
    const TAnswer NotOver = Run("movefile(" + Quote(A) + ", " + Quote(B) + ", true)");
    EXPECT_EQ(NotOver.Text.rfind("bad arguments to 'movefile' (windows error-code:17)", 0), 0u)
        << NotOver.Text;
    EXPECT_EQ(KvReadAll(A), "three");
    EXPECT_EQ(KvReadAll(B), "two");
    const TAnswer Missing = Run("movefile(" + Quote(C) + ", " + Quote(B) + ")");
    EXPECT_EQ(Missing.Text.rfind("bad arguments to 'movefile' (windows error-code:2)", 0), 0u)
        << Missing.Text;
    EXPECT_EQ(Run("movefile(" + Quote(A) + ", 1 < 2)")
                  .Text.rfind("bad argument #2 to `movefile' (string expected)", 0),
              0u);
}

} // namespace

// A job script that held much memory gives it back after its job, although
// its state lives on to the next job: the service would otherwise keep the
// peak of its largest script until a script failed. The phases run on a
// thread of their own, as the conversion's do.
TEST(JobScriptMemory, AJobThatHeldMuchGivesItBackAfterItsJob) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed in quarantine";
#endif
    TJobScript S;
    int64_t Before = 0;
    int64_t Held = 0;
    int64_t After = 0;
    std::thread Worker([&] {
        S.Load(
            "function Event.OnBeginConvert(p, m, j)\n"
            "  local t = {} for i = 1, 1000000 do t[i] = {i} end\n"
            "  local f = io.open('/proc/self/status') print(f:read('a'):match('VmRSS:%s*(%d+)')) f:close()\n"
            "end\n");
        Before = KvResidentMemoryKb();
        const TAnswer First = S.T.Before();
        EXPECT_EQ(First.Code, LUADLL_OK) << First.Text;
        Held = std::atoll(First.Text.c_str());
        const TAnswer Last = S.T.After();
        EXPECT_EQ(Last.Code, LUADLL_OK) << Last.Text;
        After = KvResidentMemoryKb();
    });
    Worker.join();
    ASSERT_GT(Held - Before, 100 * 1024);
    EXPECT_LT(After - Before, (Held - Before) / 4) << Before << " " << Held << " " << After;
}
