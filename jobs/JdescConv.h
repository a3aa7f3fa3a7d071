#pragma once
// TJdescConv: a job as the conversion step sees it.
//
// Describing one takes the job's lock and lays the layers of the job's
// settings one over the other: the system settings in force, the job's
// [LPD] user-data tags, its [BURST] and [OS400] sections, its markup file
// (Markup/<name>.mku, with overlay images and extraction rules), and the
// user-data tags again so that the host's word beats the markup. After the
// script's first phase ApplyScriptResults lays the [LUA] section on top (a
// script may switch the markup, which rebuilds the layers). The description
// then decides the page geometry from the formatted stream's header, expands
// the document texts and, at the end, writes [PAGE], [SIGN] or [ENCRYPT]
// and moves the job to its next queue folder.
//
// Ownership: the description owns its overlay and extraction rules and the
// clone tag list. Threads: the conversion step's worker, one at a time; the
// settings are copied under IniDescLock. Bad input: a damaged control file
// or markup reads as defaults; a markup, template or macro name that is not
// a bare file name is never joined to a folder (a markup or template is then
// "not found", a macro name fails the job with ErrBadMacroName).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/JdescWrite.h"
#include "jobs/JobFiles.h"
#include "spool/StreamGeometry.h"
#include "settings/ExtraSpec.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"

// The page geometry in force: the page in points, pitches in twips.
struct TPageLayout : TPageFrame {
    float CharWidth = 0;
    float LineHeight = 0;
    bool operator==(const TPageLayout&) const = default;
};

// What a job adds to the settings' orientation defaults when its page
// geometry is decided: take the host's page as it is (DimFromHost), turn the
// markup's page to the host's orientation (SpecialQueue), or force an
// orientation ("L" or "P"; empty leaves it to the stream).
struct TPageChoices {
    bool DimFromHost = false;
    bool SpecialQueue = false;
    std::string_view Orientation;
};

// The page geometry in force for a formatted stream whose header is Header:
// Given holds what the markup set (a page size, pitches; 0 where it set
// none), Landscape and Portrait the settings' defaults. Every program that
// lays out a stream (the conversion step, korvel-tool) decides here.
TPageLayout DecidePageLayout(TPageLayout Given, const TStreamGeometry& Header, const TPageGeometry& Landscape,
                             const TPageGeometry& Portrait, const TPageChoices& Choices = {});

// Where a code stands on a page; an empty Pattern switches it off, a single
// blank means a fixed position.
struct TCodeLocator {
    std::string Pattern;
    int32_t FromRow = 0;
    int32_t ToRow = 0;
    int32_t FromCol = 0;
    int32_t ToCol = 0;
    int32_t RelRow = 0;
    int32_t RelCol = 0;
    int32_t CodeLen = 0;
    char BegChar = ' ';
    char EndChar = ' ';
    bool operator==(const TCodeLocator&) const = default;
};

// The border of the paper no printer reaches, in twips: a document's
// margins never go below it.
struct TNoPrintBorder {
    int32_t Top = 0;
    int32_t Bottom = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    bool operator==(const TNoPrintBorder&) const = default;
};

// The raster bounds of a job's PCL conversion (the settings' and the
// markup's [PDF] RASTERLOWER and RASTERUPPER, [PAGE] in the control file).
// The converter is told only a bound that differs from its own default.
struct TRasterBounds {
    static constexpr int32_t DefaultLower = DefaultRasterLower;
    static constexpr int32_t DefaultUpper = DefaultRasterUpper;
    int32_t Lower = DefaultLower;
    int32_t Upper = DefaultUpper;
    bool operator==(const TRasterBounds&) const = default;
};

// Markup files: Markup/<name>.mku; spreadsheet templates Markup/<name>.xls
// or .xlsx (TJdescWrite::SheetTemplateFile).
inline constexpr std::string_view ExtMarkup = ".mku";
inline constexpr std::string_view ExtPclMacro = TJobFiles::ExtPcl;
// A spreadsheet template named by the markup but missing is marked with it.
inline constexpr std::string_view MissingTemplateMark = "*";
// Script and user-data values that remove a setting / keep it.
inline constexpr std::string_view NoMarkupName = "*";
// The job error of a PCL macro name that would leave the markup folder.
inline constexpr int ErrBadMacroName = 9999;
inline constexpr std::string_view TextBadMacroName = "PCL macro name is not a plain file name: ";
// The job error of an overlay image path whose host data would leave the
// base folder (TGraphSpec::ImagePath).
inline constexpr int ErrBadOverlayName = 9999;
inline constexpr std::string_view TextBadOverlayName = "Overlay image path leaves the base folder: ";
// Long date of a script's creation date that is not a date.
inline constexpr std::string_view IncorrectCreationDate = "IncorrectCreationDate";

// "1" for true, "0" for false: a switch as control files and parameter lists
// write it.
std::string BoolToIntText(bool Value);

// The engine's job numbering: Queue/Lpd/ + a new job name, without
// extension; an empty name part when no number is free.
using TNewJobPath = std::function<std::string()>;
// The error of a duplicate that could not be made.
inline constexpr int ErrDuplicateFailed = 9999;
inline constexpr std::string_view TextDuplicateFailed = "Could not duplicate job.";

class TJdescConv : public TJdescWrite {
public:
    // Takes the job lock and builds the layers. A job that cannot be built
    // is left untouched in its queue, unlocked, for a later pass
    // (TDescribeFault::Unreadable).
    static TDescribed<TJdescConv> Describe(TEngineContext& Context, std::string ConPath);
    ~TJdescConv() override;

    void ClearFields() override;
    void LoadDefaults() override;
    // The fields of TJdescWrite and the conversion's plain ones.
    std::optional<std::string> FieldText(std::string_view Name) const override;

    // A conversion described the job before (its control file had a stage
    // mark): outputs of that attempt may lie beside it.
    bool ConvertedBefore = false;
    // Conversions of the job begun before this one and never ended: the
    // service died in them ([WORK] CONVSTARTS, counted up as the job is
    // described and dropped when its results are written).
    int32_t Interruptions = 0;
    // The job's script sat in a call that did not return ([WORK]
    // SCRIPTSTUCK): the job is not converted again.
    bool ScriptStuck = false;
    // Marks (or unmarks) the control file at ConPath with SCRIPTSTUCK, beside
    // the description that converts the job (whose call hangs); durably.
    static void MarkScriptStuck(const std::string& ConPath, bool Stuck);
    // Takes back this description's count, for a conversion held back
    // (stopped, or waiting for disk space) that will begin again. A control
    // file that cannot be written keeps the count.
    void ForgetAttempt();
    // The conversion itself has ended (its results are yet to be written):
    // from here on a crash does not count against the job. Its control file
    // then keeps the count it was described with.
    void ConversionEnded();
    // After a crash, before the lock folder is cleared: the count of each
    // conversion begun in QueueFolder and noted in its job's lock file in
    // LockFolder goes into the job's control file, as if written there.
    static void FoldStartNotes(const std::string& LockFolder, const std::string& QueueFolder);

    // ---- Markup (layers of the job's settings).
    void ChooseMarkup();
    // The markup Name, read through a descriptor the trust rule
    // (KvTrustedFiles.h) passed for the service of the job's base folder;
    // none where it is not there or no bare name. One the rule refuses, or
    // that is there but cannot be read, is none too, and Unusable says why
    // (KvUntrustedText, KvUnreadableText).
    std::unique_ptr<TPinFile> OpenMarkup(std::string_view Name, std::string& Unusable) const;
    void ReadMarkup(const TPinFile& File);
    // Opens the markup Name and lays it over the job's fields. A file that
    // cannot be a text of sections and keys is not read: why is kept in
    // MarkupNotText for the job's warning. A name that is no bare file name
    // is refused whether a file of it is there or not (MarkupRefused); a
    // file of no bytes is read, and noted in MarkupEmpty. One that an
    // account outside the installation could change, or that the service
    // cannot read, is not read either: why is kept in MarkupUnusable, which
    // fails the job's conversion.
    enum class TMarkupRead { Missing, Refused, NotText, Unusable, Read };
    TMarkupRead ReadMarkupNamed(std::string_view Name);
    // The reason of warning 1101 for a markup asked for and not read, and
    // the mark that leads on to what the conversion then does; empty where
    // there is none.
    std::pair<std::string, std::string_view> MarkupNotReadClause() const;
    std::string ResolveSheetTemplate(std::string_view Name, bool DropMissing) const;
    // The workbook template the job asked for and cannot have, without its
    // mark: a name marked missing (by the markup, a tag or the script), or
    // one a tag named that is not in the markup folder. Empty when the
    // template is there or none was asked for.
    std::string MissingSheetTemplate() const;
    void NormaliseCloneTags(TStringList& List) const;
    void ApplyUserDataTags(const TPinFile& File);
    // True when a host's EEC may choose Store besides the markup's own.
    bool HostMayChooseStore(int32_t Store) const;
    // The job log's line about a refused EEC.
    std::string SignStoreRefusalText() const;
    // The warning that names the tags of [LPD] that no step knows (a typing
    // error such as EDI for EDT leaves the job without what was asked);
    // empty when every tag is known.
    static std::string UnknownTagsText(const TPinFile& File);
    // A warning when the markup the job names (EDM, a script) or its queue
    // names ("NAME:...") is not in the markup folder, or is no settings text.
    void WarnMissingMarkup();
    // Why the markup the job asks for is not read, or empty where it is
    // read or none is asked for: MarkupUnusable, or the reason its warning
    // 1101 gives ("Markup INVOICE not found (no file ...)"), without what
    // the conversion then does.
    std::string MarkupNotRead() const;
    void CheckFileLists();
    void DropMarkup();

    // ---- Script results.
    void ApplyScriptResults();
    void ReadScriptSection(TPinFile& File);

    // ---- Texts and geometry.
    void ResolveDocTexts();
    void SetKeyList(const TStringList& Keys);
    void SetPageCount(int32_t Pages);
    std::string ExpandText(std::string_view Text) const { return ExpandTags(Text, nullptr, true); }
    // The overlay of Index with its image path expanded (TGraphSpec::ImagePath);
    // throws KvError ErrBadOverlayName where host data would take it out of
    // the base folder.
    TGraphSpec* GetGraphSpec(int Index);
    TExtraSpec* GetExtraSpec(int Index) const;
    // The job's PCL macro file; throws KvError ErrBadMacroName for a macro
    // name that is not a bare file name.
    std::string GetPclMacroPath() const;
    // The page geometry in force, from the formatted stream's geometry (as
    // its reader decoded the header), the markup and the settings.
    void SetPageGeometry(TStreamGeometry Stream);

    // ---- Result sections and the next queue.
    void WritePageSection(TPinFile& File) const;
    void WriteSecuritySection(TPinFile& File) const;
    using TJdescBase::MoveToNextQueue;
    void MoveToNextQueue();

    // ---- Results, destinations, burst parts and clones: their own modules
    // (JdescConv_results.cpp, JdescConv_dest.cpp, JdescConv_burst.cpp).
    void WriteConversionResults(bool WasBurst);
    void ResolveDestinations(bool WasBurst);
    void WriteAddressCode(std::string_view AddrBookName, int32_t HoldNoAddrAction,
                          std::string_view AddressCode, std::string_view BurstText, bool InBurst);
    void CreateDuplicateJob(std::string_view NewPath, std::string_view Tags, int32_t DuplicateNo,
                            int32_t BegPageNo, int32_t EndPageNo);
    // Works on Parent alone (its ConPath, JobName, AddrBook, HoldNoAddr, MailPerCode).
    static void CreateBurstJob(const TJdescBase& Parent, std::string_view NewPath, std::string_view BurstCode,
                               std::string_view BurstText, int32_t SequenceNo, bool LastOfCode,
                               int32_t BegPageNo, int32_t EndPageNo);
    // One duplicate per line of CloneTags: each takes a new job path from
    // NewJobPath, gets a copy of <job>.lpr and its control file (status
    // "1C", pages 1 to PageCount). A copy that fails, or a job number that
    // is not free, sets ErrorCode/ErrorText (ErrDuplicateFailed) and stops.
    // Returns the number of duplicates made.
    int CreateDuplicates(const TNewJobPath& NewJobPath);

    // ---- Fields, in declaration order.
    bool MarkupValid = false;
    // The markup named by the queue ("NAME:...") when no markup file of
    // that name was there, and the job has no markup.
    std::string QueueMarkupMissing;
    // Why the job's markup file, which is there, was not read: it cannot be
    // a text of sections and keys (TPinFile::TextFault); empty otherwise.
    std::string MarkupNotText;
    // The last markup name refused as no bare file name, and the last
    // markup read from a file of no bytes; empty otherwise.
    std::string MarkupRefused;
    std::string MarkupEmpty;
    // Why a markup the job asked for was not read: an account outside the
    // installation could change it (KvUntrustedText), or it is there but
    // the service cannot read it (KvUnreadableText); the conversion fails
    // with it. Empty otherwise.
    std::string MarkupUnusable;
    // The certificate stores a host's EEC may choose besides the one the
    // markup names: the settings' [SIGN] HOSTSTORES and the markup's. A
    // sender must not sign with a certificate the queue does not sign with.
    std::string HostSignStores;
    // An EEC refused (a store the queue may not sign with, 0 where a
    // signature is asked for, or no store number) and its value as sent,
    // for the job's log.
    bool SignTagRefused = false;
    std::string RefusedSignValue;
    // An ECZ that switched ZIP output on without a password dropped the one
    // the settings or the markup gave: the ZIP made without one says so.
    bool ZipPasswordDropped = false;
    TPageGeometry Landscape;
    TPageGeometry Portrait;
    std::string RasterList;
    std::string MacroList;
    bool SkipAfterBurst = true;
    // The settings' markups tried in turn for a job whose markup is none of
    // its own; an empty one is skipped.
    std::array<std::string, 3> AutoMarkups;
    std::unique_ptr<TStringList> CloneTags;
    bool DimFromHost = false;
    bool AltAsciiExt = false;
    bool AsciiFormFeed = true;
    std::string PclCommand;
    TRasterBounds Raster;
    bool DarkFont = false;
    TPageLayout Geometry;
    bool Correction = true;
    std::array<std::unique_ptr<TGraphSpec>, GraphSpecCount> GraphSpecs;
    bool AddressAdvanced = false;
    TCodeLocator AddressLocator;
    TCodeLocator BurstLocator;
    bool BookmarkAdvanced = false;
    TCodeLocator BookmarkLocator;
    std::array<std::unique_ptr<TExtraSpec>, ExtraSpecCount> ExtraSpecs;
    bool NewNotify = false;
    TNoPrintBorder NoPrint;
    bool UncKeep = true;
    int32_t LuaPages = 1;
    bool HonorRange = false;
    bool CaseSensitive = false;
    bool DollarSeparates = true;
    bool RasterFile = false;
    bool HoldNoDestination = false;
    // The job's address code is not in its book, whose hold value is 1:
    // the job is held even when it has no destination.
    bool HeldForCode = false;

protected:
    TJdescConv(TEngineContext& Context, std::string ConPath);
    void Build() override;
    // A failed job's count of its begun conversion goes into its control
    // file with the failure, before the job moves on and is copied.
    void WriteStepMarks(TPinFile& File) override;

private:
    // A fresh job's begun conversion is counted in its lock file, not in a
    // rewrite of its control file: set while the control file lacks the count.
    bool FStartNoted = false;
    // Writes the count noted in the lock file into the control file.
    void FoldStartNote() noexcept;
    // The lock file's note of a begun conversion, the job's Starts-th.
    static std::string StartNote(int32_t Starts);
    void FreeRules();
    // Reset and defaults of the settings in force, under IniDescLock.
    void ReloadDefaults();
    void ReadFilterSection(const TPinFile& File);
    // Passwords the script set are applied; its plain copies leave the file.
    void ScrubScriptSecrets(TPinFile& File) const;
};
