// korvel-tool con FILE [--base DIR]: the job description read from a control
//   file; a failed job's [ERROR] section follows as written.
// korvel-tool dbrec FILE [--base DIR]: the job database record built from it.
// korvel-tool jobsdb [--base DIR] [JOB]: the records of the job database.

#include <cstdio>
#include <filesystem>

#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "jobs/JobsDb.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/ResLoader.h"
#include "settings/TextLines.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

void PrintBytes(std::string_view Bytes) { std::fwrite(Bytes.data(), 1, Bytes.size(), stdout); }

// A control file lies in <base>/Queue/<folder>/<job>.Con: its base folder is
// two levels above it unless --base names one.
std::string BaseFolderOf(const KvToolOptions& Options, const std::string& ConPath) {
    if (Options.Has("base"))
        return KvBaseFolder(Options.Get("base")).Absolute().Root();
    return KvBaseFolder::OfQueueFile(ConPath).Root();
}

std::string ControlFileArg(const KvToolOptions& Options, const char* Usage) {
    if (Options.Positional.size() != 1)
        throw KvUsageError{Usage};
    const std::string& Path = Options.Positional[0];
    if (!KvFileExists(Path))
        throw KvError(ErrGeneral, "Control file not found: " + Path);
    // Absolute, so that the record's path below the base folder is right.
    return std::filesystem::absolute(Path).lexically_normal().string();
}

// The description of a control file, every section read; the file is left
// as it is (the job database rebuild would delete one without [WORK]).
void ReadJob(TJdescBase& Job) {
    const TPinFile File = JobControlFile(Job.ConPath);
    Job.ReadAll(File);
}

int RunCon(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args);
    const std::string Path = ControlFileArg(Options, "con FILE [--base DIR]");
    TEngineContext Context(BaseFolderOf(Options, Path));
    TJdescBase Job(Context, Path);
    ReadJob(Job);
    // A failed job's error is what its control file says, never the 0 of a
    // description that has not failed itself.
    const TPinFile File = JobControlFile(Path);
    const bool Failed = File.SectionExists(SecError);
    if (Failed) {
        Job.ErrorCode = File.ReadInteger(SecError, KeyCode, 0);
        TStringList Txt;
        File.ReadLines(Txt, SecError, KeyTxt, false);
        Job.ErrorText = KvJoinLines(Txt, "\n");
    }
    for (const auto& [Name, Value] : Job.FieldList())
        PrintBytes(Name + "=" + KvOneLine(Value) + "\n");
    // And the section as written, for what the fields cannot show.
    if (Failed) {
        PrintBytes("[" + std::string(SecError) + "]\n");
        for (const std::string& Line : File.ReadSectionValues(SecError))
            PrintBytes(KvOneLine(Line) + "\n");
    }
    return 0;
}

int RunDbRec(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args);
    const std::string Path = ControlFileArg(Options, "dbrec FILE [--base DIR]");
    TEngineContext Context(BaseFolderOf(Options, Path));
    // Status texts of the base folder's installation, else of this tool's.
    std::string Texts = Context.Base().Resources().TextsFile();
    if (!KvFileExists(Texts))
        Texts = KvResFolder(KvToolResFolder()).TextsFile();
    TResLoader Loader(Texts);
    JdescInitTables(Context, [&Loader](int Id) { return Loader.GetText(Id); });
    TJdescBase Job(Context, Path);
    const TPinFile File = JobControlFile(Path);
    Job.ReadLpdSection(File);
    Job.ReadOs400Section(File);
    Job.ReadPageSection(File);
    Job.ReadBurstSection(File);
    Job.ReadDestination(File);
    PrintBytes(Job.BuildDbRecord());
    return 0;
}

int RunJobsDb(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args);
    if (Options.Positional.size() > 1)
        throw KvUsageError{"jobsdb [--base DIR] [JOB]"};
    const TEngineContext Context(Options.Get("base", "."));
    if (Options.Positional.size() == 1) {
        const auto Record = TJobsDb::ReadOne(Context.Base().JobsDbFile(), Context.Base().JobsDbLockFile(),
                                             Options.Positional[0]);
        if (!Record)
            throw KvError(ErrGeneral, "No record for job " + Options.Positional[0]);
        PrintBytes(*Record);
        return 0;
    }
    for (const auto& [Key, Record] :
         TJobsDb::ReadAll(Context.Base().JobsDbFile(), Context.Base().JobsDbLockFile()))
        PrintBytes(Key + "\n");
    return 0;
}

const KvToolCommand Con("con", "con FILE [--base DIR]", RunCon);
const KvToolCommand DbRec("dbrec", "dbrec FILE [--base DIR]", RunDbRec);
const KvToolCommand JobsDb("jobsdb", "jobsdb [--base DIR] [JOB]", RunJobsDb);

} // namespace
