// The one list of a job description's fields: the section readers and
// WriteSections take each field from its entry, the step descriptions'
// ClearFields reset it by its entry, and korvel-tool dumps it in its order.

#include "jobs/JdescBase.h"

#include <type_traits>

#include "jobs/JobControl.h"
#include "settings/AnsiText.h"

namespace {

using B = TJdescBase;
using K = TJdescKind;
using X = TJdescReset;
constexpr uint8_t Lpd = JdescReadsLpd;
constexpr uint8_t Os400 = JdescReadsOs400;
constexpr uint8_t Page = JdescReadsPage;
constexpr uint8_t Burst = JdescReadsBurst;
constexpr uint8_t Store = JdescReadsStore;
constexpr uint8_t Sent = JdescReadsSent;
constexpr uint8_t Dest = JdescReadsDestination;

// Every field in declaration order. A field read or written by a rule of its
// own (Own) is named here and handled by the reader and WriteSections in
// JdescBase.cpp; all the others are read, written, reset and dumped from
// their entry alone. A new field: its member in JdescBase.h and its entry
// here, in the same place; a rule of its own also in its readers and in
// WriteSections.
// clang-format off
constexpr TJdescField FieldTable[] = {
    {"DestSummary", {}, {}, JdescAt<&B::DestSummary>, K::Own, {}, Dest},
    {"AttachExt", SecPage, KeyAttachExt, JdescAt<&B::AttachExt>, K::Value, "", Page},
    {"BookmarkText", SecPage, KeyBookmkTxt, JdescAt<&B::BookmarkText>, K::Value, "", Page},
    {"Locked", {}, {}, JdescAt<&B::Locked>},
    {"ErrorCode", {}, {}, JdescAt<&B::ErrorCode>},
    {"ErrorText", {}, {}, JdescAt<&B::ErrorText>},
    {"StatCode", SecWork, KeyStatCode, JdescAt<&B::StatCode>, K::Own, {}, Lpd},
    {"ConPath", {}, {}, JdescAt<&B::ConPath>},
    {"JobName", {}, {}, JdescAt<&B::JobName>},
    {"Host", SecLpd, KeyHost, JdescAt<&B::Host>, K::Value, "", Lpd},
    {"Queue", SecLpd, KeyQueue, JdescAt<&B::Queue>, K::Value, "", Lpd},
    {"User", SecLpd, KeyUser, JdescAt<&B::User>, K::Own, {}, Lpd | Os400},
    {"SpoolFile", SecLpd, KeyFile, JdescAt<&B::SpoolFile>, K::Own, {}, Lpd | Os400},
    {"Local", SecLpd, KeyLocal, JdescAt<&B::Local>, K::Value, "", Lpd},
    {"DateNum", SecLpd, KeyDateN, JdescAt<&B::DateNum>, K::Value, "", Lpd},
    {"DateLong", SecLpd, KeyDateL, JdescAt<&B::DateLong>, K::Value, "", Lpd},
    {"DateShort", SecLpd, KeyDateS, JdescAt<&B::DateShort>, K::Value, "", Lpd},
    {"StreamType", SecLpd, KeyStreamType, JdescAt<&B::StreamType>, K::Value, "", Lpd},
    {"JetDirect", SecLpd, KeyJetDirect, JdescAt<&B::JetDirect>, K::Own, {}, Lpd},
    {"FreeForm", SecLpd, KeyEmx, JdescAt<&B::FreeForm>, K::Own, {}, Lpd | Page},
    {"Language", SecLpd, KeyEml, JdescAt<&B::Language>, K::Value, 0, Lpd},
    {"MacroNumber", {}, {}, JdescAt<&B::MacroNumber>},
    {"MacroName", {}, {}, JdescAt<&B::MacroName>},
    {"MacroFile", SecPage, KeyMacroFile, JdescAt<&B::MacroFile>, K::Value, "", Page},
    {"Orientation", SecLpd, KeyEdo, JdescAt<&B::Orientation>, K::Value, "", Lpd},
    {"EdrFlag", SecLpd, KeyEdr, JdescAt<&B::EdrFlag>, K::Value, false, Lpd},
    {"SpecialQueue", {}, {}, JdescAt<&B::SpecialQueue>, K::Own, {}, Lpd},
    {"EgdText", SecLpd, KeyEgd, JdescAt<&B::EgdText>, K::Own, {}, Lpd},
    {"HostJobName", SecOs400, KeyJobName, JdescAt<&B::HostJobName>, K::Host, {}, Os400},
    {"HostJobUser", SecOs400, KeyJobUser, JdescAt<&B::HostJobUser>, K::Host, {}, Os400},
    {"HostJobUsct", SecOs400, KeyJobUsct, JdescAt<&B::HostJobUsct>, K::Host, {}, Os400},
    {"HostJobNumber", SecOs400, KeyJobNbr, JdescAt<&B::HostJobNumber>, K::Host, {}, Os400},
    {"DeviceName", SecOs400, KeyDevName, JdescAt<&B::DeviceName>, K::Host, {}, Os400},
    {"DeviceType", SecOs400, KeyDevType, JdescAt<&B::DeviceType>, K::Host, {}, Os400},
    {"ProgramName", SecOs400, KeyPgmName, JdescAt<&B::ProgramName>, K::Host, {}, Os400},
    {"HostFileName", SecOs400, KeyFileName, JdescAt<&B::HostFileName>, K::Host, {}, Os400},
    {"HostFileNumber", SecOs400, KeyFileNbr, JdescAt<&B::HostFileNumber>, K::Host, {}, Os400},
    {"FormType", SecOs400, KeyFormType, JdescAt<&B::FormType>, K::Host, {}, Os400},
    {"UserData", SecOs400, KeyUserData, JdescAt<&B::UserData>, K::Host, {}, Os400},
    {"HostDateShort", SecOs400, KeyDateShort, JdescAt<&B::HostDateShort>, K::Host, {}, Os400},
    {"HostDateLong", SecOs400, KeyDateLong, JdescAt<&B::HostDateLong>, K::Host, {}, Os400},
    {"HostPages", SecOs400, KeyPages, JdescAt<&B::HostPages>, K::Host, {}, Os400},
    {"RangeStart", SecOs400, KeyRangeStr, JdescAt<&B::RangeStart>, K::Host, {}, Os400},
    {"RangeEnd", SecOs400, KeyRangeEnd, JdescAt<&B::RangeEnd>, K::Host, {}, Os400},
    {"ExitProgram", SecOs400, KeyExitPgm, JdescAt<&B::ExitProgram>, K::Own, {}, Os400},
    {"HostOrient", SecOs400, KeyOrient, JdescAt<&B::HostOrient>, K::Host, {}, Os400},
    {"LinesPer10In", SecOs400, KeyLpTenI, JdescAt<&B::LinesPer10In>, K::Host, {}, Os400},
    {"CharsPer10In", SecOs400, KeyCpTenI, JdescAt<&B::CharsPer10In>, K::Host, {}, Os400},
    {"PageWidth", SecOs400, KeyPageX, JdescAt<&B::PageWidth>, K::Host, {}, Os400},
    {"PageHeight", SecOs400, KeyPageY, JdescAt<&B::PageHeight>, K::Host, {}, Os400},
    {"PrintText", SecOs400, KeyPrintText, JdescAt<&B::PrintText>, K::Host, {}, Os400},
    {"MaxFileSize", SecPage, KeySize, JdescAt<&B::MaxFileSize>, K::Own, {}, Page},
    {"AddrBook", SecWork, KeyAddrBook, JdescAt<&B::AddrBook>, K::Own, {}, Burst, X::Conv},
    {"MailPerCode", SecBurst, KeyMailPerCode, JdescAt<&B::MailPerCode>, K::Value, false, Burst, X::Conv},
    {"HoldNoAddr", SecWork, KeyHoldNoAddr, JdescAt<&B::HoldNoAddr>, K::Own, {}, Burst, X::Conv},
    {"EndCode", SecBurst, KeyEndCode, JdescAt<&B::EndCode>, K::Value, true, Burst},
    {"Code", SecWork, KeyCode, JdescAt<&B::Code>, K::Own, {}, Burst, X::Conv},
    {"Brst", SecBurst, KeyBrst, JdescAt<&B::Brst>, K::Own, {}, Burst, X::Conv},
    {"BegPage", SecBurst, KeyBegPage, JdescAt<&B::BegPage>, K::Value, 0, Burst},
    {"EndPage", SecBurst, KeyEndPage, JdescAt<&B::EndPage>, K::Value, 0, Burst},
    {"FromJob", SecBurst, KeyFromJob, JdescAt<&B::FromJob>, K::Value, "", Burst},
    {"Sequence", SecBurst, KeySequence, JdescAt<&B::Sequence>, K::Value, -1, Burst},
    {"IsBurstPart", {}, {}, JdescAt<&B::IsBurstPart>, K::Own, {}, Burst},
    {"WasBurst", SecBurst, KeyWasBurst, JdescAt<&B::WasBurst>, K::Value, false, Burst},
    {"IsDuplicate", {}, {}, JdescAt<&B::IsDuplicate>, K::Own, {}, Burst},
    {"Duplicate", SecBurst, KeyDuplicate, JdescAt<&B::Duplicate>, K::Value, 0, Burst},
    {"DefaultAddress", {}, {}, JdescAt<&B::DefaultAddress>, K::None, {}, 0, X::Write},
    {"DocName", SecPage, KeyDocName, JdescAt<&B::DocName>, K::Value, "", Store | Sent, X::Write},
    {"CreateFolders", SecStore, KeyCreateFolders, JdescAt<&B::CreateFolders>, K::Value, true, Store, X::Write},
    {"HoldMail", SecSent, KeyHold, JdescAt<&B::Mail, &TJobMail::Hold>, K::Value, false, Store | Sent, X::Write},
    {"FromAddress", SecSent, KeyFromAddress, JdescAt<&B::Mail, &TJobMail::From>, K::Value, "", Sent, X::Write},
    {"NotifyAddress", {}, {}, JdescAt<&B::NotifyAddress>, K::None, {}, 0, X::Write},
    {"AlsoAttach", SecSent, KeyAlsoAttach, JdescAt<&B::Mail, &TJobMail::AlsoAttach>, K::Value, false, Sent, X::Write},
    {"NotifyUrl", SecStore, KeyNotifyUrl, JdescAt<&B::NotifyUrl>, K::Value, "", Store, X::Write},
    {"ExtraAddress", {}, {}, JdescAt<&B::ExtraAddress>},
    {"RenameLatest", SecStore, KeyRenameLatest, JdescAt<&B::RenameLatest>, K::Value, true, Store, X::Write},
    {"MergeDupFiles", SecStore, KeyMergeDupFiles, JdescAt<&B::MergeDupFiles>, K::Value, false, Store, X::Write},
    {"Generations", SecStore, KeyGenerations, JdescAt<&B::Generations>, K::Value, 999, Store, X::Write},
    {"GenPrefix", SecStore, KeyGenPrefix, JdescAt<&B::GenPrefix>, K::Value, "", Store, X::Write},
    {"PrinterName", SecPage, KeyPrinterName, JdescAt<&B::PrinterName>, K::Value, "", Page, X::Write},
    {"PrintCopies", SecPage, KeyPrintCopies, JdescAt<&B::PrintCopies>, K::Value, 0, Page, X::Write},
    {"PrintLookup", SecPage, KeyPrintLookup, JdescAt<&B::PrintLookup>, K::Value, "", Page, X::Write},
    {"PrintBook", SecPage, KeyPrintBook, JdescAt<&B::PrintBook>, K::Value, "", Page, X::Write},
    {"PrintNoAddr", SecPage, KeyPrintNoAddr, JdescAt<&B::PrintNoAddr>, K::Value, false, Page, X::Write},
    {"PrintQuality", SecPage, KeyPrintQuality, JdescAt<&B::PrintQuality>, K::Value, 0, Page, X::Write},
    {"PrintParams", SecPage, KeyPrintParams, JdescAt<&B::PrintParams>, K::Value, "", Page, X::Write},
    {"PrintError", SecPage, KeyPrintError, JdescAt<&B::PrintError>, K::Value, "", Page},
    {"CreatePdf", SecPage, KeyCreatPdf, JdescAt<&B::CreatePdf>, K::Value, false, Page, X::Write},
    {"CreateRtf", SecPage, KeyCreatRtf, JdescAt<&B::CreateRtf>, K::Value, false, Page, X::Write},
    {"CreateAsc", SecPage, KeyCreatAsc, JdescAt<&B::CreateAsc>, K::Value, false, Page, X::Write},
    {"CreateExl", SecPage, KeyCreateExl, JdescAt<&B::CreateExl>, K::Value, false, Page, X::Write},
    {"CreateZip", SecPage, KeyCreatZip, JdescAt<&B::CreateZip>, K::Value, false, Page, X::Write},
    {"PropSet", SecPage, KeyPropSet, JdescAt<&B::PropSet>, K::Value, false, Page, X::Write},
    {"MailSubject", SecSent, KeyMailSubject, JdescAt<&B::Mail, &TJobMail::Subject>, K::Value, "", Sent, X::Write},
    {"MailBody", SecSent, KeyMailBody, JdescAt<&B::Mail, &TJobMail::Body>, K::Lines, true, Sent, X::Write},
    {"QuoteType", SecSent, KeyQuoteType, JdescAt<&B::Mail, &TJobMail::QuoteType>, K::Value, 0, Sent, X::Write},
    {"MaxAttSize", SecSent, KeyMaxAttSize, JdescAt<&B::Mail, &TJobMail::MaxAttSize>, K::Value, 0, Sent, X::Write},
    {"Receipt", SecSent, KeyReceipt, JdescAt<&B::Mail, &TJobMail::Receipt>, K::Value, false, Sent, X::Write},
    {"Bcc", SecSent, KeyBcc, JdescAt<&B::Mail, &TJobMail::Bcc>, K::Value, false, Sent, X::Write},
    {"MarkupFolder", {}, {}, JdescAt<&B::MarkupFolder>},
    {"SetDirectory", SecSent, KeySetDirectory, JdescAt<&B::SetDirectory>, K::Value, "", Sent},
    {"StoreMain", SecStore, KeyMain, JdescAt<&B::StoreMain>, K::Value, "", Store},
    {"PageCount", SecPage, KeyPages, JdescAt<&B::PageCount>, K::Value, 0, Page},
    {"OutputFiles", SecPage, KeyFile, JdescAt<&B::OutputFiles>, K::Lines, false, Page},
    {"ToAddr", SecSent, KeyToAddr, JdescAt<&B::ToAddr>, K::Lines, false, Sent},
    {"Markup", SecPage, KeyMarkup, JdescAt<&B::Markup>, K::Value, "", Store | Sent},
    {"StoreType", SecStore, KeyType, JdescAt<&B::StoreType>, K::Value, 0, Store},
    {"StoreDate", SecStore, KeyDate, JdescAt<&B::StoreDate>, K::Value, "", Store},
    {"AddressType", SecSent, KeyAddressType, JdescAt<&B::AddressType>, K::Value, 0, Sent | Dest},
    {"AddrSubType", SecSent, KeyAddrSubType, JdescAt<&B::AddrSubType>, K::Value, 0, Store | Sent | Dest},
    {"DbRecord", {}, {}, JdescAt<&B::DbRecord>},
};
// clang-format on

// What the kind of an entry asks of its member and default.
template <class TValue> constexpr bool HasMember(const TJdescField& F) {
    return std::holds_alternative<TJdescSlot<TJdescBase, TValue>>(F.Member);
}
template <class TValue> constexpr bool HasDefault(const TJdescField& F) {
    return std::holds_alternative<TValue>(F.Default);
}
constexpr bool IsWrittenSection(std::string_view Section) {
    for (const std::string_view Written : {SecLpd, SecOs400, SecWork, SecBurst, SecPage, SecStore, SecSent})
        if (Section == Written)
            return true;
    return false;
}
constexpr bool Agrees(const TJdescField& F) {
    const bool NoDefault = HasDefault<std::monostate>(F);
    const bool Keyed = !F.Key.empty() && IsWrittenSection(F.Section) && F.Readers != 0;
    switch (F.Kind) {
    case K::None: return F.Section.empty() && F.Key.empty() && F.Readers == 0 && NoDefault;
    case K::Value:
        return Keyed && ((HasMember<std::string>(F) && HasDefault<std::string_view>(F)) ||
                         (HasMember<bool>(F) && HasDefault<bool>(F)) ||
                         (HasMember<int32_t>(F) && HasDefault<int32_t>(F)));
    case K::Lines: return Keyed && HasMember<std::string>(F) && HasDefault<bool>(F);
    case K::Host: return Keyed && F.Section == SecOs400 && F.Readers == Os400 && NoDefault;
    case K::Own: return F.Readers != 0 && NoDefault;
    }
    return false;
}
constexpr bool TableAgrees() {
    for (const TJdescField& F : FieldTable)
        if (!Agrees(F))
            return false;
    return true;
}
static_assert(TableAgrees(), "a field's member, kind, key, readers and default disagree");

// The entry of the field Name; a name the table lacks does not compile.
consteval const TJdescField& Entry(std::string_view Name) {
    for (const TJdescField& F : FieldTable)
        if (F.Name == Name)
            return F;
    throw "no such field";
}

std::string ReadValue(const TPinFile& File, const TJdescField& F, std::string_view Default) {
    return File.ReadString(F.Section, F.Key, Default);
}
int32_t ReadValue(const TPinFile& File, const TJdescField& F, int32_t Default) {
    return File.ReadInteger(F.Section, F.Key, Default);
}
bool ReadValue(const TPinFile& File, const TJdescField& F, bool Default) {
    return File.ReadBool(F.Section, F.Key, Default);
}

void WriteValue(TPinFile& File, const TJdescField& F, const std::string& Value) {
    File.WriteString(F.Section, F.Key, Value);
}
void WriteValue(TPinFile& File, const TJdescField& F, int32_t Value) {
    File.WriteInteger(F.Section, F.Key, Value);
}
void WriteValue(TPinFile& File, const TJdescField& F, bool Value) { File.WriteBool(F.Section, F.Key, Value); }

// Writes the field F of Job the way its entry says; None and Own are left
// to the caller.
void WriteEntry(const TJdescBase& Job, TPinFile& File, const TJdescField& F) {
    std::visit(
        [&](auto Slot) {
            const auto& Value = Slot.Get(Job);
            using TValue = std::remove_cvref_t<decltype(Value)>;
            if (F.Kind == K::Value || F.Kind == K::Host)
                WriteValue(File, F, Value);
            else if constexpr (std::is_same_v<TValue, std::string>)
                if (F.Kind == K::Lines)
                    File.WriteText(F.Section, F.Key, Value, std::get<bool>(F.Default));
        },
        F.Member);
}

} // namespace

std::span<const TJdescField> TJdescBase::Fields() { return FieldTable; }

void TJdescBase::ReadEntries(const TPinFile& File, uint8_t Reader) {
    for (const TJdescField& F : FieldTable) {
        if (!(F.Readers & Reader))
            continue;
        std::visit(
            [&](auto Slot) {
                auto& Value = Slot.Ref(*this);
                using TValue = std::remove_cvref_t<decltype(Value)>;
                // A text's default is a view of it.
                using TDefault =
                    std::conditional_t<std::is_same_v<TValue, std::string>, std::string_view, TValue>;
                if (F.Kind == K::Host) {
                    Value = ReadValue(File, F, TDefault(Value));
                } else if (F.Kind == K::Value) {
                    Value = ReadValue(File, F, std::get<TDefault>(F.Default));
                } else if constexpr (std::is_same_v<TValue, std::string>) {
                    if (F.Kind == K::Lines)
                        Value = File.ReadText(F.Section, F.Key, std::get<bool>(F.Default));
                }
            },
            F.Member);
    }
}

void TJdescBase::WriteEntries(TPinFile& File, std::string_view Section) const {
    for (const TJdescField& F : FieldTable)
        if (F.Section == Section)
            WriteEntry(*this, File, F);
}

void TJdescBase::WriteStoreOptions(TPinFile& File, std::string_view Main, int Type) const {
    File.WriteString(SecStore, KeyMain, Main);
    File.WriteInteger(SecStore, KeyType, Type);
    // The options in the order the keep step's files have always held them.
    static constexpr const TJdescField* Options[] = {
        &Entry("CreateFolders"), &Entry("MergeDupFiles"), &Entry("RenameLatest"),
        &Entry("Generations"),   &Entry("GenPrefix"),     &Entry("NotifyUrl"),
    };
    for (const TJdescField* F : Options)
        WriteEntry(*this, File, *F);
}

void TJdescBase::ResetFields(TJdescReset Which) {
    for (const TJdescField& F : FieldTable)
        if (F.Reset == Which)
            std::visit([this](auto Slot) { Slot.Ref(*this) = {}; }, F.Member);
}

std::string JdescValueText(const std::string& Value) { return Value; }
std::string JdescValueText(bool Value) { return Value ? "1" : "0"; }
std::string JdescValueText(int32_t Value) { return KvIntText(Value); }

std::vector<std::pair<std::string, std::string>> TJdescBase::FieldList() const {
    std::vector<std::pair<std::string, std::string>> List;
    List.reserve(std::size(FieldTable));
    for (const TJdescField& Field : FieldTable)
        List.emplace_back(
            Field.Name,
            std::visit([this](auto Slot) { return JdescValueText(Slot.Get(*this)); }, Field.Member));
    return List;
}

std::optional<std::string> TJdescBase::FieldText(std::string_view Name) const {
    return JdescFieldText(*this, Fields(), Name);
}
