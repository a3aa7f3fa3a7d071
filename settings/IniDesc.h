#pragma once
// The settings description: every value of the system settings file
// Korvel.ini, read at once into plain fields.
//
// Constructing a TIniDesc reads the whole file: when it is missing, the
// delivered default beside it (Korvel.inx) is moved into its place first.
// Afterwards the object is never changed, so any number of threads may read
// it; the engine swaps the one in force under its own lock. Callers test
// Valid before they use any other field: a missing file or one without a
// [SMTP] section with entries gives Valid false, ErrorText saying why, and
// every other field empty or 0. A settings file that is a folder, or whose
// listener values ([LPD] port, time-out, delay, caps and ALLOW) the
// listener cannot use (CheckServiceValues), is not valid either, with
// ErrorText naming the key: the listener never runs other than configured.
// Any other number outside what the system can use takes its default, and
// a password that cannot be unscrambled reads as empty with its reason kept
// (Pop3PassError, EncryptError), so that only the work needing it fails;
// each is named once in Warnings for the hosts to log. A key that is
// missing or does not convert takes its default, and construction does not
// throw for anything the file holds. A UTF-8 byte-order mark at the start
// of the file is skipped (TPinFile).
//
// Texts are CP1252 byte strings; multi-line values (MailBody, ErrorBody,
// PclCmd, OutputExtensions, WorkExtensions) are lines joined by CR LF.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/PinFile.h"

// A page and its margins, in points (1/72 inch): the size of the paper, the
// top (length) and left (width) margins, the bottom and right ones.
struct TPageFrame {
    float PageLength = 0;
    float PageWidth = 0;
    float MarginLength = 0;
    float MarginBottom = 0;
    float MarginWidth = 0;
    float MarginRight = 0;

    bool operator==(const TPageFrame&) const = default;
};

// The page values of one orientation (sections LANDSCAPE and PORTRAIT):
// the page, widths in columns, and the line and character pitches taken
// from the LPI and CPI tables (0 where the table entry is 0: no pitch, never
// to be divided by).
struct TPageGeometry : TPageFrame {
    int32_t MinWidth = 0;
    int32_t MidWidth = 0;
    int32_t MaxWidth = 0;
    float MinLpi = 0;
    float MidLpi = 0;
    float MaxLpi = 0;
    float MinCpi = 0;
    float MidCpi = 0;
    float MaxCpi = 0;

    bool operator==(const TPageGeometry&) const = default;
};
static_assert(sizeof(TPageGeometry) == 15 * 4, "15 values of 32 bits");

// Moves the delivered default settings beside IniFileName (the same name
// with extension ".inx") into its place when IniFileName does not exist.
void MoveDeliveredSettings(const std::string& IniFileName);

// Spreadsheet templates: the password tried on encrypted ones, and how
// long LibreOffice may take for one step before the job fails.
inline constexpr std::string_view DefaultExlPassword = "k2w";
inline constexpr int32_t DefaultExlTimeLimit = 600;

// The highest TCP port: every port setting takes 1 to this.
inline constexpr int32_t MaxPort = 65535;

// Scripts: how long the job script (or the sheet scripts) of one job may
// run, in seconds, and how much memory one script's interpreter may hold,
// in MB. A script past either is stopped and its job fails.
inline constexpr int32_t DefaultScriptTimeLimit = 300;
inline constexpr int32_t DefaultScriptMemoryMb = 512;

// The mail server and sender of a missing key: placeholders the user
// replaces in the configuration program, which shows the same values.
inline constexpr std::string_view DefaultSmtpServer = "mail.example.com";
inline constexpr std::string_view DefaultFromAddress = "korvel@mail.example.com";
// OTHER TCPCODEPAGE=1 is the short form of this code page.
inline constexpr int32_t TcpShortFormLanguage = 37;
// The subject of the error report mail of a missing key.
inline constexpr std::string_view DefaultErrorSubject = "Korvel Error report for job: &J";

struct TIniDescField;
struct KvTrustedAccounts;

class TIniDesc {
public:
    // An empty description that is not valid (no file read).
    TIniDesc() = default;
    // Reads IniFileName completely (see above); never throws for bad content.
    explicit TIniDesc(std::string IniFileName);
    // The same, as an engine reads the settings it runs on: through a
    // descriptor that the trust rule (KvTrustedFiles.h) passed for Accounts.
    // A file the rule refuses is not valid, and ErrorText names the entry at
    // fault, who could change it and the command that mends it.
    TIniDesc(std::string IniFileName, const KvTrustedAccounts& Accounts);
    // A description read from a file already in memory: the [SMTP] check and
    // ReadSettings, without the .inx move (tests, fuzzing, markup tools).
    static TIniDesc FromPinFile(const TPinFile& File);

    // Reads every key from File into the fields, each with its default.
    void ReadSettings(const TPinFile& File);
    // The first listener value of File that is given but is no whole number
    // or lies outside what the listener can use, or an [LPD] ALLOW that holds
    // an entry that is no address or network or allows no client, as a text
    // naming the key and its value; empty when all are usable.
    static std::string CheckServiceValues(const TPinFile& File);

    // Every field of Fields in its order, but those never shown, as
    // "Name=value", for people and for comparing descriptions: flags as 1
    // or 0, numbers locale-free, the page values as
    // "Landscape.PageLength=792"; in texts and characters a
    // backslash, a control character or a byte from 127 up is written as
    // "\\", "\r", "\n" or "\xHH", so each field stays on one line. A
    // character field of 0 gives the empty value.
    TStringList FieldLines() const;
    // The field Name of FieldLines holds a password (ZIP, PDF security,
    // POP3, spreadsheet templates).
    static bool IsPasswordField(std::string_view Name);
    // Every field, in the order of FieldLines, with the key it is read from.
    static std::span<const TIniDescField> Fields();
    // The default of the whole-number field Name of Fields, for code that
    // stands in for a value it cannot use. Throws std::logic_error for a
    // name the table lacks or a field that is no whole number.
    static int32_t IntegerDefault(std::string_view Name);

    std::string IniFileName;
    bool Valid = false;
    std::string ErrorText;
    // Values that could not be used as stored, one text each naming the key
    // and what is used instead (never a password's value).
    TStringList Warnings;
    // Why [POP3] PASS, or [ENCRYPT] MASTER or USER, could not be read; empty
    // when it could. The field then holds the empty text.
    std::string Pop3PassError;
    std::string EncryptError;

    std::string DefaultAddress;
    bool CreateFolders = false;
    bool Hold = false;
    std::string NotifyAddress;
    bool NotifyAttach = false;
    std::string NotifyUrl;
    std::string ExtraAddress;
    std::string SpecialName;
    bool RenameLatest = false;
    int32_t Generations = 0;
    std::string GenPrefix;
    std::string PrintName;
    int32_t PrintCopies = 0;
    int32_t PrintQuality = 0;
    std::string PrintParameters;
    int32_t PrintTimeout = 0;
    std::string AutoMark;
    std::string AutoMark2;
    std::string AutoMark3;
    bool KeepPdf = false;
    int32_t Compress = 0;
    bool DimOs400 = false;
    bool CreateRtf = false;
    bool KeepAscii = false;
    bool AltAsciiExt = false;
    bool AscFormFeed = false;
    bool CreateExl = false;
    std::string ExlTemplate;
    std::string ExlPassword;  // plain text
    int32_t ExlTimeLimit = 0; // seconds
    bool ZipRequired = false;
    std::string ZipPassword; // plain text
    std::string PdfTitle;
    std::string PdfSubject;
    std::string PdfAuthor;
    std::string PdfKeywords;
    bool AddPropSet = false;
    std::string PclCmd;
    int32_t RasterLower = 0; // DefaultRasterLower when the key is missing
    int32_t RasterUpper = 0; // DefaultRasterUpper when the key is missing
    bool DarkFont = false;
    TPageGeometry Landscape;
    TPageGeometry Portrait;
    bool Correction = false; // no key: true in every valid description
    std::string MailSubject;
    std::string MailBody;
    int32_t QuoteType = 0;
    int32_t MaxSize = 0;
    bool ReturnReceipt = false;
    bool Bcc = false;
    std::string EncryptMaster; // plain text
    std::string EncryptUser;   // plain text
    bool EncryptPrint = false;
    bool EncryptChange = false;
    bool EncryptCopy = false;
    bool EncryptFields = false;
    bool EncryptBit128 = false;
    int32_t EncryptMaxPages = 0;
    bool Signing = false;
    std::string SignReason;
    std::string SignHostStores; // stores a host's EEC may choose, comma list
    std::string SignAuthor;
    std::string SignContact;
    std::string SignLocate;
    bool AutoActive = false;
    std::string SmtpServer;
    int32_t SmtpPort = 0;
    bool UseDomainAddress = false;
    int32_t SmtpTimeout = 0;
    int32_t SmtpRetry = 0;
    int32_t SmtpDelay = 0;
    int32_t SmtpMinWait = 0;
    std::string FromAddress;
    std::string Pop3User;
    std::string Pop3Pass; // plain text
    int32_t Authenticate = 0;
    int32_t TcpCodePage = 0; // host language number, -1 for none
    std::string Pop3Server;
    int32_t Pop3Port = 0;
    int32_t Pop3Timeout = 0;
    bool Pop3Secure = false;
    bool Pop3RequireTls = false; // [POP3] REQUIRETLS
    bool LpdAuto = false;
    int32_t LpdPort = 0;
    int32_t LpdTimeout = 0;
    int32_t LpdDelay = 0;
    bool LpdRdFul = false;
    int32_t LpdMaxConnections = 0; // concurrent LPD connections; beyond, closed at once
    std::string LpdAllow;          // client addresses or networks; empty: every client
    int32_t LpdMaxJobMb = 0;       // largest job received, in MB
    int32_t LpdMaxPages = 0;       // largest job converted, in pages
    int32_t LpdMinFreeMb = 0;      // free space the base folder keeps; below, no job is received
    int32_t LpdLineTimeout = 0;    // seconds for the first command and for each command line
    int32_t LpdJobTimeout = 0;     // minutes for a connection's whole job
    int32_t LpdAddressShare = 0;   // percent of LpdMaxConnections one address may hold
    bool NewNotify = false;
    int32_t NoPrnTop = 0;
    int32_t NoPrnBottom = 0;
    int32_t NoPrnLeft = 0;
    int32_t NoPrnRight = 0;
    bool UncKeepStr1 = false;
    std::string FileRoots; // [KEEP] FILEROOTS as written
    int32_t LuaPages = 0;
    int32_t ScriptTimeLimit = 0; // seconds
    int32_t ScriptMemoryMb = 0;
    bool HonorRange = false;
    bool OtherCaseSensitive = false;
    bool Boost = false;
    bool HoldNoAddr = false;
    bool Rebuild = false;
    bool LpdLog = false;
    std::string SmtpLogFile;
    bool SmtpRequireTls = false; // [SMTP] REQUIRETLS
    bool KeepAtt = false;
    int32_t KeepDays = 0;
    bool EventLpdLog = false;
    bool EventCvtLog = false;
    bool EventKeepLog = false;
    bool EventMailLog = false;
    bool ErrorMail = false;
    std::string ErrorTo;
    std::string ErrorSubject;
    std::string ErrorBody;
    std::string DtFormLong;
    std::string DtFormShort;
    std::string DtFormNumber;
    std::string DomainChars;  // characters standing for "@"
    std::string AddressChars; // characters standing for "$"
    std::string DirSepChars;  // characters standing for "\"
    bool AlwDollSepr = false;
    std::string NotInName;
    char RepInName = 0; // 0: such characters are removed
    std::string NotInAttr;
    char RepInAttr = 0; // 0: such characters are removed

    int32_t PurgeHours = 0;
    int32_t PurgeMinutes = 0;

    std::string OutputExtensions; // KvJobExt::DeliveredOutputs, then the user's own, one per line
    std::string WorkExtensions;   // KvJobExt::DeliveredWork, one per line
    std::string RasterList;       // normalised comma text followed by ","
    std::string MacroList;        // normalised comma text followed by ","
    bool FilterSave = false;

private:
    // The construction from IniFileName, judged for Accounts where given.
    void Load(const KvTrustedAccounts* Accounts);
    // Refuses File for its service values (ErrorText), else reads it.
    void ReadChecked(const TPinFile& File);
    // Puts the default in place of each number that cannot be used and
    // names it, and each unreadable password, in Warnings.
    void DefaultUnusableValues(const TPinFile& File);
};

// How ReadSettings takes a field from its key.
enum class TIniRead {
    None,      // no key: set by the reading or the check of the file
    Value,     // ReadString, ReadBool or ReadInteger, by the field's type, with Default
    Flag,      // a whole number, true when it is not 0
    Text,      // lines Key01, Key02...; Default true: each line URL-coded
    HexChars,  // characters as hex pairs; a character field takes the first
    CommaList, // normalised comma text followed by ","; an empty value stays empty
    Own,       // by a rule of its own in ReadSettings
};

// How a field's value is shown in FieldLines and by the tools.
enum class TIniShown {
    Value,
    Password, // a password: the tools show only whether one is set
    Never,    // a password that stays out of FieldLines
};

// The raster bounds of the PCL conversion ([PDF] RASTERLOWER, RASTERUPPER)
// when no setting gives others; the converter is told only bounds that
// differ from these, its own.
inline constexpr int32_t DefaultRasterLower = 4;
inline constexpr int32_t DefaultRasterUpper = 25;

// The whole numbers from Min to Max; an empty range (Min == Max == 0)
// leaves a number unlimited.
struct TIniLimits {
    int32_t Min = 0, Max = 0;
    constexpr bool Empty() const { return Min == 0 && Max == 0; }
    constexpr bool Holds(int64_t Value) const { return Empty() || (Value >= Min && Value <= Max); }
    constexpr bool Within(const TIniLimits& Outer) const {
        return Outer.Empty() || (!Empty() && Min >= Outer.Min && Max <= Outer.Max);
    }
};

// What the reader does with a whole number given outside the field's limits.
enum class TIniCheck {
    None,     // takes it: only the configuration program keeps to the limits
    Refuses,  // the file is not valid (a listener value: the service does not start)
    Defaults, // takes the default and names the value in Warnings
};

// One field of the settings description: its name in FieldLines, the
// [Section] Key it is read from (Section empty for a field without a key)
// and how, its default for Value, Text and HexChars reads, and the member
// that holds it. A whole number also has its limits: the values the
// system can use, which the reader checks as Check says, the settings
// reference shows and the configuration program offers; where the
// configuration program offers less than the reader takes, Offered says
// what (within Limits). A choice kept as its index has the indexes as limits.
struct TIniDescField {
    std::string_view Name;
    std::string_view Section;
    std::string_view Key;
    std::variant<std::string TIniDesc::*, bool TIniDesc::*, int32_t TIniDesc::*, char TIniDesc::*,
                 TPageGeometry TIniDesc::*>
        Member;
    TIniRead Read = TIniRead::None;
    std::variant<std::monostate, std::string_view, int32_t, bool> Default = {};
    TIniShown Shown = TIniShown::Value;
    TIniLimits Limits = {};
    TIniCheck Check = TIniCheck::None;
    TIniLimits Offered = {};

    // The range the configuration program offers: Offered, else Limits.
    constexpr const TIniLimits& OfferedLimits() const { return Offered.Empty() ? Limits : Offered; }
};

// A whole-number key whose value is checked, with the values the system
// can use: the listener's own (Refuses: a value outside keeps the service
// from starting) and the others (outside: the default, with a warning).
// The settings reference shows these ranges. Each is its field's Limits.
struct TCheckedRange {
    std::string_view Section, Ident;
    int32_t Min, Max;
    bool Refuses;
};
std::vector<TCheckedRange> CheckedRanges();
// The field read from [Section] Key (names compared without regard to
// case; PORTRAIT and LANDSCAPE have none of their own); nullptr when none.
const TIniDescField* FindIniField(std::string_view Section, std::string_view Key);
// The field named Name in FieldLines; nullptr when none.
const TIniDescField* FindIniField(std::string_view Name);

// Pitches of the LPI and CPI keys: an index into a fixed table; the last
// entry of each table is 0. An index outside the table (a hand-edited file)
// takes DefaultIndex, the key's default.
inline constexpr int LpiTableSize = 8;
inline constexpr int CpiTableSize = 9;
float LpiFromIndex(int Index, int DefaultIndex);
float CpiFromIndex(int Index, int DefaultIndex);

// Comma lists: items separated by commas, blanks or control characters; an
// item in double quotes may hold them, a doubled double quote standing for
// one; a comma at the very end adds an empty item.
TStringList ParseCommaList(std::string_view Text);
// Items joined by ","; an item holding a blank, a control character, a
// comma or a double quote is enclosed in double quotes.
std::string CommaListText(const TStringList& Items);

// A ZIP password: stored scrambled, but older files hold it in plain text.
// A stored value that passes the scrambler's check is unscrambled; any other
// value is taken as it stands. An absent or empty key gives Default.
std::string ReadZipPassword(const TPinFile& File, std::string_view Section, std::string_view Ident,
                            std::string_view Default = {});
// The stored ZIP password is one kept in plain text by an older version.
bool IsPlainZipPassword(const TPinFile& File, std::string_view Section, std::string_view Ident);
// Writes a ZIP password scrambled (an empty one as an empty value).
void WriteZipPassword(TPinFile& File, std::string_view Section, std::string_view Ident,
                      std::string_view Value);
