#pragma once
// TJdescBase: one job seen through its job control file <job>.Con.
//
// The section readers load the control file's values into the typed fields
// below, with the defaults of the file format for every missing key or value
// that is not a number. The class also knows the job's files by their
// extensions (listing, moving, renaming, deleting them), shares the text
// functions of the step descriptions, builds and stores the job database
// record, takes and gives back the job lock, and supplies the texts of a job
// message. Every step description derives from it; the job database rebuild
// and the tools use it plainly.
//
// Fields carry the names of the job-description family and are public: the
// descendants fill the write-side ones and the engine reads them. The
// description owns its texts. It borrows its engine context, which must
// outlive it. Threads: one thread at a time per description (the one that
// created it); the context's unit state is shared and guarded as described
// in EngineContext.h. Bad input: a damaged or missing control file never
// throws from a reader; missing sections and keys give their defaults.
//
// Paths use "/" below the base folder; extensions are compared with exact
// case, as the job's files are named.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "jobs/JobDbRecord.h"
#include "platform/KvClock.h"
#include "platform/KvError.h"
#include "settings/PinFile.h"

class TEngineContext;
class TJobLock;

// FormatJobDate kinds (the control file's DATES, DATEL and DATEN forms).
inline constexpr int JobDateShort = 0;
inline constexpr int JobDateLong = 1;
inline constexpr int JobDateNumeric = 2;

class TJdescBase;

// The mail a job goes out with, the [SENT] keys the conversion writes
// together from the settings and the markup and the keep and mail steps
// read: the sender, whether the mail waits in Queue/Hold, whether a
// notification carries the files too, the subject and body (CR LF text),
// how addresses are quoted, the largest attachment, and whether a receipt
// and blind copies are asked for.
struct TJobMail {
    std::string From;
    bool Hold = false;
    bool AlsoAttach = false;
    std::string Subject;
    std::string Body;
    int32_t QuoteType = 0;
    int32_t MaxAttSize = 0;
    bool Receipt = false;
    bool Bcc = false;
    bool operator==(const TJobMail&) const = default;
};

// Where the value of a field lives in a description of class TJob: Get
// reads it, Ref gives it to be set.
template <class TJob, class TValue> struct TJdescSlot {
    const TValue& (*Get)(const TJob& Job);
    TValue& (*Ref)(TJob& Job);
};
template <class TJob>
using TJdescMember =
    std::variant<TJdescSlot<TJob, std::string>, TJdescSlot<TJob, int32_t>, TJdescSlot<TJob, bool>>;

// The class and the value type of a pointer to member.
template <class TMember> struct TJdescClassOf;
template <class TValue, class TClass> struct TJdescClassOf<TValue TClass::*> {
    using Class = TClass;
    using Value = TValue;
};

// A member of a description reached through its groups, the last one holding
// the value.
template <auto First, auto... Rest> struct TJdescPath {
    using TOwner = typename TJdescClassOf<decltype(First)>::Class;
    using TValue = typename TJdescPath<Rest...>::TValue;
    static const TValue& Get(const TOwner& Owner) { return TJdescPath<Rest...>::Get(Owner.*First); }
    static TValue& Ref(TOwner& Owner) { return TJdescPath<Rest...>::Ref(Owner.*First); }
};
template <auto Last> struct TJdescPath<Last> {
    using TOwner = typename TJdescClassOf<decltype(Last)>::Class;
    using TValue = typename TJdescClassOf<decltype(Last)>::Value;
    static const TValue& Get(const TOwner& Owner) { return Owner.*Last; }
    static TValue& Ref(TOwner& Owner) { return Owner.*Last; }
};

// The slot of a member of a description (JdescAt<&TJdescBase::Host>), or of
// a member of one of its groups (JdescAt<&TJdescBase::Mail,
// &TJobMail::Subject>).
template <auto... Path>
inline constexpr TJdescSlot<typename TJdescPath<Path...>::TOwner, typename TJdescPath<Path...>::TValue>
    JdescAt = {&TJdescPath<Path...>::Get, &TJdescPath<Path...>::Ref};

// How the section readers take a field from its key and WriteSections
// writes it back.
enum class TJdescKind : uint8_t {
    None,  // no key: set by the steps, never read from the control file
    Value, // ReadString, ReadBool or ReadInteger by the field's type, with Default
    Lines, // lines Key01, Key02...; Default true: each line URL-coded
    Host,  // an [OS400] value: what the host sent over the reader's default for the stream type
    Own,   // read, and written where it is written, by a rule of its own (JdescBase.cpp)
};

// The section readers, as a field's entry names those that read it.
inline constexpr uint8_t JdescReadsLpd = 1;
inline constexpr uint8_t JdescReadsOs400 = 2;
inline constexpr uint8_t JdescReadsPage = 4;
inline constexpr uint8_t JdescReadsBurst = 8;
inline constexpr uint8_t JdescReadsStore = 16;
inline constexpr uint8_t JdescReadsSent = 32;
inline constexpr uint8_t JdescReadsDestination = 64;

// Which step description's ClearFields sets a field to empty, 0 or false
// before its settings defaults are loaded: the write side's (and so every
// step's), the conversion's only, or none.
enum class TJdescReset : uint8_t { Kept, Write, Conv };

// One field of a job description: its name, where the readers take it from
// (the [Section] Key a control file holds it under, numbered Key01, Key02...
// for Lines; none for a field set by the steps or worked out from other
// keys), the slot of the member that holds it, how it is read and written,
// its default for Value and Lines reads, which readers read it and which
// ClearFields resets it.
struct TJdescField {
    std::string_view Name;
    std::string_view Section;
    std::string_view Key;
    TJdescMember<TJdescBase> Member;
    TJdescKind Kind = TJdescKind::None;
    std::variant<std::monostate, std::string_view, int32_t, bool> Default = {};
    uint8_t Readers = 0;
    TJdescReset Reset = TJdescReset::Kept;
};

// One field a step description adds to those of TJdescBase: its name and
// the getter of the member of its class TJob that holds it.
template <class TJob> struct TJdescOwnField {
    std::string_view Name;
    TJdescMember<TJob> Member;
};

// The value of a field as the field lists give it: a text as it stands, a
// flag as 1 or 0, a number in decimal.
std::string JdescValueText(const std::string& Value);
std::string JdescValueText(bool Value);
std::string JdescValueText(int32_t Value);

// The value of the field Name of Table in Job; nullopt when Table has no
// such field.
template <class TJob, class TField>
std::optional<std::string> JdescFieldText(const TJob& Job, std::span<const TField> Table,
                                          std::string_view Name) {
    for (const TField& Field : Table)
        if (Field.Name == Name)
            return std::visit([&Job](auto Slot) { return JdescValueText(Slot.Get(Job)); }, Field.Member);
    return std::nullopt;
}

class TJdescBase {
public:
    // The description of the control file ConPath (which need not exist).
    // Nothing is read.
    TJdescBase(TEngineContext& Context, std::string ConPath);
    virtual ~TJdescBase();
    TJdescBase(const TJdescBase&) = delete;
    TJdescBase& operator=(const TJdescBase&) = delete;

    // Reset the description's own fields / load its defaults from the
    // settings in force; run under IniDescLock by Lock. Empty here.
    virtual void ClearFields() {}
    virtual void LoadDefaults() {}
    // Sets every field whose entry names Which to empty, 0 or false: the
    // part of a ClearFields that touches the fields of this class.
    void ResetFields(TJdescReset Which);

    TEngineContext& Context() const { return FContext; }

    // ---- Control-file readers (none writes; the caller owns the file).
    void ReadLpdSection(const TPinFile& File);
    void ReadOs400Section(const TPinFile& File); // after [LPD]
    void ReadPageSection(const TPinFile& File);  // after [LPD] (FREEFORM default)
    void ReadBurstSection(const TPinFile& File);
    void ReadStoreSection(const TPinFile& File);
    void ReadSentSection(const TPinFile& File);
    void ReadDestination(const TPinFile& File);
    // [WARNING]: what the job's conversion went without.
    void ReadWarningSection(const TPinFile& File);
    // Reads LPD, OS400, PAGE, BURST and the destination from ConPath. A file
    // without a [WORK] section gives false and is left as it is: it may be
    // all that is left of an acknowledged job, and the caller sets it aside.
    bool ReadSummary();
    // What a control file set aside that way still tells (the host, user,
    // queue and dates of [LPD], and the other sections) goes into Out, the
    // failed job's control file: every key of SetAside but those of [WORK]
    // and [ERROR], which the failure writes, each over Out's own value.
    static void KeepSetAsideValues(const TPinFile& SetAside, TPinFile& Out);
    // Reads every section above without deleting anything (tools, monitors).
    void ReadAll(const TPinFile& File);
    // Writes the fields the readers read into File, so that reading File
    // back gives the same description (tools, tests, job actions).
    void WriteSections(TPinFile& File) const;
    // Writes the [STORE] options the keep step reads (folder Main, type
    // Type and the option fields), without the store date.
    void WriteStoreOptions(TPinFile& File, std::string_view Main, int Type) const;
    // Name=value of every field of Fields, in its order (korvel-tool con).
    std::vector<std::pair<std::string, std::string>> FieldList() const;
    // Every field, in declaration order; the values of a group (Mail) each
    // as a field of its own name.
    static std::span<const TJdescField> Fields();
    // The value of the field Name, as FieldList gives it, from Fields or
    // from the fields the description's own class adds; nullopt when none
    // of them is named so (the dumps of korvel-tool).
    virtual std::optional<std::string> FieldText(std::string_view Name) const;

    // ---- The job's state: [WORK] STATCODE, two characters, the state then
    // the stage (JobControl.h). Every change of a job's state goes through
    // SetJobState: it sets StatCode and, given the job's control file in
    // memory, writes it there (the caller saves the file).
    void SetJobState(std::string_view Stat, TPinFile* File = nullptr);
    // The state becomes State, the stage stays.
    void SetJobState(char State, TPinFile* File = nullptr);
    // Stat with its state (first character) replaced by State, padded with
    // blanks to two characters first.
    static std::string WithJobState(std::string_view Stat, char State);
    // Writes Stat as [WORK] STATCODE into File, the control file of this job
    // or of a job being made.
    static void WriteJobState(TPinFile& File, std::string_view Stat);
    // The control file line "STATCODE=<Stat>" of a job being made as text.
    static std::string JobStateLine(std::string_view Stat);

    // ---- Job database record (TJobDbRecord).
    std::string BuildDbRecord();
    // When the control file was last written, as a DOS date and time; -1
    // when it is not there (the record's file age).
    virtual int32_t ControlFileAge() const;
    // Builds the record and stores it under JobName in the context's
    // database, holding JobsDbLock. False when no database is open or the
    // store failed; also when a record of a newer state of the job is
    // stored already (TEngineContext::AdmitRecord), which then stays and
    // becomes this description's DbRecord, so that what it reports shows
    // the job as it is.
    bool StoreDbRecord();
    // Takes this description's place in the order of the job's records
    // now, for a store that comes later: before the job's control file
    // appears, where nothing holds the job's lock (a job's reception).
    // Without it, a store takes its place as it is made.
    void HoldRecordPlace();
    static std::string ZeroPadNumber(int64_t N, int Width);
    static std::string CleanDisplayText(std::string_view Text);
    static std::string CleanDestText(std::string_view Text);

    // ---- Job lock (TJobLock): Temp/Lock/<JobName>.lck plus the locked-job
    // list, held from Lock to Unlock or the description's end. LookFirst:
    // a missing control file is found before the lock is taken; a caller
    // that reads the file once it holds the lock finds it missing there.
    void Lock(bool LookFirst = true);
    void Unlock();
    bool CreateLock();
    void DeleteLock();
    std::string LockPath() const;
    // Writes Note into the held lock file in place of what it held
    // (TJobLock::WriteNote).
    bool NoteInLock(std::string_view Note);

    // ---- Job files. Path is any path of the job: its folder and base name count.
    static int64_t GetFileSize(const std::string& Path);
    // The size of one of the job's files, 0 when it is not there; through
    // the census while one lives.
    int64_t JobFileSize(const std::string& Path) const;
    // Whether a control file describes a burst part: a job whose formatted
    // stream, written by the job it came from, is its input.
    static bool IsBurstPartFile(const TPinFile& File);
    bool ListWorkFiles(TStringList& List, std::string_view Path) const;
    bool ListOutputFiles(TStringList& List, std::string_view Path) const;
    bool ListStreamFiles(TStringList& List, std::string_view Path) const;
    bool ListAttachments(TStringList& List, std::string_view Path) const;
    // The documents a mail of the job carries (ListAttachments of Path), each
    // one checked, so that no mail goes without a document the job had,
    // whichever way the job reached the mail: throws KvRefusedFile where
    // something other than a job file of the service's own lies in a
    // document's place, and KvError (ErrDocumentMissing) where a document
    // the conversion made for the job ([PAGE] FILE) is not there.
    void ListMailDocuments(TStringList& List, std::string_view Path) const;
    static bool ListFolderFiles(TStringList& List, std::string_view Folder);
    // A failure gives the errno of the last (renames: every file is tried)
    // or first (moves: the first failure ends them) file that failed.
    static KvSysResult RenameOutputFiles(TStringList& List, std::string_view NewBase,
                                         bool BlanksToUnderscore);
    static KvSysResult MoveFileList(TStringList& List, std::string_view Folder);
    KvSysResult MoveToFolder(std::string_view Folder);
    // Moves the job on to the queue folder of its next stage. A failure is
    // the job's error 7777 (its text names the job, the folder and the
    // cause) and a line of the system log; the engine goes on.
    bool MoveToNextQueue(std::string_view Folder);
    // The control file has just been written: a live census knows it is there.
    void NoteControlFileWritten() { NoteJobFile(ConPath, true); }
    void DeleteStreamFiles();
    // Runs Move, which moves the job to another folder, so that the job's
    // formatted stream does not follow it. The stream is deleted before the
    // move; a burst part's, which is the part's input, moves ahead of the
    // control file with the part's other work files and is deleted once the
    // control file has followed. A crash in between leaves it where the rest
    // of a move cut short lies, and the next start puts it back beside the
    // control file: the part is converted again from it.
    template <typename TMove> void MoveLeavingStream(TMove&& Move) {
        if (!IsBurstPart)
            DeleteStreamFiles();
        const std::string Queued = ConPath;
        Move();
        if (IsBurstPart && ConPath != Queued)
            DeleteStreamFiles();
    }
    // The job's formatted stream lived only in this process's memory and is
    // gone: there are no stream files to look for.
    bool StreamOnlyInMemory = false;
    // Deletes the job's outputs: true when every one is gone.
    bool DeleteOutputFiles();
    void DeleteWorkFiles();
    // Deletes one file of the job, if it can: true when it is gone (or was
    // not there). Seen: the file is known to be there (a live census knows
    // it too).
    bool DeleteJobFile(const std::string& Path, bool Seen = false);

    // What a census knows of one file: whether it is there, and its size
    // when it was looked at (-1 when only its move or making was seen).
    struct TKnownFile {
        bool Exists = false;
        int64_t Size = -1;
    };
    // While a census lives, the description asks the file system about each
    // of the job's files once: what a look found is kept, and the
    // description's own deletions and moves keep it up to date. A job's end
    // lists the same files several times, and each look for a file that is
    // not there holds the queue folder's lock on a file system that keeps
    // no record of missing names (tmpfs), where the listener is creating the
    // next jobs' files. Only for a stretch in which nothing else changes the
    // job's files: the job is locked, and no script runs.
    class TFileCensus {
    public:
        explicit TFileCensus(TJdescBase& Job);
        ~TFileCensus();
        TFileCensus(const TFileCensus&) = delete;
        TFileCensus& operator=(const TFileCensus&) = delete;

    private:
        TJdescBase& FJob;
        std::map<std::string, TKnownFile> FKnown;
    };

    // ---- What the conversion knows of the job's output files. Once it has
    // cleared the outputs of an earlier attempt (a fresh job has none), only
    // its own writers make new ones: from KnowOutputs on, an output name no
    // writer has noted (NoteOutputMade, before it writes) is not there and
    // is not looked for; a noted one is looked at as before. A look for a
    // missing name waits for the queue folder's lock, which the listener
    // holds for every file it names, and a job's output list tries every
    // output extension. A script or an outside program can make or remove
    // any file: ForgetJobFiles before it runs, and every name is looked at
    // again. A move of the job ends what is known of its outputs
    // (ForgetOutputs).
    void KnowOutputs();
    // A writer of the conversion is about to make Path: an output, or a
    // work file the conversion knew missing (NoteWorkFile).
    void NoteOutputMade(const std::string& Path);
    void ForgetOutputs() { FOutputs.reset(); }
    // While outputs are known: the conversion has read the job's work file
    // Path (There), or knows nobody made it; the job's end does not look for
    // it. A deletion or move through the description ends this for the file.
    void NoteWorkFile(const std::string& Path, bool There);
    // What the description knows of the job's files without looking (its
    // outputs, and in a step description the control file as it last wrote
    // it) is looked at from now on: a script or a program is about to run.
    virtual void ForgetJobFiles() { ForgetOutputs(); }
    // Path is an output name of the job that nothing has made since KnowOutputs.
    bool OutputKnownAbsent(const std::string& Path) const;

    // ---- Text functions (of their arguments and the settings copies).
    static std::string LinesToCommaText(std::string_view Lines);
    static std::string LinesToSemicolonText(std::string_view Lines);
    std::string SplitAddressText(std::string_view Text) const;
    std::string CleanAttrText(std::string_view Text) const;
    std::string CleanNameText(std::string_view Text) const;
    std::string NormalizeHostChar(std::string_view Text, char Ch) const;
    // Kind 0 short, 1 long, anything else numeric date picture of the settings.
    std::string FormatJobDate(int Kind, const KvDateTime& Time) const;
    // 1-based position of the user-data tag ending at the first "=", or 0.
    static int FindTagPosition(std::string_view Text);
    // The tag Name holds a password with Value: EEM and EEU always, ECZ (and
    // its long name EDZ) when longer than one character, a switch otherwise.
    static bool IsSecretTag(std::string_view Name, std::string_view Value);
    // Text with the value of every password tag (IsSecretTag) replaced by
    // MaskedSecret: tags in the form of a queue name or user-defined data
    // ("PRT1 EEU=x EEM =y"), found by the one tag reader (HostTags.h) that
    // ParseTags uses too, so the text can be shown, logged and stored; the
    // tags themselves stay.
    static std::string MaskSecretTags(std::string_view Text);
    // Control data (NAME=value lines, any line end) with the values of
    // password lines replaced by MaskedSecret.
    static std::string MaskSecretLines(std::string_view Lines);
    int GetTcpCodePage() const;

    // ---- Error report: the mail job "LX" + this job's number in Queue/Mail
    // ([SENT] only), to [ONERROR] TO or else the job's sender. No report is
    // made without recipients, nor about a report.
    void CreateErrorReport(std::string_view ErrorText) const;

    // ---- Fields, in declaration order.
    std::string DestSummary;
    std::string AttachExt;
    std::string BookmarkText;
    bool Locked = false;
    int32_t ErrorCode = 0;
    std::string ErrorText;
    // [WARNING]: the job was converted without something it asked for; the
    // code of the first warning and every warning's text, one CR LF line each.
    int32_t WarningCode = 0;
    std::string WarningText;
    std::string StatCode;
    std::string ConPath;
    std::string JobName;
    std::string Host;
    std::string Queue;
    std::string User;
    std::string SpoolFile;
    std::string Local;
    std::string DateNum;
    std::string DateLong;
    std::string DateShort;
    std::string StreamType;
    bool JetDirect = false;
    std::string FreeForm;
    int32_t Language = 0;
    int32_t MacroNumber = -2; // -2: none
    std::string MacroName;
    std::string MacroFile;
    std::string Orientation;
    bool EdrFlag = false;
    bool SpecialQueue = false;
    std::string EgdText;
    std::string HostJobName;
    std::string HostJobUser;
    std::string HostJobUsct;
    std::string HostJobNumber;
    std::string DeviceName;
    std::string DeviceType;
    std::string ProgramName;
    std::string HostFileName;
    std::string HostFileNumber;
    std::string FormType;
    std::string UserData;
    std::string HostDateShort;
    std::string HostDateLong;
    int32_t HostPages = 0;
    int32_t RangeStart = 0;
    int32_t RangeEnd = 0;
    bool ExitProgram = false;
    int32_t HostOrient = 0;
    int32_t LinesPer10In = 0;
    int32_t CharsPer10In = 0;
    int32_t PageWidth = 0;  // twips
    int32_t PageHeight = 0; // twips
    std::string PrintText;
    int32_t MaxFileSize = 0;
    std::string AddrBook;
    bool MailPerCode = false;
    int32_t HoldNoAddr = 0;
    bool EndCode = false;
    std::string Code;
    std::string Brst;
    int32_t BegPage = 0;
    int32_t EndPage = 0;
    std::string FromJob;
    int32_t Sequence = 0; // -1: not a burst part (once read)
    bool IsBurstPart = false;
    bool WasBurst = false;
    bool IsDuplicate = false;
    int32_t Duplicate = 0;
    std::string DefaultAddress;
    std::string DocName;
    bool CreateFolders = false;
    std::string NotifyAddress;
    std::string NotifyUrl;
    std::string ExtraAddress;
    bool RenameLatest = false;
    bool MergeDupFiles = false;
    int32_t Generations = 0;
    std::string GenPrefix;
    std::string PrinterName;
    int32_t PrintCopies = 0;
    std::string PrintLookup;
    std::string PrintBook;
    bool PrintNoAddr = false;
    int32_t PrintQuality = 0;
    std::string PrintParams;
    std::string PrintError;
    bool CreatePdf = false;
    bool CreateRtf = false;
    bool CreateAsc = false;
    bool CreateExl = false;
    bool CreateZip = false;
    bool PropSet = false;
    TJobMail Mail; // [SENT]
    std::string MarkupFolder;
    std::string SetDirectory;
    std::string StoreMain;
    int32_t PageCount = 0;
    std::string OutputFiles; // CR LF text
    std::string ToAddr;      // CR LF text
    std::string Markup;
    int32_t StoreType = 0;
    std::string StoreDate;
    int32_t AddressType = 0;
    int32_t AddrSubType = 0;
    std::string DbRecord;

private:
    // Reads every field whose entry names Reader and whose kind is Value,
    // Lines or Host, the way its entry says; the reader's own rules do the rest.
    void ReadEntries(const TPinFile& File, uint8_t Reader);
    // Writes every field under Section whose kind is Value, Lines or Host,
    // so that its reader reads it back; WriteSections writes the others.
    void WriteEntries(TPinFile& File, std::string_view Section) const;

    // Whether Path is a file; through the census while one lives.
    bool JobFileExists(const std::string& Path) const;
    // What the census keeps of Path: there, not there, or nothing known.
    void NoteJobFile(const std::string& Path, std::optional<bool> Exists);

    // What KnowOutputs began: the control file it was for, and the outputs
    // noted since.
    struct TKnownOutputs {
        std::string ConPath;
        std::set<std::string> Made;
        std::map<std::string, bool> Work; // there or not
    };
    // Whether the output Candidate of the job at Path is known to be missing.
    bool OutputAbsent(std::string_view Path, const std::string& Candidate) const;

    TEngineContext& FContext;
    std::unique_ptr<TJobLock> FJobLock;
    std::optional<TKnownOutputs> FOutputs;
    std::map<std::string, TKnownFile>* FCensus = nullptr; // a live census's knowledge
    uint64_t FRecordPlace = 0;                            // HoldRecordPlace's, until the store
};
