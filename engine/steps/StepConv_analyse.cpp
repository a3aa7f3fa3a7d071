// The analysis of a job before its documents are written: interpretation,
// the script's before point, bursting and extraction.

#include "engine/steps/StepConv.h"

#include "engine/EngineServices.h"
#include "engine/bindings/LuaComp.h"
#include "formatting/FmtStreamExt.h"
#include "formatting/FmtStreamFlt.h"
#include "formatting/FmtStreamFmt.h"
#include "formatting/ScsStreamFmt.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvMemoryFiles.h"
#include "platform/KvPath.h"
#include "settings/ExtraSpec.h"
#include "settings/TransTable.h"

namespace {

// The extraction stream's view of the job.
class TExtractJob : public TFmtExtractJob {
public:
    // Forwards to the job it was given and keeps only a reference, so the job must outlive the
    // view; ExtractFields keeps both inside one block within the job's lifetime.
    explicit TExtractJob(TJdescConv& Job) : FJob(Job) {}
    TExtraSpec* GetExtraSpec(int Index) override { return FJob.GetExtraSpec(Index); }
    std::string ExpandText(std::string_view Text) override { return FJob.ExpandText(Text); }

private:
    TJdescConv& FJob;
};

bool IsScs(const std::string& Type) { return Type == StreamEbcdic || Type == StreamEbc400; }
bool IsPcl(const std::string& Type) { return Type == StreamPcl || Type == StreamPcl400; }

} // namespace

// Copies a locator rule into a stream field. CodeLen serves as both the minimum and the fixed
// length, and Advanced alone chooses variable length. Without Delimiters both delimiters become
// spaces: the burst field gets spaces, and the address field gets the rule's own characters.
void TStepConv::FillField(TFieldSpec& Field, const TCodeLocator& Rule, bool Advanced, bool Delimiters) {
    Field.Key = Rule.Pattern;
    Field.FirstLine = Rule.FromRow;
    Field.LastLine = Rule.ToRow;
    Field.FirstColumn = Rule.FromCol;
    Field.LastColumn = Rule.ToCol;
    Field.LineOffset = Rule.RelRow;
    Field.ColumnOffset = Rule.RelCol;
    Field.StartDelimiter = Delimiters ? Rule.BegChar : ' ';
    Field.EndDelimiter = Delimiters ? Rule.EndChar : ' ';
    Field.MinLength = Rule.CodeLen;
    Field.FixedLength = Rule.CodeLen;
    Field.VariableLength = Advanced;
}

// Runs in order: interpretation, the script's before hook, bursting (from the script's count, or
// else from the field rules), then extraction. A burst part starts with its stream counted as
// made, since it is never interpreted here.
void TStepConv::AnalyseJob(TJdescConv& Job) {
    TJobState& State = Current();
    State.StreamMade = Job.IsBurstPart;
    const bool FieldRules = !Job.AddressLocator.Pattern.empty() || !Job.BurstLocator.Pattern.empty();
    if (!Job.IsBurstPart) {
        if (IsScs(Job.StreamType)) {
            // A stream that only the PDF writer would read is not made: the
            // interpreter's items go straight into the writer then.
            State.PdfStraight = OnlyPdfReadsStream(Job);
            if (!State.PdfStraight) {
                InterpretScs(Job);
                State.StreamMade = true;
            }
        } else if (IsPcl(Job.StreamType)) {
            // A macro job is only stored: no script, burst or extraction.
            if (Job.MacroNumber > 0)
                return;
            if (!FPclRoute)
                throw KvError(ErrPclRouteMissing, TextPclRouteMissing);
            Job.ForgetJobFiles();
            FPclRoute->InterpretPcl(*this, Job, FieldRules);
        }
    }

    if (ScriptLoaded()) {
        RunScriptHook(Job, LuaHookBefore);
        Job.ApplyScriptResults();
        // A count of 1 writes one address code, 2 or more splits the job into parts, and 0 or less
        // leaves the choice to the field rules below.
        if (Job.BurstCount == 1)
            Job.WriteAddressCode(Job.AddrBook, Job.HoldNoAddr, Job.Code, Job.Brst, false);
        else if (Job.BurstCount >= 2)
            BuildBurstJobs(Job);
    }

    const bool RulesNow = !Job.AddressLocator.Pattern.empty() || !Job.BurstLocator.Pattern.empty();
    // Field bursting needs all four: no burst asked by the script, not a macro job, not a burst
    // part, and a locator that is still set after the script.
    if (Job.BurstCount <= 0 && Job.MacroNumber <= 0 && !Job.IsBurstPart && RulesNow)
        BurstByFields(Job);

    // Extraction runs at most once, when any of the ExtraSpecCount specs is valid. It is skipped
    // when BuildBurstJobs consumed the job through SkipAfterBurst.
    for (int I = 0; I < ExtraSpecCount && !State.Consumed; ++I) {
        const TExtraSpec* Spec = Job.GetExtraSpec(I);
        if (Spec && Spec->IsValid()) {
            ExtractFields(Job);
            break;
        }
    }
}

// A missing table service and a failed lookup both become ErrTranslationTableMissing; the lookup's
// own text and place are kept.
const TTransBytes& TStepConv::TranslationTable(int Language) const {
    TTransTable* Tables = Services() ? Services()->TransTable() : nullptr;
    if (!Tables)
        throw KvError(ErrTranslationTableMissing,
                      "Missing Translation table for Language: " + std::to_string(Language));
    try {
        return Tables->GetTable(Language);
    } catch (const KvError& Ex) {
        throw KvError(ErrTranslationTableMissing, Ex.Text(), Ex.Where());
    }
}

// Keeps the items (.lik) and text (.lix) streams in memory. HeldStream records the path so that
// ReleaseStream can drop the same pair.
void TStepConv::HoldStreamInMemory(const TJdescConv& Job) {
    // A script and a spreadsheet get the stream's path to read themselves.
    if (ScriptLoaded() || Job.CreateExl)
        return;
    std::string& Held = Current().HeldStream;
    Held = Job.ConPath;
    KvMemoryFiles::Hold(FmtStreamPath(Held, TJobFiles::ExtLik));
    KvMemoryFiles::Hold(FmtStreamPath(Held, TJobFiles::ExtLix));
}

bool TStepConv::ReleaseHeldStream() { return Current().ReleaseStream(); }

// Returns false when nothing is held. Both drops are always tried, and the result is true only
// when both succeed; the held path is cleared either way.
bool TStepConv::TJobState::ReleaseStream() {
    if (HeldStream.empty())
        return false;
    const bool Items = KvMemoryFiles::Drop(FmtStreamPath(HeldStream, TJobFiles::ExtLik));
    const bool Text = KvMemoryFiles::Drop(FmtStreamPath(HeldStream, TJobFiles::ExtLix));
    HeldStream.clear();
    return Items && Text;
}

// The progress callback checks the page limit on every report. When anything throws,
// RethrowPageLimit gets its turn before the general interpretation error is raised.
void TStepConv::InterpretScs(TJdescConv& Job) {
    const TTransBytes& Table = TranslationTable(Job.Language);
    HoldStreamInMemory(Job);
    try {
        TScsStreamFmt Scs(Table);
        Scs.FSetOnProgress([this](TScsStreamFmt& Sender) {
            CheckPageLimit(Sender.PagesWritten());
            Tick();
        });
        Scs.Convert(TJobFiles(Job.ConPath).SpoolData(), Job.ConPath, Job.StreamType == StreamEbc400,
                    Job.ExitProgram, Job.CharsPer10In, Job.LinesPer10In, Job.PageWidth, Job.PageHeight,
                    Job.RangeStart, Job.RangeEnd);
    } catch (const std::exception& Ex) {
        RethrowPageLimit();
        // The control file names the step that failed; what the interpreter
        // met goes to the job's log.
        throw KvError(ErrConvGeneral, TextScsIntermediate, Ex.what());
    }
}

// True only when no later step of AnalyseJob or the outputs reads the stream: no script, burst,
// part, RTF, text, spreadsheet, locator or valid extra spec.
bool TStepConv::OnlyPdfReadsStream(const TJdescConv& Job) const {
    if (ScriptLoaded() || Job.IsBurstPart || Job.BurstCount > 0 || Job.CreateRtf || Job.CreateAsc ||
        Job.CreateExl)
        return false;
    if (!Job.AddressLocator.Pattern.empty() || !Job.BurstLocator.Pattern.empty())
        return false;
    for (int I = 0; I < ExtraSpecCount; ++I) {
        const TExtraSpec* Spec = Job.GetExtraSpec(I);
        if (Spec && Spec->IsValid())
            return false;
    }
    return true;
}

// The filter lives in a block so that it is destroyed before its results are acted on. Zero groups
// drop the job's markup, one group writes a single address code from the last values seen, and
// more groups split the stream into parts. The .flt file is recorded as an output before the
// filter makes it.
void TStepConv::BurstByFields(TJdescConv& Job) {
    int Groups = 0;
    std::string Key, Second;
    {
        Job.NoteOutputMade(FmtStreamPath(Job.ConPath, TJobFiles::ExtFlt));
        TFmtStreamFlt Flt(Job.ConPath);
        Flt.FSetOnPageDone([this](TFmtStream&) { Tick(); });
        FillField(Flt.AddrField(), Job.AddressLocator, Job.AddressAdvanced, true);
        // The burst field borrows the address rule's Advanced flag.
        FillField(Flt.BurstField(), Job.BurstLocator, Job.AddressAdvanced, false);
        if (!Flt.Open())
            throw KvError(ErrConvGeneral, TextScsIntermediate, Flt.ItemPath());
        Flt.Run();
        if (Flt.ErrorCode() != 0)
            throw KvError(Flt.ErrorCode(), Flt.ErrorText());
        Groups = Flt.GroupsStarted();
        Key = Flt.PrevAddrValue();
        Second = Flt.PrevBurstValue();
    }
    if (Groups == 0)
        MarkRejected(Job);
    else if (Groups == 1)
        Job.WriteAddressCode(Job.AddrBook, Job.HoldNoAddr, Key, Second, true);
    else
        BuildBurstJobs(Job);
}

// PartPath is shared by both callbacks. Each new part sets it, and the part-done callback builds
// the burst job from it, so the stream must report a new part before that part's end. A path that
// is empty or ends in '/' means no job number was free.
void TStepConv::BuildBurstJobs(TJdescConv& Job) {
    std::string PartPath;
    {
        TFmtStreamFmt Fmt(Job.ConPath);
        Fmt.FSetOnNewPart([this, &PartPath](TFmtStreamFmt& Sender) {
            PartPath = NewJobPath();
            if (PartPath.empty() || PartPath.back() == '/')
                throw KvError(ErrConvGeneral, "No job number is free for a burst part.");
            Sender.FSetPartPath(TJobFiles(PartPath).Control());
            Tick();
        });
        Fmt.FSetOnPartDone([this, &Job, &PartPath](TFmtStreamFmt& Sender) {
            TJdescConv::CreateBurstJob(Job, PartPath, Sender.AddrValue(), Sender.BurstValue(),
                                       Sender.Sequence(), Sender.KeyChanged(), Sender.FirstPage(),
                                       Sender.GroupLastPage());
            Tick();
        });
        Fmt.Execute();
        if (Fmt.ErrorCode() != 0)
            throw KvError(Fmt.ErrorCode(), Fmt.ErrorText());
    }
    // The source job's markup is dropped, and Consumed stops the extraction loop in AnalyseJob.
    if (Job.SkipAfterBurst) {
        MarkRejected(Job);
        Current().Consumed = true;
    }
    Current().BurstMade = true;
}

void TStepConv::MarkRejected(TJdescConv& Job) { Job.DropMarkup(); }

// A failed Open does not throw by itself; only the stream's error code fails the job.
void TStepConv::ExtractFields(TJdescConv& Job) {
    {
        TExtractJob View(Job);
        TFmtStreamExt Ext(View, Job.ConPath);
        if (Ext.Open())
            Ext.Run();
        if (Ext.ErrorCode() != 0)
            throw KvError(Ext.ErrorCode(), Ext.ErrorText());
    }
    const TExtraSpec* First = Job.GetExtraSpec(0);
    // Without a burst, a valid first spec of code kind supplies the job's address code from its
    // book, hold and field, with an empty second value.
    if (Job.BurstCount <= 0 && First && First->IsValid() && First->IsCode())
        Job.WriteAddressCode(First->Book(), First->Hold(), First->Field(), "", false);
    Tick();
}
