#pragma once
// TJdescWrite: the output side shared by every step description.
//
// A step description (conversion, keep, mail, a monitor's job action) takes
// the job's lock, starts from the defaults of the settings in force, reads
// the control file and at the end records either a failed step
// (WriteStepStatus) or a completed one (WriteCompletion). Over the base it
// holds the document properties, the PDF security and signing settings, the
// lines the job's script printed and the extracted field values, and it
// expands the "&" tags of the job texts in their file-name and display forms.
//
// Construction: a description is made by its class's Describe, which gives
// either the job described and locked or why it could not be (TDescribed);
// no caller sees one half made. Describe takes the job lock and, when it got
// it, runs ClearFields and LoadDefaults (the descendant's overrides) under
// IniDescLock, then the descendant reads what its step needs (Build). The
// destructor gives back a lock this description holds, never one held by
// another description.
// Ownership: the description owns its texts and lists. Threads: one thread at
// a time. Bad input: a missing or damaged control file reads as defaults;
// the status writers throw KvError only when the file cannot be written. A
// link, FIFO or device in a job file's place throws KvRefusedFile; in the
// control file's place it leaves the job undescribed (Refused), unlocked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/JdescBase.h"
#include "platform/KvFile.h"
#include "settings/PinFile.h"

// The numbered-tag range (&1 to &20): one entry per extraction rule.
inline constexpr int ExtractedFieldCount = 20;
// Length of a substring form without a length.
inline constexpr int SubstringDefaultLength = 999;

#include "platform/KvError.h"

// Why a job has no description. The job is left as it was, unlocked.
enum class TDescribeFault {
    NoControlData, // its control file is gone
    InUse,         // another description or process holds the job's lock
    Unreadable,    // its control file or a layer over it could not be read
    Refused,       // a link, FIFO or device lies in its control file's place
};

// The text of a job whose lock another description holds.
inline constexpr std::string_view TextJobInUse = "The job is in use and cannot be read now";

// What a Describe gives: the job described and holding its lock, or the
// fault that left it undescribed. A move-only value; the job is owned here
// until Release hands it on.
template <class TJob> class TDescribed {
public:
    explicit TDescribed(std::unique_ptr<TJob> Job) : FJob(std::move(Job)) {}
    TDescribed(TDescribeFault Fault, int Code, std::string Text)
        : FFault(Fault), FCode(Code), FText(std::move(Text)) {}

    explicit operator bool() const { return FJob != nullptr; }
    TJob& operator*() const { return *FJob; }
    TJob* operator->() const { return FJob.get(); }
    std::unique_ptr<TJob> Release() { return std::move(FJob); }

    // Without a job: why there is none, as a fault and as a job error
    // (ErrNoControlData "No control data" for a missing control file).
    TDescribeFault Fault() const { return FFault; }
    KvError Error(std::string Where = {}) const { return KvError(FCode, FText, std::move(Where)); }

private:
    std::unique_ptr<TJob> FJob;
    TDescribeFault FFault = TDescribeFault::InUse;
    int FCode = 0;
    std::string FText;
};

// A job's PDF security, the keys of [ENCRYPT]: the owner's (Master) and the
// reader's (User) password, plain in memory and scrambled in files, what a
// reader may do, the key length and the page limit.
struct TJobEncryption {
    std::string Master;
    std::string User;
    bool AllowPrint = false;
    bool AllowChange = false;
    bool AllowCopy = false;
    bool AllowFields = false;
    bool Bit128 = false;
    int32_t MaxPages = 0;
    bool operator==(const TJobEncryption&) const = default;
};

// How a job's PDF is signed, the keys of [SIGN]: the certificate store
// (0: none), the signature's texts, and where its picture stands (page,
// position and scale) and which it is.
struct TJobSignature {
    int32_t Store = 0;
    std::string Reason;
    std::string Author;
    std::string Contact;
    std::string Locate;
    int32_t Page = 0;
    int32_t Left = 0; // held under [SIGN] TOP in the control file
    int32_t Top = 0;  // held under [SIGN] LEFT in the control file
    float Scale = 1.0f;
    std::string Type;
    bool operator==(const TJobSignature&) const = default;
};

class TJdescWrite : public TJdescBase {
public:
    ~TJdescWrite() override;

    // A plain description of the job at ConPath whose failures are recorded
    // under ErrorType: the job lock and the settings' defaults, nothing read
    // from the control file. Throws what taking the lock throws.
    static TDescribed<TJdescWrite> Describe(TEngineContext& Context, std::string ConPath,
                                            std::string_view ErrorType = {});

    void ClearFields() override;
    void LoadDefaults() override;
    // The fields of TJdescBase and the plain ones below.
    std::optional<std::string> FieldText(std::string_view Name) const override;
    // From the stamp of this description's own last write, where it made one.
    int32_t ControlFileAge() const override;

    // Records a failed step in the control file (opened and saved here).
    void WriteStepStatus();
    // How far a write of the control file goes before the step's last one:
    // while a received job's LPD data are kept beside it, not to the disk,
    // since after a crash the start-up recovery describes the job again
    // from those data.
    KvWriteSync InterimSync() const { return RecoveryDataKept ? KvWriteSync::Rename : KvWriteSync::File; }
    // Writes File, the job's control file, and keeps its text; every write
    // of the control file by a description that has written it so goes
    // this way (or drops what is kept). ReadControlFile takes the text from
    // there while no one else can have written the file (SoleWriter, up to
    // ForgetJobFiles), else while the file has the stamp it had when it was
    // written (a stat in place of reading it whole), and else reads it.
    void UpdateControlFile(const TPinFile& File, KvWriteSync Sync);
    TPinFile ReadControlFile() const;
    // The control file holds Text, as this description read it and left it:
    // ReadControlFile takes it from here while the description is its sole
    // writer.
    void KeepControlText(std::string Text);
    void ForgetJobFiles() override;
    // Deletes a received job's LPD data, once its control file is synced.
    void DropRecoveryData();
    // Records a completed step in File; the caller saves it.
    void WriteCompletion(TPinFile& File);
    // The job goes on without something it asked for (a markup, an address
    // code, rows of a workbook): its log says so at once, and WarningCode
    // (the first warning's) and WarningText (every warning) are kept for
    // WriteWarnings, the job database and the job's end event.
    void AddWarning(int32_t Code, std::string_view Text);
    // [WARNING] of File as the warnings stand; without any, the section goes.
    void WriteWarnings(TPinFile& File) const;
    // The workbook template Name in MarkupFolder (with its final "/"):
    // Name.xls, or Name.xlsx where there is no Name.xls; empty when neither
    // is there or Name is no bare file name (names come from hosts).
    static std::string SheetTemplateFile(std::string_view MarkupFolder, std::string_view Name);
    // The job's workbook beside its control file, made from the template
    // ExcelTemplate names: in the template's format, so that a worksheet
    // holds as many rows as the template's format has.
    std::string WorkbookFile() const;
    // Copies the control file to UserLogName; a failed copy is ignored.
    void CopyControlFile();
    // Ends a job no further step takes up: its output files go unless kept,
    // it moves to the final folder and, once there, its spool data goes
    // unless kept and its control file is copied to UserLogName.
    void FinishInFinalFolder();
    // Appends the lines of Text (split at CR LF, CR or LF) to ScriptOutput.
    void AddScriptOutput(std::string_view Text);
    // The document's keys of [PAGE] (its name, properties and outputs) and
    // the fields the conversion extracted.
    void ReadDocSection(const TPinFile& File);
    void ReadSecuritySections(const TPinFile& File);
    // What the conversion wrote that the steps after it read alike: the
    // host's sections, the warnings, the document and page values and the
    // fields the job extracted.
    void ReadConvertedJob(const TPinFile& File);
    // The plain text of a scrambled value: Key of Section in File, or the
    // text Scrambled itself. One that does not unscramble reads as the empty
    // text and is kept in UnreadableSecret, which fails the job when a step
    // takes it up: a password is never quietly dropped.
    std::string ReadSecret(const TPinFile& File, std::string_view Section, std::string_view Key,
                           std::string_view Default);
    std::string UnscrambleSecret(std::string_view Scrambled, std::string_view What);
    bool IsSignRequested() const { return SigningEnabled && Sign.Store > 0; }

    // The "&" tags and "%SST(" forms of Text expanded. Files (may be null)
    // feeds &N and &R. FileNameForm: values cleaned for names, dates numeric.
    std::string ExpandTags(std::string_view Text, const TStringList* Files, bool FileNameForm) const;
    // Start and length of a substring form whose arguments begin at the
    // 1-based position From of Text. False when the form does not parse.
    static bool ParseSubstringArgs(std::string_view Text, int From, int& Start, int& Length);
    static std::string EncodeBlanks(std::string_view Text);

    // The parameter lists of the scripting and signing libraries: each
    // empties List first (own module, JdescWrite_params.cpp).
    void BuildScriptParams(TStringList& List, bool UseFmtText) const;
    void BuildSignParams(TStringList& List) const;

    // ---- Fields, in declaration order.
    TStringList ScriptOutput;    // [LUA] PRINT
    TStringList ExtractedFields; // [PAGE] EXTRACT; tags &1 to &20
    std::string UserLogName;
    std::string ErrorType; // [ERROR] TYPE
    std::string DocTitle;
    std::string DocSubject;
    std::string DocAuthor;
    std::string DocKeywords;
    int32_t Compress = 0;
    std::string ExcelTemplate;
    std::string ZipPassword;      // plain in memory, scrambled in files
    TJobEncryption Encrypt;       // [ENCRYPT]
    bool SigningEnabled = false;  // settings [SIGN] SIGNING
    TJobSignature Sign;           // [SIGN]
    bool KeepSpoolData = false;   // settings [LPD] LOG
    bool KeepAttachments = false; // settings [GENERAL] KEEPATT
    int32_t BurstCount = 0;
    std::string AfterFunction;
    std::string UnreadableSecret;  // why a scrambled value could not be read; empty: none
    bool RecoveryDataKept = false; // the LPD data (.Tmp, .Rcv) lie beside the control file

protected:
    // Reads nothing and takes no lock: only a Describe makes descriptions.
    TJdescWrite(TEngineContext& Context, std::string ConPath);

    // Sets MarkupFolder, empties the lists and takes the job lock (which runs
    // ClearFields and LoadDefaults); a descendant then reads what its step
    // needs. A missing control file gives ErrorCode 999 "No control data"
    // and no lock. A descendant that cannot read the job gives the lock
    // back and says why in BuildFailure.
    virtual void Build();
    // Adds to a failed step's control file what the description kept
    // elsewhere until the job's end; WriteStepStatus calls it.
    virtual void WriteStepMarks(TPinFile&) {}
    std::optional<std::string> BuildFailure;
    // Set by a description that reads the control file as soon as it holds
    // the job's lock: a missing file is found then, with no look before.
    bool ReadsControlFileLocked = false;
    // Set once the description holds the job's lock where nothing but the
    // description writes the control file until ForgetJobFiles: the job
    // lock keeps every other description of every process away.
    bool SoleWriter = false;

    // The end of every Describe: builds Job, hands it on when it holds the
    // job's lock, else tells why not (the job is then unlocked again).
    template <class TJob> static TDescribed<TJob> Finish(std::unique_ptr<TJob> Job) {
        TJdescWrite& Write = *Job;
        try {
            Write.Build();
        } catch (const KvRefusedFile& Refusal) {
            // Neither the control file nor what it points at is touched.
            Write.Unlock();
            return TDescribed<TJob>(TDescribeFault::Refused, Refusal.Code(), Refusal.Text());
        }
        if (Write.Locked)
            return TDescribed<TJob>(std::move(Job));
        return Write.Undescribed<TJob>();
    }

private:
    template <class TJob> TDescribed<TJob> Undescribed() const {
        if (BuildFailure)
            return TDescribed<TJob>(TDescribeFault::Unreadable, ErrGeneral, *BuildFailure);
        if (ErrorCode != 0)
            return TDescribed<TJob>(TDescribeFault::NoControlData, ErrorCode, ErrorText);
        return TDescribed<TJob>(TDescribeFault::InUse, ErrGeneral, std::string(TextJobInUse));
    }

    // The value of tag letter C, or false when C is no tag letter.
    bool TagValue(char C, const TStringList* Files, bool FileNameForm, std::string& Value) const;

    struct TControlCopy {
        KvFileStamp Stamp; // Exists false: not taken (SoleWriter)
        std::string Text;
    };
    std::optional<TControlCopy> FControlCopy; // the control file as last written here
};
