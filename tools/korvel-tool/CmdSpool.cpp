// korvel-tool spool FILE [--raw] [--res FOLDER]: the data type of a spool
// data file and, for data led by an IBM i attribute record, the [OS400] keys
// as the job's control file would hold them.

#include <cstdio>
#include <filesystem>

#include "jobs/EngineContext.h"
#include "jobs/JdescLpd.h"
#include "jobs/JdescUnit.h"
#include "jobs/JobFiles.h"
#include "spool/ScsStream.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "settings/IniDesc.h"
#include "settings/TransTable.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

void PrintLine(std::string_view Line) {
    // Host texts go out as the control file holds them: CP1252 bytes.
    std::fwrite(Line.data(), 1, Line.size(), stdout);
    std::fputc('\n', stdout);
}

// The installation's settings (for the date pictures of DATELONG): the
// settings file of the base folder above Res, else its delivered default,
// else the built-in defaults. Nothing is moved or written.
TIniDesc InstalledSettings(const std::string& ResFolder) {
    const KvBaseFolder Base = KvBaseFolder::OfRes(ResFolder);
    TIniDesc Desc;
    for (const std::string& Path : {Base.SettingsFile(), Base.DeliveredSettingsFile()}) {
        if (KvFileExists(Path)) {
            Desc.ReadSettings(TPinFile(Path));
            return Desc;
        }
    }
    Desc.ReadSettings(TPinFile(std::string()));
    return Desc;
}

int RunSpool(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args, {"raw"});
    if (Options.Positional.size() != 1)
        throw KvUsageError{"spool FILE [--raw] [--res FOLDER]"};
    const bool Raw = Options.Has("raw");
    const std::string Res = Options.Get("res", KvToolResFolder());

    TTransTable Tables(Res);
    TScsStream Stream(Options.Positional[0], TScsOpenMode::ReadOnly);
    Stream.FSetTransTable(&Tables.GetTable(Tables.DefaultLanguage()));
    const std::string Type = Stream.DetectStreamType(Raw);
    PrintLine("STREAMTYPE=" + Type);
    if (Type != StreamEbc400 && Type != StreamPcl400)
        return 0;

    // The received-job description decodes the record as the listener's
    // would, on a job path in a folder that does not exist, so it reads,
    // locks, renames and deletes no file.
    const std::string NoBase = (std::filesystem::temp_directory_path() / "korvel-tool-spool-nobase").string();
    TEngineContext Context(NoBase);
    JdescApplySettings(Context, InstalledSettings(Res));
    TJdescLpd Job(Context, TJobFiles(Context.Base().QueueLpd(), ReceivedJobName(0)).ControlData());
    TStringList Tags;
    Job.ReadUserDefinedTags(Tags, Stream, Tables, Raw);
    for (const auto& Line : Job.Os400Lines(Stream, Type))
        PrintLine(Line);
    return 0;
}

const KvToolCommand Spool("spool", "spool FILE [--raw] [--res FOLDER]", RunSpool);

} // namespace
