#include "engine/steps/StepConv.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/EngineServices.h"
#include "engine/bindings/LuaComp.h"
#include "engine/SrvMsg.h"
#include "engine/StepRegistry.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "pcl2pdf/PclKit.h"
#include "platform/KvError.h"
#include "platform/KvTrustedFiles.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvFreeSpace.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"
#include "settings/PinFile.h"

namespace {

TPclRouteFactory& PclRouteFactory() {
    static TPclRouteFactory Factory;
    return Factory;
}

constexpr int64_t BytesPerMb = 1024 * 1024;
// Room for a job's control file, log and record beside its documents.
constexpr int64_t SpaceMargin = BytesPerMb;

void NoteHeld(const TJdescWrite& Job, const std::string& Text) {
    AppendJobLog(Job.ConPath, Text);
    KvSyslogWrite(KvLogLevel::Warning, std::string(JobOfFileName(KvFileNameOf(Job.ConPath))) + ": " + Text);
}

const KvStepRegistration ConvRegistration(StepIdConversion, [](const std::string& Base) {
    return std::make_unique<TStepConv>(Base, StepIdConversion);
});

} // namespace

KvPclRouteRegistration::KvPclRouteRegistration(TPclRouteFactory Factory) {
    PclRouteFactory() = std::move(Factory);
}

TStepConv::TStepConv(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {
    FSetJobErrors({ErrTypeCvt, ErrConvGeneral, TextCvtErrorReport});
    if (PclRouteFactory())
        FPclRoute = PclRouteFactory()();
}

TStepConv::~TStepConv() = default;

class TStepConv::TJobScope {
public:
    explicit TJobScope(TStepConv& Step) : FStep(Step) {
        assert(!FStep.FJob && "a job is taken while another is converted");
        FStep.FJob.emplace();
    }
    ~TJobScope() { FStep.FJob.reset(); }
    TJobScope(const TJobScope&) = delete;
    TJobScope& operator=(const TJobScope&) = delete;

private:
    TStepConv& FStep;
};

TStepConv::TJobState& TStepConv::Current() {
    assert(FJob && "the state of a job is asked for while no job is converted");
    return FJob.value();
}

const TStepConv::TJobState& TStepConv::Current() const {
    assert(FJob && "the state of a job is asked for while no job is converted");
    return FJob.value();
}

bool TStepConv::ScriptLoaded() const { return FLuaComp && FLuaComp->ScriptLoaded(); }

void TStepConv::StepProgress(void* Context, unsigned Message, intptr_t, intptr_t) {
    auto* Step = static_cast<TStepConv*>(Context);
    if (!Step)
        return;
    // Pages count only for a job being converted.
    if (Message == WM_PCLKIT_PAGE && Step->FJob)
        ++Step->FJob->PageCount;
    Step->Tick();
}

bool TStepConv::WorkbooksWanted() const {
    const auto Ini = Context() ? Context()->CurrentIniDesc() : nullptr;
    if (Ini && Ini->CreateExl)
        return true;
    for (const std::string& Name : KvListFolderFiles(Base().Markup())) {
        if (!KvSameText(KvExtensionOf(Name), ExtMarkup))
            continue;
        const KvTrustedFile File(Base().InMarkup(Name), KvTrustedAccounts::OfService(Base().Root()));
        std::optional<std::string> Bytes;
        KvIgnoreFailure("a markup that cannot be read asks for no workbook", [&] {
            if (File.Trust() && File.Opened())
                Bytes = File.Read();
        });
        if (Bytes && TPinFile::FromText(*Bytes).ReadBool(IniPdf::Section, IniPdf::CreateExl, false))
            return true;
    }
    return false;
}

void TStepConv::Start() {
    if (Active())
        return;
    // The script's failure stands unless signing fails after it; either
    // keeps the step from starting.
    std::optional<KvError> Failure;
    if (!FLuaComp) {
        KvIgnoreFailure<std::exception>("a binding that cannot be made leaves the step without scripts", [&] {
            std::unique_ptr<TLuaComp> Comp;
            try {
                Comp = std::make_unique<TLuaComp>(&TStepConv::StepProgress, this, BaseDir());
            } catch (const KvUntrustedFile& Refused) {
                // A scripting library that others could change is no missing
                // feature: the step does not start without it.
                Failure = Refused;
                return;
            }
            Comp->OnLost = [this](const std::string& ConPath) { NoteScriptLost(ConPath); };
            if (Comp->Bound())
                FLuaComp = std::move(Comp);
        });
        if (FLuaComp && !FLuaComp->LoadScript() && FLuaComp->ResultCode() != 0)
            Failure = KvError(FLuaComp->ResultCode(),
                              std::string(TextScriptFailure) + "\r\n" + FLuaComp->ResultText());
    }
    if (FPclRoute)
        FPclRoute->Start(*this);
    StartSecured(Failure);
}

void TStepConv::EngineStarted() {
    // Starting LibreOffice takes seconds: it starts with the engine, not
    // with the first workbook job.
    if (!FLuaComp || FWorkbooksStarted || !WorkbooksWanted())
        return;
    FWorkbooksStarted = true;
    FLuaComp->StartSheets();
}

void TStepConv::Stop() {
    TStepBase::Stop();
    // A script that runs now ends at its next check, and a print that waits
    // for its server gives up; the job waits for the next start.
    if (FLuaComp)
        FLuaComp->StopScripts(true);
    if (FPclRoute)
        FPclRoute->Stopping(*this);
    if (Active())
        return;
    FreeSigning();
    FreeSecurity();
    if (FPclRoute)
        FPclRoute->Stop(*this);
}

std::string TStepConv::NewJobPath() { return Services() ? Services()->NewJobPath() : std::string(); }

bool TStepConv::ProcessJob(const std::string& ConPath) {
    const TJobScope Scope(*this);
    TJobState& State = Current();
    const auto Ini = Context() ? Context()->CurrentIniDesc() : nullptr;
    State.MaxPages = Ini && Ini->LpdMaxPages > 0 ? Ini->LpdMaxPages : DefaultMaxPages;
    bool Taken = false;
    auto Job = DescribeJob<TJdescConv>(ConPath, Taken);
    if (!Job)
        return Taken;
    // A job that failed at its reception and could not reach the final
    // folder then is not converted: its move is tried again (a failure is
    // reported and blocks the step).
    if (Job->StatCode == StatRecvFailed) {
        Job->MoveToNextQueue(Base().QueueFinal());
        return true;
    }
    if (FLuaComp && !StopRequested())
        FLuaComp->StopScripts(false);
    if (FLuaComp && Ini)
        FLuaComp->SetBounds(Ini->ScriptTimeLimit, Ini->ScriptMemoryMb, Ini->ExlTimeLimit);
    std::string Short;
    int64_t Need = 0;
    if (!HasSpaceFor(*Job, Need, Short)) {
        // A job that can never fit, or has waited its time, fails; the
        // others step aside, and the jobs behind them go on.
        if (const auto Ends = SpaceWaitEnds(ConPath, QueueFolder(), Need)) {
            ForgetSpaceWait(ConPath);
            RunJob(*Job, [&Ends, &Short] { throw KvError(ErrConvGeneral, *Ends + " (" + Short + ")"); });
            return true;
        }
        if (!SpaceWaited(ConPath))
            NoteHeld(*Job, Short);
        Job->ForgetAttempt();
        HoldForSpace(ConPath, QueueFolder(), Need);
        return false;
    }
    KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecConversion, 0);

    const TJobEnd End = RunJob(*Job, [this, &Job] {
        if (Job->Interruptions >= 2)
            throw KvError(ErrConvGeneral, TextInterruptedTwice);
        if (Job->ScriptStuck)
            throw KvError(ErrConvGeneral, TextScriptStuck);
        if (!Job->MarkupUnusable.empty())
            throw KvError(ErrConvGeneral, Job->MarkupUnusable);
        ConvertJob(*Job);
        Tick();
    });
    // What the job's script started ends with the job.
    if (ScriptLoaded())
        if (const int Ended = FLuaComp->EndJobCommands(); Ended > 0)
            AppendJobLog(Job->ConPath, fmt::format(TextCommandsEnded, Ended));
    // Everything that reads the stream has run (the job's end deletes it). A
    // fresh job has no stream of an earlier attempt on the disk either; a
    // PDF made straight from the data made none at all.
    const bool Held = ReleaseHeldStream();
    if ((Held || State.PdfStraight) && !Job->ConvertedBefore)
        Job->StreamOnlyInMemory = true;
    if (End == TJobEnd::Waits) {
        Job->ForgetAttempt();
        return false;
    }
    if (End != TJobEnd::Done) {
        ForgetSpaceWait(ConPath);
        return true;
    }
    // A crash while its results are written is none in its conversion: the
    // job is converted again, but not counted as interrupted.
    Job->ConversionEnded();

    // The rest is writing the results, syncing and moving: it runs beside
    // the conversion of the next job.
    auto Finish = [this, ConPath, Burst = State.BurstMade,
                   Done = std::shared_ptr<TJdescConv>(std::move(Job))]() -> TJobExit {
        const std::string Queued = KvFolderOf(Done->ConPath);
        const TJobEnd Written = RunJob(*Done, [&Done, Burst] {
            Done->WriteConversionResults(Burst);
            if (Done->ErrorCode != 0)
                throw KvError(Done->ErrorCode, Done->ErrorText);
        });
        if (Written == TJobEnd::Waits) {
            Done->ForgetAttempt();
            return {TJobLeft::Held};
        }
        if (Written != TJobEnd::Done) {
            ForgetSpaceWait(ConPath);
            return {TJobLeft::Moved};
        }
        // A job converted with warnings ends with them: its event is a
        // warning that names what the job went without.
        if (Done->WarningCode != 0) {
            Done->ErrorCode = Done->WarningCode;
            Done->ErrorText = Done->WarningText;
        }
        ForgetSpaceWait(ConPath);
        FinishJob(*Done);
        // A job that went straight to its final folder gives the keep and
        // mail steps nothing to do: they are not woken for it. The
        // description's path changes only with a move that succeeded.
        const std::string Now = KvFolderOf(Done->ConPath);
        return {Now == Base().QueueFinal() ? TJobLeft::Finished : TJobLeft::Moved, Now != Queued};
    };
    if (State.BurstMade || State.ClonesMade) {
        // The parts and clones lie in this queue folder: convert them in
        // this run, once the job that made them has ended (a crash before
        // its end removes them again).
        const bool Ended = Finish().Left != TJobLeft::Held;
        ++FPasses;
        return Ended;
    }
    return FinishLater(ConPath, std::move(Finish));
}

TStepBase::TJobEnd TStepConv::JobEndOf(TJdescWrite& Job, const KvError& Error) {
    const bool Full = IsDiskFull(Error, QueueFolder());
    if (!Full && !StopRequested())
        return TJobEnd::Failed;
    // Neither is the job's fault: what the conversion wrote goes, and the
    // job begins again once there is room, or at the next start.
    const int64_t Written = UndoConversion(static_cast<TJdescConv&>(Job));
    if (Full) {
        // The job needs more than the disk had, which is about what it
        // wrote: it begins again once the disk has clearly more room. One
        // that needs more than the whole disk, or has waited its time,
        // fails with its data kept.
        const int64_t Need = std::max(Written + std::max(SpaceMargin, Written / 4), SpaceWanted(Job.ConPath));
        if (const auto Ends = SpaceWaitEnds(Job.ConPath, QueueFolder(), Need)) {
            ForgetSpaceWait(Job.ConPath);
            Job.ErrorCode = ErrConvGeneral;
            Job.ErrorText = *Ends + " (" + Error.what() + ")";
            return TJobEnd::Failed;
        }
        HoldForSpace(Job.ConPath, QueueFolder(), Need);
    }
    NoteHeld(Job,
             Full ? fmt::format("{} ({})", TextDiskFull, Error.what()) : std::string(TextConversionStopped));
    return TJobEnd::Waits;
}

int64_t TStepConv::UndoConversion(TJdescConv& Job) {
    TStringList Made;
    Job.ListOutputFiles(Made, Job.ConPath);
    // A burst part's stream is its input, written by the job it came from.
    TStringList Streams;
    if (!Job.IsBurstPart && Job.ListStreamFiles(Streams, Job.ConPath))
        Made.insert(Made.end(), Streams.begin(), Streams.end());
    int64_t Written = 0;
    for (const std::string& File : Made) {
        Written += std::max<int64_t>(0, KvFileSize(File));
        KvDeleteFileQuietly(File);
    }
    if (!Job.IsBurstPart)
        Job.DeleteStreamFiles();
    return Written;
}

int64_t TStepConv::ExpectedOutput(const TJdescConv& Job) {
    return 2 * std::max<int64_t>(0, TJdescBase::GetFileSize(TJobFiles(Job.ConPath).SpoolData()));
}

bool TStepConv::HasSpaceFor(const TJdescConv& Job, int64_t& Need, std::string& Why) const {
    Need = std::max(ExpectedOutput(Job) + SpaceMargin, SpaceWanted(Job.ConPath));
    const int64_t Free = KvFreeDiskBytesFor(QueueFolder(), Need);
    if (Free < 0 || Free >= Need)
        return true;
    Why = fmt::format("{}{} MB free, {} MB needed.", TextSpaceShort, Free / BytesPerMb,
                      (Need + BytesPerMb - 1) / BytesPerMb);
    return false;
}

void TStepConv::ConvertJob(TJdescConv& Job) {
    // Nothing of an earlier attempt may remain (a job fresh from the
    // listener has none: its begun conversion is counted, in its control
    // file or its lock, before anything is made). From then on the
    // conversion's own writers make every output of an SCS or TIFF job as
    // long as no script or program runs; the PCL kit and its commands are
    // programs of their own.
    const bool Cleared = !Job.ConvertedBefore || Job.DeleteOutputFiles();
    if (Cleared &&
        (Job.StreamType == StreamEbcdic || Job.StreamType == StreamEbc400 || Job.StreamType == StreamTiff)) {
        Job.KnowOutputs();
        // Only the burst filter's pass makes a field file, and a fresh job
        // has none of an earlier attempt.
        if (!Job.ConvertedBefore)
            Job.NoteWorkFile(TJobFiles(Job.ConPath).BurstFile(), false);
    }

    // The readers of the spool data would take a link, FIFO or device in
    // its place for data that cannot be read: the job fails here, with
    // what lies there.
    KvCheckJobFile(TJobFiles(Job.ConPath).SpoolData());
    CheckStreamAccepted(Job.StreamType, Job.DeviceType);
    AnalyseJob(Job);
    Job.ResolveDocTexts();

    const std::string& Type = Job.StreamType;
    if (Type == StreamPcl || Type == StreamPcl400) {
        if (!FPclRoute)
            throw KvError(ErrPclRouteMissing, TextPclRouteMissing);
        // The kit and the commands it runs are programs of their own.
        Job.ForgetJobFiles();
        FPclRoute->ConvertPcl(*this, Job);
    } else if (Type == StreamEbcdic || Type == StreamEbc400) {
        ConvertScs(Job);
    } else if (Type == StreamTiff) {
        ConvertTiff(Job);
    } else {
        throw KvError(ErrStreamNotSupported, TextUnknownStream);
    }
    CheckPageLimit(Current().PageCount);
    Job.SetPageCount(Current().PageCount);

    bool Zipped = false;
    if (MayGoOn() && Job.CreateZip) {
        WriteZip(Job);
        Zipped = true;
    }
    if (MayGoOn() && ScriptLoaded())
        RunScriptHook(Job, LuaHookAfter);
    if (Zipped)
        DropZippedOutputs(Job);
    if (MayGoOn() && Job.PropSet &&
        (Job.AddressType == DEST_NONE || (Job.AddressType == DEST_MAIL && Job.Mail.Hold)))
        WriteSummaries(Job);
    if (!Job.IsBurstPart && !Job.IsDuplicate && Job.CloneTags && !Job.CloneTags->empty())
        CreateCloneJobs(Job);
}

void TStepConv::CheckPageLimit(int64_t Pages) {
    if (Pages <= Current().MaxPages)
        return;
    Current().PageLimitHit = true;
    RethrowPageLimit();
}

void TStepConv::RethrowPageLimit() const {
    if (Current().PageLimitHit)
        throw KvError(ErrConvGeneral,
                      fmt::format("The job has more than {} pages, the most a conversion makes ([LPD] "
                                  "MAXPAGES): the conversion was stopped.",
                                  Current().MaxPages));
}

void TStepConv::RunScriptHook(TJdescConv& Job, int Hook) {
    // A script may make or remove any of the job's files.
    Job.ForgetJobFiles();
    const bool Ok = FLuaComp->RunHook(Job, static_cast<TLuaHook>(Hook), Current().StreamMade);
    // A call given up that returned after all: the job ends here as any
    // other, and a later start need not fail it.
    if (FLuaComp->LastCallLost())
        KvIgnoreFailure<std::exception>("the mark stays: the job fails at the next start", [&] {
            TJdescConv::MarkScriptStuck(Job.ConPath, false);
            AppendJobLog(Job.ConPath, TextScriptCallReturned);
        });
    if (!Ok)
        throw KvError(FLuaComp->ResultCode(),
                      std::string(TextScriptFailure) + "\r\n" + FLuaComp->ResultText());
}

void TStepConv::NoteScriptLost(const std::string& ConPath) {
    const std::string Job(JobOfFileName(KvFileNameOf(ConPath)));
    const std::string Text = fmt::format(TextScriptCallLost, TLuaComp::LostGrace.count());
    // Before anyone hears of it: a service that ends now finds the mark.
    const bool Marked = KvIgnoreFailure<std::exception>(
        "without the mark the job is taken up again at the next start, as one the service's end cut short",
        [&] { TJdescConv::MarkScriptStuck(ConPath, true); });
    KvIgnoreFailure<std::exception>("the system log and the engine's message say it",
                                    [&] { AppendJobLog(ConPath, Text); });
    const std::string Told = fmt::format("{}: {}{}", Job, Text, Marked ? "" : TextScriptStuckUnmarked);
    KvSyslogWrite(KvLogLevel::Error, Told);
    // An engine-wide error: the engine cannot stop while the call hangs.
    if (Context()) {
        TSrvMsg Msg;
        TSrvMsg::InitMessageText(&Msg, EVENTTYPE_ERROR, ecGeneral, EV_GENERAL_ERROR, ErrScriptCallLost,
                                 Told.c_str());
        SendSrvMsg(Msg, *Context());
    }
}

void TStepConv::WriteSummaries(TJdescConv& Job) {
    TStringList Files;
    Job.ListOutputFiles(Files, Job.ConPath);
    for (const std::string& File : Files)
        WriteDocSummary(File, Job.DocTitle, Job.DocSubject, Job.DocAuthor, Job.DocKeywords, {});
}

void TStepConv::CreateCloneJobs(TJdescConv& Job) {
    const int Made = Job.CreateDuplicates([this] {
        Tick();
        return NewJobPath();
    });
    if (Job.ErrorCode != 0)
        throw KvError(Job.ErrorCode, Job.ErrorText);
    Current().ClonesMade = Made > 0 || !Job.CloneTags->empty();
}
