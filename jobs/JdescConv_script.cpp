// The job script's results: section [LUA] that the scripting library
// appends after the script's first phase, the last layer over a job's
// settings.

#include "jobs/JdescConv.h"

#include <algorithm>

#include "jobs/JobControl.h"
#include "platform/KvClock.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"

namespace {

// The address book that stands for "no address book".
constexpr std::string_view NoAddressBook = "*NONE*";
// Prefix of a destination that names an address list.
constexpr std::string_view ListPrefix = "*LIST*";
// The most a script may ask of the no-address action.
constexpr int32_t MaxNoAddressAction = 10;

struct TScriptReader {
    const TPinFile& File;

    std::string Value(std::string_view Key) const { return File.ReadString(SecLua, Key, ""); }
    void Text(std::string_view Key, std::string& Field) const {
        if (std::string V = Value(Key); !V.empty())
            Field = std::move(V);
    }
    // "*" empties the setting.
    void TextStarClears(std::string_view Key, std::string& Field) const {
        std::string V = Value(Key);
        if (V == "*")
            Field.clear();
        else if (!V.empty())
            Field = std::move(V);
    }
    void Flag(std::string_view Key, bool& Field) const {
        if (const std::string V = Value(Key); !V.empty())
            Field = KvParseInt(V).value_or(0) == 1;
    }
    void Number(std::string_view Key, int32_t Fallback, int32_t& Field) const {
        if (const std::string V = Value(Key); !V.empty())
            Field = KvParseInt(V).value_or(Fallback);
    }
    // Passwords come scrambled from the scripting library, in plain text
    // from older files; "*" empties the setting.
    void Password(std::string_view Key, std::string& Field) const {
        std::string V = ReadZipPassword(File, SecLua, Key);
        if (V == "*")
            Field.clear();
        else if (!V.empty())
            Field = std::move(V);
    }
    void Lines(std::string_view Key, bool UrlDecode, std::string& Field) const {
        if (std::string V = File.ReadText(SecLua, Key, UrlDecode); !V.empty())
            Field = std::move(V);
    }
};

// Characters First to First + Count - 1 (1-based) as a number, else Fallback.
int DatePart(std::string_view Text, size_t First, size_t Count, int Fallback) {
    if (Text.size() < First - 1 + Count)
        return Fallback;
    return KvParseInt(Text.substr(First - 1, Count)).value_or(Fallback);
}

} // namespace

void TJdescConv::ReadScriptSection(TPinFile& File) {
    const TScriptReader R{File};

    // A script that switches the markup rebuilds the job's layers on the new one.
    const std::string NewMarkup = R.Value(KeyMarkup);
    if (!NewMarkup.empty() && NewMarkup != Markup) {
        ReloadDefaults();
        FreeRules();
        MarkupValid = false;
        MarkupNotText.clear();
        MarkupRefused.clear();
        MarkupEmpty.clear();
        if (NewMarkup != NoMarkupName) {
            Markup = NewMarkup;
            MarkupValid = ReadMarkupNamed(NewMarkup) == TMarkupRead::Read;
        }
        ApplyUserDataTags(File);
        ReadBurstSection(File);
        Markup = NewMarkup == NoMarkupName ? std::string() : NewMarkup;
        // The script's markup stands for the one the job named: only a
        // markup's warning can stand before the script's results.
        QueueMarkupMissing.clear();
        WarningCode = 0;
        WarningText.clear();
        WarnMissingMarkup();
    }

    R.Text(KeyMailSubject, Mail.Subject);
    {
        const std::string Body = File.ReadText(SecLua, KeyMailBody, true);
        if (KvTrim(Body) == "*")
            Mail.Body.clear();
        else if (!Body.empty())
            Mail.Body = Body;
    }
    if (const std::string V = R.Value(KeyMailDestList); !V.empty())
        DefaultAddress = std::string(ListPrefix) + V;
    R.Text(KeyMailDestination, DefaultAddress);
    if (const std::string V = R.Value(KeyMailNotifyList); !V.empty())
        NotifyAddress = std::string(ListPrefix) + V;
    R.Text(KeyMailNotify, NotifyAddress);
    R.Flag(KeyMailNotifyAttach, Mail.AlsoAttach);
    R.Flag(KeyMailNotifyNew, NewNotify);
    R.Text(KeyMailFrom, Mail.From);
    R.Flag(KeyMailReceipt, Mail.Receipt);
    R.Flag(KeyMailHold, Mail.Hold);
    R.TextStarClears(KeyMailExtra, ExtraAddress);
    R.Text(KeyDocName, DocName);
    R.Text(KeyDocTitle, DocTitle);
    R.Text(KeyDocSubject, DocSubject);
    R.Text(KeyDocAuthor, DocAuthor);
    R.Text(KeyDocKeywords, DocKeywords);
    R.Flag(KeyDocAddProperties, PropSet);
    // The owner password goes by two names; the scripting library's wins.
    R.Password(KeyDocEncryptOwner, Encrypt.Master);
    R.Password(KeyDocEncryptMaster, Encrypt.Master);
    R.Password(KeyDocEncryptUser, Encrypt.User);
    R.Flag(KeyDocEncrypt128, Encrypt.Bit128);
    R.Flag(KeyDocAllowPrint, Encrypt.AllowPrint);
    R.Flag(KeyDocAllowChange, Encrypt.AllowChange);
    R.Flag(KeyDocAllowCopy, Encrypt.AllowCopy);
    R.Flag(KeyDocAllowNotes, Encrypt.AllowFields);
    R.Number(KeyDocSignature, 0, Sign.Store);
    R.Flag(KeyCreatePdf, CreatePdf);
    R.Flag(KeyCreateAsc, CreateAsc);
    R.Flag(KeyCreateRtf, CreateRtf);
    R.Flag(KeyCreateExl, CreateExl);
    if (CreateExl)
        R.Text(KeyExlTemplate, ExcelTemplate);
    R.Flag(KeyCreateZip, CreateZip);
    if (std::string V = ReadZipPassword(File, SecLua, KeyZipPassword); !V.empty())
        ZipPassword = std::move(V);
    R.Lines(KeyPclCmd, false, PclCommand);
    R.Text(KeyMacroName, MacroName);
    R.Number(KeyMacro, -2, MacroNumber);
    R.Text(KeyFreeFormText, FreeForm);
    R.Text(KeyAttachExtensions, AttachExt);
    R.Text(KeyAfterFunction, AfterFunction);
    R.Text(KeyPrinterName, PrinterName);
    R.Number(KeyPrintCopies, 0, PrintCopies);
    R.Text(KeyPrintParameters, PrintParams);
    R.Flag(KeySkipAfterBurst, SkipAfterBurst);
    if (const std::string V = R.Value(KeyUserLogName); !V.empty())
        UserLogName = ExpandTags(V, nullptr, true);

    // A template the script named must exist below the markup folder; one
    // the job had marked missing before the script stays marked once.
    if (CreateExl && !ExcelTemplate.empty()) {
        if (std::string Missing = MissingSheetTemplate(); !Missing.empty()) {
            ExcelTemplate = std::string(MissingTemplateMark) + Missing;
            CreateExl = false;
        }
    }

    bool NamedBook = false;
    if (std::string V = R.Value(KeyAddrBook); !V.empty()) {
        AddrBook = V == "*" ? std::string(NoAddressBook) : std::move(V);
        NamedBook = true;
    }
    if (const std::string V = R.Value(KeyNoAddressAction); !V.empty())
        HoldNoAddr = std::min(KvParseInt(V).value_or(1) - 1, MaxNoAddressAction);
    if (const std::string V = R.Value(KeyNoAddressPrint); !V.empty())
        PrintNoAddr = KvParseInt(V).value_or(0) == 1;
    BurstCount = KvParseInt(R.Value(KeyBurstCount)).value_or(0);
    const std::string AddrCode = R.Value(KeyAddrCode);
    if (!AddrCode.empty() && BurstCount <= 1) {
        if (!NamedBook)
            AddrBook = Markup;
        Code = AddrCode;
        BurstCount = 1;
    }
    const std::string BurstText = File.ReadString(SecLua, KeyBurstText, AddrCode);
    if (!BurstText.empty() && BurstCount <= 1) {
        Brst = BurstText;
        BurstCount = 1;
    }

    TStringList Clones;
    File.ReadLines(Clones, SecLua, KeyCloneTags, false);
    if (!Clones.empty()) {
        CloneTags = std::make_unique<TStringList>(std::move(Clones));
        NormaliseCloneTags(*CloneTags);
    }

    if (!JetDirect)
        return;
    // A raw-port job has no host attributes: the script may give them.
    if (std::string Date = R.Value(KeyCreateDate); !Date.empty()) {
        std::replace(Date.begin(), Date.end(), ' ', '0');
        HostDateShort = Date;
        KvDateTime Time;
        Time.Year = DatePart(Date, 1, 4, 2000);
        Time.Month = DatePart(Date, 5, 2, 1);
        Time.Day = DatePart(Date, 7, 2, 1);
        Time.Hour = DatePart(Date, 9, 2, 1);
        Time.Minute = DatePart(Date, 11, 2, 1);
        Time.Second = DatePart(Date, 13, 2, 1);
        Time.Millisecond = 0;
        HostDateLong =
            KvValidDateTime(Time) ? FormatJobDate(JobDateLong, Time) : std::string(IncorrectCreationDate);
        File.WriteString(SecWork, KeyLuaDateN, HostDateShort);
        File.WriteString(SecWork, KeyLuaDateL, HostDateLong);
    }
    const std::pair<std::string_view, const std::string*> HostKeys[] = {
        {KeyQueue, &Queue}, {KeyFile, &SpoolFile}, {KeyUser, &User}};
    for (const auto& [Key, Field] : HostKeys) {
        const std::string V = File.ReadString(SecLua, Key, *Field);
        if (V != *Field)
            File.WriteString(SecLpd, Key, V);
    }
}

void TJdescConv::ScrubScriptSecrets(TPinFile& File) const {
    // Once taken over the passwords live in memory; the control file keeps
    // them only where the job's own sections hold them scrambled.
    for (const std::string_view Key :
         {KeyDocEncryptOwner, KeyDocEncryptMaster, KeyDocEncryptUser, KeyZipPassword})
        File.DeleteKey(SecLua, Key);
}
