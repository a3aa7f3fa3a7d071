// The conversion-step description: construction, reset and defaults, the
// dropping of a markup, the script section hand-over and the small
// operations of the conversion step.

#include "jobs/JdescConv.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "platform/KvSyslog.h"
#include "settings/AnsiText.h"
#include "settings/TextPaths.h"

TJdescConv::TJdescConv(TEngineContext& Context, std::string ConPath)
    : TJdescWrite(Context, std::move(ConPath)) {
    ErrorType = std::string(ErrTypeCvt);
    ReadsControlFileLocked = true;
}

TDescribed<TJdescConv> TJdescConv::Describe(TEngineContext& Context, std::string ConPath) {
    return Finish(std::unique_ptr<TJdescConv>(new TJdescConv(Context, std::move(ConPath))));
}

TJdescConv::~TJdescConv() {
    // A description that ends without the job's results leaves the count of
    // its conversion in the control file as the job's lock goes.
    if (Locked)
        FoldStartNote();
    FreeRules();
    CloneTags.reset();
}

void TJdescConv::Build() {
    TJdescWrite::Build();
    if (!Locked)
        return;
    // A description that cannot be built leaves the job untouched in its
    // queue, unlocked, for a later pass.
    try {
        // The job was handed on by name: the read finds a control file that
        // is gone since, as the lock's look would have.
        const std::optional<std::string> Text = KvReadJobFile(ConPath);
        if (!Text) {
            ErrorCode = ErrNoControlData;
            ErrorText = TextNoControlData;
            Unlock();
            return;
        }
        TPinFile File = TPinFile::FromText(*Text, ConPath);
        const std::string AsRead = File.Text();
        // Locked: until a script or a program runs, the control file is
        // what this description writes.
        SoleWriter = true;
        ConvertedBefore = File.ReadInteger(SecWork, KeyDebug, 0) > 0;
        // The warnings of an earlier conversion are not this one's.
        WarningCode = 0;
        WarningText.clear();
        Interruptions = std::max(0, File.ReadInteger(SecWork, KeyConvStarts, 0));
        ScriptStuck = File.ReadBool(SecWork, KeyScriptStuck, false);
        ApplyUserDataTags(File);
        ReadBurstSection(File);
        if (IsBurstPart || !HonorRange) {
            File.DeleteKey(SecOs400, KeyRangeStr);
            File.DeleteKey(SecOs400, KeyRangeEnd);
        }
        ReadOs400Section(File);
        // A clone without a markup name of its own gets no markup at all.
        if (!Markup.empty() || !IsDuplicate) {
            ChooseMarkup();
            WarnMissingMarkup();
        }
        CheckFileLists();
        ApplyUserDataTags(File);
        ReadOs400Section(File);
        if (SignTagRefused)
            AppendJobLog(ConPath, SignStoreRefusalText());
        if (const std::string Unknown = UnknownTagsText(File); !Unknown.empty())
            AppendJobLog(ConPath, Unknown);
        // A received job's LPD data stay until the step's last write of the
        // control file, which is synced: the writes before it need not wait
        // for the disk.
        RecoveryDataKept = KvFileExists(TJobFiles(ConPath).Receipt());
        // A service that dies in this conversion finds the count raised;
        // it need not reach the disk for that, only survive the process. A
        // fresh job whose description changed nothing else keeps its control
        // file: the count goes into its lock file, which lives until the
        // job's results are written or its description ends, when it is
        // folded into the control file (or at the next start, after a
        // crash). The one conversion thread thus makes no name in the busy
        // queue folder for it. Any other job's control file is written, the
        // count with it only when the lock takes no note. The note is taken
        // back once the conversion has ended (ConversionEnded): a crash
        // while the results are written is not one in the conversion.
        const bool Noted = NoteInLock(StartNote(Interruptions + 1));
        if (RecoveryDataKept && !ConvertedBefore && File.Text() == AsRead && Noted) {
            FStartNoted = true;
            KeepControlText(*Text);
        } else {
            // A job whose move on was cut short after its results were
            // written is converted again: it waits for the conversion once
            // more, whatever stage its results named, so that a failure now
            // is one of the conversion.
            const std::string Stat = File.ReadString(SecWork, KeyStatCode, "");
            if (Stat == StatConvDone || (Stat.size() >= 2 && (Stat[1] == StageKeep || Stat[1] == StageMail ||
                                                              Stat[1] == StageNotify)))
                SetJobState(StatConvWaiting, &File);
            File.WriteInteger(SecWork, KeyDebug, DebugDescriptionBuilt);
            if (!Noted)
                File.WriteInteger(SecWork, KeyConvStarts, Interruptions + 1);
            UpdateControlFile(File, InterimSync());
            FStartNoted = Noted;
        }
        if (!RecoveryDataKept)
            KvDeleteFileQuietly(TJobFiles(ConPath).ControlData());
    } catch (const KvRefusedFile&) {
        throw;
    } catch (const std::exception& Error) {
        BuildFailure = Error.what();
        Unlock();
    }
}

void TJdescConv::MarkScriptStuck(const std::string& ConPath, bool Stuck) {
    TPinFile File = JobControlFile(ConPath);
    if (Stuck == File.ReadBool(SecWork, KeyScriptStuck, false))
        return;
    if (Stuck)
        File.WriteBool(SecWork, KeyScriptStuck, true);
    else
        File.DeleteKey(SecWork, KeyScriptStuck);
    KvReplaceFile(ConPath, File.Text(), KvWriteSync::FileAndFolder);
}

void TJdescConv::ConversionEnded() {
    // Its results are still to be written: a crash from here on converts the
    // job again, but did not happen in its conversion.
    if (FStartNoted && NoteInLock(""))
        FStartNoted = false;
}

void TJdescConv::ForgetAttempt() {
    KvIgnoreFailure<std::exception>("a start that cannot be taken back counts as an interruption", [&] {
        // The lock's note of this start goes first: a crash before the
        // control file is written leaves the count the job had.
        if (FStartNoted)
            NoteInLock("");
        TPinFile File = JobControlFile(ConPath);
        // The stage mark stays, as the count's rewrite would have left it.
        if (FStartNoted)
            File.WriteInteger(SecWork, KeyDebug,
                              std::max(DebugDescriptionBuilt, File.ReadInteger(SecWork, KeyDebug, 0)));
        if (Interruptions > 0)
            File.WriteInteger(SecWork, KeyConvStarts, Interruptions);
        else
            File.DeleteKey(SecWork, KeyConvStarts);
        UpdateControlFile(File, InterimSync());
        FStartNoted = false;
    });
}

namespace {

constexpr std::string_view StartNotePrefix = "CONVSTARTS=";

// Writes the count Starts of a begun conversion and its stage mark into the
// control file's text, as the count's rewrite at the start would have left
// them; a larger count already there stays.
void MarkStart(TPinFile& File, int32_t Starts) {
    File.WriteInteger(SecWork, KeyDebug,
                      std::max(DebugDescriptionBuilt, File.ReadInteger(SecWork, KeyDebug, 0)));
    File.WriteInteger(SecWork, KeyConvStarts, std::max(Starts, File.ReadInteger(SecWork, KeyConvStarts, 0)));
}

// Writes the count Starts of a begun conversion and its stage mark into the
// control file Con, unless the job's results are written there already (the
// job then ended, and its count with it). Sync as for the count's rewrite.
// A control file without its [WORK] section (empty after a power loss) is
// left to the listener's recovery, which describes the job anew from its
// LPD data.
void FoldStart(const std::string& Con, int32_t Starts, KvWriteSync Sync) {
    if (!KvFileExists(Con))
        return;
    TPinFile File = JobControlFile(Con);
    if (!File.SectionExists(SecWork))
        return;
    if (File.ReadInteger(SecWork, KeyDebug, 0) >= DebugResultsWritten)
        return;
    MarkStart(File, Starts);
    KvReplaceFile(Con, File.Text(), Sync);
}

} // namespace

std::string TJdescConv::StartNote(int32_t Starts) { return fmt::format("{}{}\r\n", StartNotePrefix, Starts); }

void TJdescConv::WriteStepMarks(TPinFile& File) {
    // The lock's note stays until the lock goes: a crash before then folds
    // the same count again, which changes nothing.
    if (!FStartNoted)
        return;
    MarkStart(File, Interruptions + 1);
    FStartNoted = false;
}

void TJdescConv::FoldStartNote() noexcept {
    if (!FStartNoted)
        return;
    FStartNoted = false;
    KvIgnoreFailure<std::exception>(
        "the job keeps the count it had: no conversion of it is refused for this one",
        [&] { FoldStart(ConPath, Interruptions + 1, InterimSync()); });
}

void TJdescConv::FoldStartNotes(const std::string& LockFolder, const std::string& QueueFolder) {
    for (const std::string& Name : KvListFolderFiles(LockFolder)) {
        if (!Name.ends_with(TJobFiles::ExtLck))
            continue;
        try {
            const std::optional<std::string> Note = KvReadJobFile(LockFolder + "/" + Name);
            if (!Note || !Note->starts_with(StartNotePrefix))
                continue;
            const int32_t Starts = std::atoi(Note->c_str() + StartNotePrefix.size());
            if (Starts <= 0)
                continue;
            // Synced: the lock folder is cleared next.
            FoldStart(QueueFolder + "/" + TJobFiles(Name).Control(), Starts, KvWriteSync::File);
        } catch (const std::exception& Error) {
            // The count goes with the lock folder: the job may be converted
            // once more than it would have been.
            KvSyslogWrite(KvLogLevel::Warning, fmt::format("The count of conversions begun for job {} could "
                                                           "not be written to its control file: {}",
                                                           KvChangeExtension(Name, ""), Error.what()));
        }
    }
}

void TJdescConv::ClearFields() {
    TJdescWrite::ClearFields();
    RasterList.clear();
    MacroList.clear();
    SkipAfterBurst = true;
    AutoMarkups = {};
    DimFromHost = false;
    AltAsciiExt = false;
    AsciiFormFeed = true;
    PclCommand.clear();
    Raster = {};
    DarkFont = false;
    Geometry = TPageLayout{};
    Correction = true;
    AddressLocator = TCodeLocator{};
    BurstLocator = TCodeLocator{};
    BookmarkLocator = TCodeLocator{};
    NewNotify = false;
    NoPrint = {};
    UncKeep = true;
    LuaPages = 1;
    HonorRange = false;
    CaseSensitive = false;
    DollarSeparates = true;
    HoldNoDestination = false;

    ResetFields(TJdescReset::Conv);
    Encrypt = {};
    HostSignStores.clear();
    SignTagRefused = false;
    RefusedSignValue.clear();
    ZipPasswordDropped = false;
}

void TJdescConv::LoadDefaults() {
    TJdescWrite::LoadDefaults();
    const auto Ini = Context().CurrentIniDesc();
    if (!Ini)
        return;
    Landscape = Ini->Landscape;
    Portrait = Ini->Portrait;
    HostSignStores = Ini->SignHostStores;
    RasterList = Ini->RasterList;
    MacroList = Ini->MacroList;
    AutoMarkups = {Ini->AutoMark, Ini->AutoMark2, Ini->AutoMark3};
    DimFromHost = Ini->DimOs400;
    AltAsciiExt = Ini->AltAsciiExt;
    AsciiFormFeed = Ini->AscFormFeed;
    PclCommand = Ini->PclCmd;
    Raster = {Ini->RasterLower, Ini->RasterUpper};
    DarkFont = Ini->DarkFont;
    Correction = true;
    NewNotify = Ini->NewNotify;
    NoPrint = {Ini->NoPrnTop, Ini->NoPrnBottom, Ini->NoPrnLeft, Ini->NoPrnRight};
    UncKeep = Ini->UncKeepStr1;
    LuaPages = Ini->LuaPages;
    HonorRange = Ini->HonorRange;
    CaseSensitive = Ini->OtherCaseSensitive;
    DollarSeparates = Ini->AlwDollSepr;
    HoldNoDestination = Ini->HoldNoAddr;
    Encrypt.Master = Ini->EncryptMaster;
    Encrypt.User = Ini->EncryptUser;
    // The settings' security passwords are every job's default: one that
    // cannot be read fails the job rather than leave its PDF unsecured.
    if (UnreadableSecret.empty())
        UnreadableSecret = Ini->EncryptError;
    Encrypt.AllowPrint = Ini->EncryptPrint;
    Encrypt.AllowChange = Ini->EncryptChange;
    Encrypt.AllowCopy = Ini->EncryptCopy;
    Encrypt.AllowFields = Ini->EncryptFields;
    Encrypt.Bit128 = Ini->EncryptBit128;
    Encrypt.MaxPages = Ini->EncryptMaxPages;
}

void TJdescConv::ReloadDefaults() {
    std::lock_guard<std::recursive_mutex> Guard(Context().IniDescLock());
    ClearFields();
    LoadDefaults();
}

void TJdescConv::FreeRules() {
    for (auto& Spec : GraphSpecs)
        Spec.reset();
    for (auto& Spec : ExtraSpecs)
        Spec.reset();
}

void TJdescConv::CheckFileLists() {
    // Plain substring tests on the comma lists, as the lists are kept.
    const std::string Probe = SpoolFile + ",";
    RasterFile = RasterList.find(Probe) != std::string::npos;
    if (MacroNumber == -2 && MacroList.find(Probe) != std::string::npos)
        MacroNumber = 1;
}

void TJdescConv::DropMarkup() {
    FreeRules();
    TPinFile File = JobControlFile(ConPath);
    ReloadDefaults();
    ApplyUserDataTags(File);
    ReadOs400Section(File);
    ReadBurstSection(File);
    File.WriteBool(SecWork, KeyRejectMark, true);
    UpdateControlFile(File, InterimSync());
}

void TJdescConv::ApplyScriptResults() {
    TPinFile File = JobControlFile(ConPath);
    if (File.SectionExists(SecLua) && !File.ReadSection(SecLua).empty()) {
        ReadScriptSection(File);
        ScrubScriptSecrets(File);
    }
    File.WriteBool(SecLua, KeyRun, true);
    File.WriteInteger(SecWork, KeyDebug, DebugScriptApplied);
    UpdateControlFile(File, InterimSync());
    // The markup the script switched to was refused.
    if (!MarkupUnusable.empty())
        throw KvError(ErrGeneral, MarkupUnusable);
}

void TJdescConv::ResolveDocTexts() {
    for (const auto& Spec : ExtraSpecs)
        ExtractedFields.push_back(Spec && Spec->IsValid() ? Spec->Field() : std::string());
    for (std::string* Text : {&DocTitle, &DocSubject, &DocKeywords, &Encrypt.Master, &Encrypt.User,
                              &ZipPassword, &Sign.Author, &Sign.Contact, &Sign.Locate})
        *Text = ExpandTags(*Text, nullptr, false);
}

void TJdescConv::SetKeyList(const TStringList& Keys) { BookmarkText = CommaListText(Keys); }

void TJdescConv::SetPageCount(int32_t Pages) {
    PageCount = Pages;
    DocName = CleanNameText(ExpandTags(DocName, nullptr, true));
}

TGraphSpec* TJdescConv::GetGraphSpec(int Index) {
    if (Index < 0 || Index >= GraphSpecCount)
        return nullptr;
    TGraphSpec* Spec = GraphSpecs[static_cast<size_t>(Index)].get();
    if (!Spec || !Spec->Explicit())
        return Spec;
    // The path as the markup wrote it (its remembered value): its tags carry
    // host data and are expanded once, however often the overlay is asked for.
    const std::string& Written = Spec->Remembered().FullPath;
    const std::string Expanded = ExpandText(Written);
    const std::optional<std::string> Path = TGraphSpec::ImagePath(Context().BaseFolder(), Written, Expanded);
    if (!Path)
        throw KvError(ErrBadOverlayName, std::string(TextBadOverlayName) + Expanded,
                      JobName + ": overlay " + TGraphSpec::SectionName(Index));
    Spec->SetFileName(*Path);
    return Spec;
}

TExtraSpec* TJdescConv::GetExtraSpec(int Index) const {
    if (Index < 0 || Index >= ExtraSpecCount)
        return nullptr;
    return ExtraSpecs[static_cast<size_t>(Index)].get();
}

std::string TJdescConv::GetPclMacroPath() const {
    // Both names come from the host or the script: the file must stay in
    // its folder.
    if (MacroName.empty()) {
        const std::string Name = std::string(KvTrim(Queue.substr(0, 10))) + std::string(ExtPclMacro);
        const std::optional<std::string> Path = KvJoinTextName(Context().Base().Temp(), Name);
        if (!Path)
            throw KvError(ErrBadMacroName, std::string(TextBadMacroName) + Name,
                          JobName + ": macro file named after the queue");
        return *Path;
    }
    const std::optional<std::string> Path = KvJoinTextName(Context().Base().Markup(), MacroName);
    if (!Path)
        throw KvError(ErrBadMacroName, std::string(TextBadMacroName) + MacroName, JobName + ": macro name");
    return *Path;
}

std::optional<std::string> TJdescConv::FieldText(std::string_view Name) const {
    using C = TJdescConv;
    static const TJdescOwnField<C> Own[] = {
        {"ConvertedBefore", JdescAt<&C::ConvertedBefore>},
        {"Interruptions", JdescAt<&C::Interruptions>},
        {"MarkupValid", JdescAt<&C::MarkupValid>},
        {"HostSignStores", JdescAt<&C::HostSignStores>},
        {"SignTagRefused", JdescAt<&C::SignTagRefused>},
        {"RefusedSignValue", JdescAt<&C::RefusedSignValue>},
        {"RasterList", JdescAt<&C::RasterList>},
        {"MacroList", JdescAt<&C::MacroList>},
        {"SkipAfterBurst", JdescAt<&C::SkipAfterBurst>},
        {"DimFromHost", JdescAt<&C::DimFromHost>},
        {"AltAsciiExt", JdescAt<&C::AltAsciiExt>},
        {"AsciiFormFeed", JdescAt<&C::AsciiFormFeed>},
        {"PclCommand", JdescAt<&C::PclCommand>},
        {"RasterLower", JdescAt<&C::Raster, &TRasterBounds::Lower>},
        {"RasterUpper", JdescAt<&C::Raster, &TRasterBounds::Upper>},
        {"DarkFont", JdescAt<&C::DarkFont>},
        {"Correction", JdescAt<&C::Correction>},
        {"AddressAdvanced", JdescAt<&C::AddressAdvanced>},
        {"BookmarkAdvanced", JdescAt<&C::BookmarkAdvanced>},
    };
    if (auto Text = JdescFieldText(*this, std::span<const TJdescOwnField<C>>(Own), Name))
        return Text;
    return TJdescWrite::FieldText(Name);
}
