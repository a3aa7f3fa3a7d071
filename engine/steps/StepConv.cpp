#include "engine/steps/StepConv.h"

#include <exception>

#include <fmt/format.h>

#include "engine/EngineServices.h"
#include "engine/bindings/LuaComp.h"
#include "engine/StepRegistry.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JobControl.h"
#include "pcl2pdf/PclKit.h"
#include "platform/FileHelpers.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/Addresses.h"
#include "settings/AnsiText.h"

namespace {

TPclRouteFactory& PclRouteFactory() {
    static TPclRouteFactory Factory;
    return Factory;
}

const KvStepRegistration ConvRegistration(StepIdConversion, [](const std::string& Base) {
    return std::make_unique<TStepConv>(Base, StepIdConversion);
});

}  // namespace

KvPclRouteRegistration::KvPclRouteRegistration(TPclRouteFactory Factory) {
    PclRouteFactory() = std::move(Factory);
}

TStepConv::TStepConv(std::string BaseDir, int Id) : TStepBase(std::move(BaseDir), Id) {
    if (PclRouteFactory())
        FPclRoute = PclRouteFactory()();
}

TStepConv::~TStepConv() = default;

bool TStepConv::ScriptLoaded() const { return FLuaComp && FLuaComp->ScriptLoaded(); }

void TStepConv::StepProgress(void* Context, unsigned Message, intptr_t, intptr_t) {
    auto* Step = static_cast<TStepConv*>(Context);
    if (!Step)
        return;
    if (Message == WM_PCLKIT_PAGE)
        ++Step->FPageCount;
    Step->Tick();
}

void TStepConv::Start() {
    if (Active())
        return;
    SetError(0, {});
    if (!FLuaComp) {
        try {
            auto Comp = std::make_unique<TLuaComp>(&TStepConv::StepProgress, this, BaseDir());
            if (Comp->Bound())
                FLuaComp = std::move(Comp);
        } catch (const std::exception&) {
            // A binding that cannot be made leaves the step without scripts.
        }
        if (FLuaComp && !FLuaComp->LoadScript() && FLuaComp->ResultCode() != 0)
            SetError(FLuaComp->ResultCode(),
                     std::string(TextScriptFailure) + "\r\n" + FLuaComp->ResultText());
    }
    if (FPclRoute)
        FPclRoute->Start(*this);
    LoadSecurity();
    if (Signing())
        LoadSigning();
    if (ErrorCode() != 0)
        return;
    TStepBase::Start();
}

void TStepConv::Stop() {
    TStepBase::Stop();
    if (Active())
        return;
    FreeSigning();
    FreeSecurity();
    if (FPclRoute)
        FPclRoute->Stop(*this);
}

std::string TStepConv::NewJobPath() { return Services() ? Services()->NewJobPath() : std::string(); }

bool TStepConv::ProcessJob(const std::string& ConPath) {
    FPageCount = 0;
    FBurstMade = false;
    FClonesMade = false;
    FConsumed = false;
    FStreamMade = false;
    std::unique_ptr<TJdescConv> Job;
    try {
        Job = std::make_unique<TJdescConv>(*Context(), ConPath);
    } catch (const std::exception& Ex) {
        // A control file that cannot even be described: it fails alone.
        TJdescWrite Bare(*Context(), ConPath);
        Bare.ErrorType = ErrTypeCvt;
        Bare.AfterConstruction();
        if (!Bare.Locked)
            return false;
        SetError(ErrConvGeneral, Ex.what());
        FinishJob(Bare, false);
        return true;
    }
    if (!Job->Locked)
        return false;
    KvHostPost(Context()->HostSink(), WM_ENGINE_ACTIVITY, ecConversion, 0);

    FCurrentJob = Job.get();
    bool Ok = false;
    try {
        Ok = ConvertJob(*Job);
    } catch (const KvError& Ex) {
        SetError(Ex.Code(), Ex.what());
    } catch (const std::exception& Ex) {
        SetError(ErrConvGeneral, Ex.what());
    }
    Tick();
    if (Ok) {
        try {
            Job->WriteConversionResults(FBurstMade);
        } catch (const KvError& Ex) {
            SetError(Ex.Code(), Ex.what());
            Ok = false;
        } catch (const std::exception& Ex) {
            SetError(ErrConvGeneral, Ex.what());
            Ok = false;
        }
    }
    if (Ok && Job->ErrorCode != 0)
        Ok = false;
    if (Ok) {
        FinishJob(*Job, true);
        // The parts and clones lie in this queue folder: convert them in this run.
        if (FBurstMade || FClonesMade)
            ++FPasses;
    } else {
        FinishJob(*Job, false);
        if (OnQueryErrorMail && OnQueryErrorMail(*this))
            Job->CreateErrorReport(
                fmt::format("{}{} - {}", TextCvtErrorReport, Job->ErrorCode, Job->ErrorText));
    }
    FCurrentJob = nullptr;
    return true;
}

bool TStepConv::Refuse(const TJdescConv& Job) {
    try {
        CheckStreamAccepted(Job.StreamType, Job.DeviceType);
    } catch (const KvError& Ex) {
        SetError(Ex.Code(), Ex.what());
        return true;
    }
    return false;
}

bool TStepConv::ConvertJob(TJdescConv& Job) {
    // Nothing of an earlier attempt may remain.
    TStringList Old;
    Job.ListOutputFiles(Old, Job.ConPath);
    for (const std::string& File : Old)
        KvDeleteFileQuietly(File);

    if (Refuse(Job))
        return false;
    if (!AnalyseJob(Job))
        return false;
    Job.ResolveDocTexts();

    const std::string& Type = Job.StreamType;
    if (Type == StreamPcl || Type == StreamPcl400) {
        if (!FPclRoute)
            SetError(ErrPclRouteMissing, TextPclRouteMissing);
        else
            FPclRoute->ConvertPcl(*this, Job);
    } else if (Type == StreamEbcdic || Type == StreamEbc400) {
        ConvertScs(Job);
    } else if (Type == StreamTiff) {
        ConvertTiff(Job);
    } else {
        SetError(ErrStreamNotSupported, TextUnknownStream);
    }
    if (!HasError())
        Job.SetPageCount(FPageCount);

    bool Zipped = false;
    if (MayGoOn() && Job.CreateZip) {
        WriteZip(Job);
        Zipped = !HasError();
    }
    if (MayGoOn() && ScriptLoaded())
        RunScriptHook(Job, LuaHookAfter);
    if (Zipped)
        DropZippedOutputs(Job);
    if (MayGoOn() && Job.PropSet &&
        (Job.AddressType == DEST_NONE || (Job.AddressType == DEST_MAIL && Job.HoldMail)))
        WriteSummaries(Job);
    if (!HasError() && !Job.IsBurstPart && !Job.IsDuplicate && Job.CloneTags &&
        !Job.CloneTags->empty())
        CreateCloneJobs(Job);
    return !HasError();
}

bool TStepConv::RunScriptHook(TJdescConv& Job, int Hook) {
    if (FLuaComp->RunHook(Job, static_cast<TLuaHook>(Hook), FStreamMade))
        return true;
    SetError(FLuaComp->ResultCode(), std::string(TextScriptFailure) + "\r\n" + FLuaComp->ResultText());
    return false;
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
        SetError(Job.ErrorCode, Job.ErrorText);
    FClonesMade = Made > 0 || !Job.CloneTags->empty();
}
