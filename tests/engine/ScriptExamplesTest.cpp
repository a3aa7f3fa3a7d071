// The examples of the script reference (doc/scripting.md) print what it says
// they print, in a job as the reference describes it: the guide's statement
// report sent by alice with rlpr to the queue PRT01 of korvel-enginehost on
// the delivered settings. The examples of the Job, Page and Functions tables
// run one after the other in the job script's OnBeginConvert; each event's
// example is the job script of a job of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/JobFiles.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "settings/PinFile.h"
#include "tests/engine/ConvHostSupport.h"
#include "tests/scripting/ScriptReferenceDoc.h"
#include "tests/support/TestSupport.h"

namespace {

// A base folder on the delivered settings and resources, listening on a port
// of its own, with the guide's statement report made into SCS.
struct TExampleBase {
    KvTempDir Dir;
    int Port = KvFreePort(2000, 8999);
    std::string Base = Dir.Path("base");
    std::string Report;

    TExampleBase() {
        const std::string Ini =
            Dir.Write("base/Korvel.ini", KvReadAll(KvStagedBase().DeliveredSettingsFile()));
        TPinFile File(Ini);
        File.WriteInteger("LPD", "PORT", Port);
        File.UpdateFile();
        KvCreateFolders(KvBaseFolder(Base).Markup());
        KvLinkStagedResources(KvBaseFolder(Base));
        Report = WriteStatementsScs(Dir);
    }

    // Runs Script as the job script of one job; the job's name, once it has
    // ended in Queue/Final (empty when its conversion did not end).
    std::string RunJob(const std::string& Script, const std::string& Name) {
        Dir.Write("base/Markup/KorvelScript.lua", Script);
        THost Host(Base, Dir.Path(Name + ".out"));
        EXPECT_EQ(Host.WaitFor("^ready$"), "ready") << Host.Output();
        const KvRunResult Sent = KvSendWithRlpr(Port, "PRT01", Report, {"-U", "alice"});
        EXPECT_EQ(Sent.Status, 0) << Sent.Err;
        const std::string Job = Host.WaitFor("^117 0 (LP[0-9]{6})$");
        EXPECT_FALSE(Job.empty()) << Host.Output();
        const std::string Con = KvBaseFolder(Base).QueueFinal() + "/" + Job + ".Con";
        if (!Job.empty()) {
            EXPECT_TRUE(KvWaitUntil([&] { return KvFileExists(Con); })) << Host.Output();
        }
        // A job may leave more behind it (a burst job its parts): they end
        // with this host, so the next job's host converts its job alone.
        EXPECT_TRUE(KvWaitUntil([&] { return JobsWaiting().empty(); }))
            << "still waiting: " << JobsWaiting() << "\n"
            << Host.Output();
        EXPECT_EQ(Host.Stop(), 0);
        return Job;
    }

    // The control files of the jobs not yet in Queue/Final or held.
    std::string JobsWaiting() const {
        const KvBaseFolder Folders(Base);
        std::string Names;
        for (const std::string& Folder : {Folders.QueueLpd(), Folders.QueueWork(), Folders.QueueMail()})
            for (const std::string& Name : KvListFolderFiles(Folder))
                if (IsControlFileName(Name))
                    Names += Name + " ";
        return Names;
    }
};

// The example rows of Tables, in their order.
std::vector<TReferenceRow> Examples(std::initializer_list<const char*> Tables) {
    std::vector<TReferenceRow> Rows;
    for (const char* Table : Tables)
        for (TReferenceRow& Row : ReferenceTable(Table))
            if (Row.HasExample)
                Rows.push_back(std::move(Row));
    return Rows;
}

std::string Where(const TReferenceRow& Row) {
    return "doc/scripting.md:" + std::to_string(Row.Line) + " (" + Row.Table + ") " + Row.Names.front();
}

} // namespace

TEST(ScriptExamples, JobPageAndFunctionExamplesPrintWhatTheReferenceSays) {
    const std::vector<TReferenceRow> Rows =
        Examples({"Job script / Job", "Job script / Page", "Job script / Functions"});
    ASSERT_FALSE(Rows.empty());
    TExampleBase B;
    // Each example runs as a chunk of its own with page, message and job of
    // the event and the service's own print; a line "~~~" follows what each
    // printed. The job's [LUA] section keeps the printed lines, at most 99:
    // the examples run 30 to a job.
    constexpr size_t PerJob = 30;
    std::vector<std::string> Printed;
    for (size_t First = 0; First < Rows.size(); First += PerJob) {
        std::string Script = "local examples = {\n";
        for (size_t I = First; I < std::min(Rows.size(), First + PerJob); ++I)
            Script += "  " + LuaLongString(Rows[I].Code) + ",\n";
        Script +=
            "}\n"
            "function Event.OnBeginConvert(page, message, job)\n"
            "  for _, code in ipairs(examples) do\n"
            "    local env = setmetatable({}, {__index = _ENV})\n"
            "    local chunk, fault = load('local page, message, job = ...\\n' .. code, 'example', 't', "
            "env)\n"
            "    local ok = chunk ~= nil\n"
            "    if ok then ok, fault = pcall(chunk, page, message, job) end\n"
            "    if not ok then print('error: ' .. tostring(fault)) end\n"
            "    print('~~~')\n"
            "  end\n"
            "end\n";
        const std::string Job = B.RunJob(Script, "fields" + std::to_string(First));
        ASSERT_FALSE(Job.empty());
        TPinFile Con(KvBaseFolder(B.Base).QueueFinal() + "/" + Job + ".Con");
        TStringList Lines;
        Con.ReadLines(Lines, "LUA", "PRINT", false);
        std::string Example;
        for (const std::string& Line : Lines) {
            if (Line != "~~~") {
                Example += (Example.empty() ? "" : " / ") + Line;
                continue;
            }
            Printed.push_back(Example);
            Example.clear();
        }
    }
    ASSERT_EQ(Printed.size(), Rows.size());
    for (size_t I = 0; I < Rows.size(); ++I)
        EXPECT_EQ(Printed[I], Rows[I].Prints) << Where(Rows[I]) << ": " << Rows[I].Code;
}

TEST(ScriptExamples, EachEventExampleIsTheScriptOfAJob) {
    const std::vector<TReferenceRow> Rows = Examples({"Job script / Event"});
    ASSERT_FALSE(Rows.empty());
    TExampleBase B;
    for (const TReferenceRow& Row : Rows) {
        SCOPED_TRACE(Where(Row) + ": " + Row.Code);
        const std::string Job = B.RunJob(Row.Code + "\n", Row.Names.front());
        ASSERT_FALSE(Job.empty());
        // What the script printed is kept in the job's [LUA] section.
        TPinFile Con(KvBaseFolder(B.Base).QueueFinal() + "/" + Job + ".Con");
        TStringList Lines;
        Con.ReadLines(Lines, "LUA", "PRINT", false);
        std::string Printed;
        for (const std::string& Line : Lines)
            if (!Line.empty())
                Printed += (Printed.empty() ? "" : " / ") + Line;
        EXPECT_EQ(Printed, Row.Prints);
    }
}
