// korvel-tool finish FILE.Con [--was-burst] [--apply-script] [--rerun] [--base DIR]:
//   runs the end of a conversion on a converted job (destinations, results,
//   the move to its next queue folder) and prints where the job went. A job
//   that has ended (in Queue/Final) is left as it is, with a message and
//   exit status 1: finishing it again sends it on to be kept and mailed a
//   second time. --rerun does that on purpose: the job is kept into the
//   folder its destination names now, under the document name its
//   conversion gave it. A job whose conversion failed, or whose documents
//   were deleted when it ended, has nothing to finish: it is left as it is,
//   the reason named, and the exit status is 1; so is a job whose markup
//   is not there or would not be read (no settings text, one that others
//   could change, or that the service cannot read): it would be kept and
//   mailed without the destinations and texts its markup gives it. A
//   rerun keeps the job's page count. A running service is
//   told as a monitor tells it: it stores the job's new record and wakes
//   its steps, so the job is kept and mailed at once (the last line,
//   Service=, says whether it was told).
// korvel-tool keepdesc FILE.Con [--base DIR]: what the keep step would use
//   for the job (StoreFolder=<path> and the other fields as Name=value).
// korvel-tool maildesc FILE.Con [--base DIR]: what the mail step would use
//   (recipients as To=/Cc=/Bcc= lines, Attachment= lines, the mail fields).
//   A fax job's files are prepared in the command's own scratch folder and
//   go with it.
//
// finish changes the job as the conversion step would. keepdesc and
// maildesc work on a copy of the control file and leave the job as it is.
// A job that is refused (a store folder or path that would leave its place,
// a mail that cannot be sent) prints its error and exits 1. The base folder
// is --base, else the folder two levels above the control file's folder,
// which is refused unless it holds Korvel.ini: nothing is made outside a
// base folder.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "jobs/JdescConv.h"
#include "jobs/JdescKeep.h"
#include "jobs/JdescSmtp.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "service/PipeProtocol.h"
#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "settings/TextLines.h"
#include "tools/korvel-tool/ToolCommand.h"
#include "tools/korvel-tool/ToolJob.h"
#include "tools/korvel-tool/ToolService.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* FinishUsage =
    "finish FILE.Con [--was-burst] [--apply-script] [--rerun] [--base DIR]  (--rerun: finish a job that has "
    "ended, in Queue/Final, again: it is kept and mailed again)";
constexpr const char* KeepUsage = "keepdesc FILE.Con [--base DIR]";
constexpr const char* MailUsage = "maildesc FILE.Con [--base DIR]";

// Where a finished job went, and what the steps after it will use.
const TToolDumpLine<TJdescConv> FinishDump[] = {
    {"Folder", [](const TJdescConv& Job) { return fs::path(Job.ConPath).parent_path().string(); }},
    {"ConPath"},
    {"StatCode"},
    {"AddressType"},
    {"AddrSubType"},
    {"DefaultAddress"},
    {"NotifyAddress"},
    {"HoldMail"},
    {"AlsoAttach"},
    {"PrinterName"},
    {"PrintCopies"},
    {"OutputFiles"},
    {"ErrorCode"},
    {"ErrorText"},
};

// What the keep step uses: the folder it stores in and its options.
const TToolDumpLine<TJdescKeep> KeepDump[] = {
    {"StoreFolder", "StoreMain"},
    {"StoreType"},
    {"CreateFolders"},
    {"MergeDupFiles"},
    {"RenameLatest"},
    {"Generations"},
    {"GenPrefix"},
    {"NotifyUrl"},
    {"DocName"},
    {"OutputFiles", TToolShown::CommaText},
    {"AddressType"},
    {"AddrSubType"},
    {"HoldMail"},
    {"AlsoAttach"},
    {"MailSubject"},
    {"KeepAttachments"},
    {"KeepSpoolData"},
    {"UserLogName"},
};

// What the mail step uses; the attachments follow.
const TToolDumpLine<TJdescSmtp> MailDump[] = {
    {"IsReceivedJob"},
    {"AddressType"},
    {"AddrSubType"},
    {"FromAddress"},
    {"To", "ToList", TToolShown::EachLine},
    {"Cc", "CcList", TToolShown::EachLine},
    {"Bcc", "BccList", TToolShown::EachLine},
    {"Receipt"},
    {"QuoteType"},
    {"MailSubject"},
    {"MailBody"},
    {"DocName"},
    {"MaxAttSize"},
    {"SetDirectory"},
    {"AlsoAttach"},
    {"FaxError"},
};

// The described job; why it could not be described is the command's error.
template <class TJob>
std::unique_ptr<TJob> RequireDescribed(TDescribed<TJob> Described, const std::string& ConPath) {
    if (!Described)
        throw Described.Error(ConPath);
    return Described.Release();
}

// What a look at the job finds before it is changed: its description is
// built on a copy of its control file, and given up again (with the job's
// lock) before the job itself is described.
struct TFirstLook {
    // Why the markup it asks for is not read (TJdescConv::MarkupNotRead);
    // empty when it is.
    std::string MarkupNotRead;
    // It still has documents to keep or mail.
    bool HasDocuments = false;
};

TFirstLook LookAt(const TToolJobPlace& Place) {
    TToolScratchFolder Scratch("korvel-finish-");
    const auto Described =
        RequireDescribed(TJdescConv::Describe(*Place.Context, Place.CopyInto(Scratch)), Place.ConPath);
    TStringList Documents;
    return {Described->MarkupNotRead(), Described->ListAttachments(Documents, Place.ConPath)};
}

// A job whose markup is not read is not finished: it would go on without
// the destinations and texts its markup gives it.
int RefusedForItsMarkup(const std::string& ConPath, const std::string& Why) {
    std::fprintf(stderr, "korvel-tool: %s cannot be finished: %s\nNothing was changed.\n", ConPath.c_str(),
                 Why.c_str());
    return 1;
}

// Whether ConPath lies in the base folder's Queue/Final.
bool EndedJob(const TEngineContext& Context, const std::string& ConPath) {
    std::error_code Error;
    const fs::path Final = fs::weakly_canonical(Context.Base().QueueFinal(), Error);
    const fs::path Folder = fs::weakly_canonical(fs::path(ConPath).parent_path(), Error);
    return !Error && Folder == Final;
}

// The error of a job whose receipt or conversion failed, as its control
// file has it ("CVT (702) Cannot sign the PDF ..."); nothing for another
// job (one that failed to be kept or mailed has its documents).
std::optional<std::string> FailedConversion(const std::string& ConPath) {
    const TPinFile File = JobControlFile(ConPath);
    const std::string Type = File.ReadString(SecError, KeyType, "");
    if (!File.SectionExists(SecError) || (Type != ErrTypeCvt && Type != ErrTypeLpd))
        return std::nullopt;
    TStringList Txt;
    File.ReadLines(Txt, SecError, KeyTxt, false);
    return Type + " (" + std::to_string(File.ReadInteger(SecError, KeyCode, 0)) + ") " +
           KvOneLine(KvJoinLines(Txt, " "));
}

int RunFinish(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args, {"was-burst", "apply-script", "rerun"});
    if (Options.Positional.size() != 1)
        throw KvUsageError{FinishUsage};
    TToolJobPlace Place(Options, Options.Positional[0]);
    // A job that failed has no converted documents: finishing it would send
    // on nothing, or a mail without its documents, and report success.
    if (const auto Failure = FailedConversion(Place.ConPath)) {
        std::fprintf(stderr,
                     "korvel-tool: %s failed: %s; it has no converted documents to finish, and nothing was "
                     "changed. Convert it again (job action ... reprint) instead.\n",
                     Place.ConPath.c_str(), Failure->c_str());
        return 1;
    }
    // A job in the final folder has been kept, mailed or failed: finishing
    // it again would send it on once more, so that takes an explicit ask.
    const bool Ended = EndedJob(*Place.Context, Place.ConPath);
    if (!Options.Has("rerun") && Ended) {
        std::fprintf(stderr,
                     "korvel-tool: %s has ended (it is in Queue/Final); nothing was changed. "
                     "--rerun finishes it again, and it is then kept and mailed again.\n",
                     Place.ConPath.c_str());
        return 1;
    }
    // A service that cannot be told is found before the job is changed.
    TToolService Service(Place.Context->Base());
    // The queue folders the job moves to, as the engine keeps them.
    Place.Context->CreateFolders();
    const TFirstLook Look = LookAt(Place);
    if (!Look.MarkupNotRead.empty())
        return RefusedForItsMarkup(Place.ConPath, Look.MarkupNotRead);
    // A job whose documents went when it ended ([GENERAL] KEEPATT=0) would
    // be kept or mailed again without them.
    if (Ended && !Look.HasDocuments) {
        std::fprintf(stderr,
                     "korvel-tool: %s has no documents left to keep or mail again (they were deleted when it "
                     "ended); nothing was changed. Convert it again (job action ... reprint) instead.\n",
                     Place.ConPath.c_str());
        return 1;
    }
    // Mailed again on purpose: a new message with an identity of its own,
    // which the mail step does not take for one it sent before.
    if (Ended) {
        TPinFile File = JobControlFile(Place.ConPath);
        File.DeleteKey(SecSent, KeyMessageId);
        File.DeleteKey(SecSent, KeyMailedId);
        File.UpdateFile();
    }
    const auto Described =
        RequireDescribed(TJdescConv::Describe(*Place.Context, Place.ConPath), Place.ConPath);
    TJdescConv& Job = *Described;
    // The markup was changed since the first look.
    if (const std::string NotRead = Job.MarkupNotRead(); !NotRead.empty())
        return RefusedForItsMarkup(Place.ConPath, NotRead);
    // The documents keep the name and texts their conversion gave them: a
    // job finished before has them in its control file; one finished for
    // the first time has its name expanded from its settings, as the
    // conversion expands it. Its pages are those its conversion counted.
    if (const TPinFile File = JobControlFile(Place.ConPath); File.ReadBool(SecPage, KeyExists, false)) {
        Job.ReadDocSection(File);
        Job.PageCount = File.ReadInteger(SecPage, KeyPages, 0);
    } else {
        Job.SetPageCount(Job.PageCount);
    }
    const bool WasBurst = Options.Has("was-burst");
    if (Options.Has("apply-script"))
        Job.ApplyScriptResults();
    int Status = 0;
    try {
        Job.ResolveDestinations(WasBurst);
        Job.WriteConversionResults(WasBurst);
    } catch (const KvError& E) {
        // The failure path of the conversion step.
        Job.ErrorCode = E.Code();
        Job.ErrorText = E.Text();
        Job.WriteStepStatus();
        Job.DeleteStreamFiles();
        // A job that cannot move stays where it is, its error written already.
        static_cast<void>(Job.MoveToFolder(Place.Context->Base().QueueFinal()));
        Job.CopyControlFile();
        Status = 1;
    }
    if (Job.ErrorCode != 0)
        Status = 1;
    KvToolPrintDump<TJdescConv>(Job, FinishDump);
    // The job list shows the job as it is now, and the steps take it.
    if (!Service.Running()) {
        KvToolPrintLine("Service", "not running: it takes the job up when it starts");
        return Status;
    }
    const bool Told = Service.Done(PIPE_CMD_UPDATE_JOB, Job.JobName, Job.BuildDbRecord()) &&
                      Service.Done(PIPE_CMD_SEND_JOBS);
    KvToolPrintLine("Service", Told ? "told" : "did not take the job's record; its log says why");
    return Told ? Status : 1;
}

int RunKeepDesc(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args);
    if (Options.Positional.size() != 1)
        throw KvUsageError{KeepUsage};
    TToolJobPlace Place(Options, Options.Positional[0]);
    TToolScratchFolder Scratch("korvel-desc-");
    const auto Described =
        RequireDescribed(TJdescKeep::Describe(*Place.Context, Place.CopyInto(Scratch)), Place.ConPath);
    TJdescKeep& Job = *Described;
    if (Job.ErrorCode != 0)
        throw KvError(Job.ErrorCode, Job.ErrorText, Place.ConPath);
    KvToolPrintDump<TJdescKeep>(Job, KeepDump);
    return 0;
}

int RunMailDesc(const KvToolArgs& Args) {
    const auto Options = KvToolOptions::Parse(Args);
    if (Options.Positional.size() != 1)
        throw KvUsageError{MailUsage};
    TToolJobPlace Place(Options, Options.Positional[0]);
    TToolScratchFolder Scratch("korvel-desc-");
    // A fax job's files are prepared in the scratch folder, never in the
    // base, where the running service prepares the jobs it sends.
    const auto Described = RequireDescribed(
        TJdescSmtp::Describe(*Place.Context, Place.CopyInto(Scratch), Scratch.Path() + "/Fax"),
        Place.ConPath);
    TJdescSmtp& Job = *Described;
    // The attachments are the job's own files, beside the real control file.
    Job.ConPath = Place.ConPath;
    KvToolPrintDump<TJdescSmtp>(Job, MailDump);
    TStringList Files;
    const bool Ok = Job.ChooseAttachments(Files);
    for (const auto& F : Files)
        KvToolPrintLine("Attachment", F);
    if (!Ok)
        throw KvError(Job.ErrorCode, Job.ErrorText, Place.ConPath);
    return 0;
}

const KvToolCommand Finish("finish", FinishUsage, RunFinish);
const KvToolCommand KeepDesc("keepdesc", KeepUsage, RunKeepDesc);
const KvToolCommand MailDesc("maildesc", MailUsage, RunMailDesc);

} // namespace
