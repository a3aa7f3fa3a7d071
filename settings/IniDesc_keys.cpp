// TIniDesc::ReadSettings and the one table of the description's fields:
// every key of Korvel.ini with its encoding and default.

#include "settings/IniDesc.h"

#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvJobExtensions.h"
#include "platform/KvTcp.h"
#include "settings/AnsiText.h"
#include "settings/IniKeys.h"
#include "settings/TextLines.h"

namespace {

// The character sets of the HexChars fields are kept as hex text. These defaults go to
// ReadHexChars when a key is absent, and DefaultNotInChars serves both NotInName and NotInAttr.
constexpr std::string_view DefaultDomainChars = "40B9F88EEB";
constexpr std::string_view DefaultAddressChars = "24989B";
constexpr std::string_view DefaultDirSepChars = "5C88AB";
constexpr std::string_view DefaultNotInChars = "222526272A2C2E2F3A3B3C3E3F5C607C";
constexpr std::string_view DefaultRepInName = "5F"; // the underscore

// Host language 0 means none; 1 is the short form of TcpShortFormLanguage.
constexpr int32_t NoHostLanguage = -1;

// The default page of each orientation: 13.2 by 11 inches landscape,
// 8.27 by 11.69 inches portrait; LPI index 2 (6 lpi), CPI indexes 1 (10 cpi)
// and 4 (15 cpi).
struct TGeometryDefaults {
    // Lengths are in points, 72 to the inch, as the defaults show: 11 inches × 72 = 792 and 13.2 ×
    // 72 = 950.4.
    float PageLength, PageWidth;
    int32_t MinWidth, MidWidth, MaxWidth;
};
// Landscape's 792 is 11 × 72 and 950.4 is 13.2 × 72. Portrait's 841.68 is 11.69 × 72 and 595.44 is
// 8.27 × 72, so PageLength is the longer side in portrait and the shorter side in landscape.
constexpr TGeometryDefaults LandscapeDefaults = {792.0f, 950.4f, 80, 132, 198};
constexpr TGeometryDefaults PortraitDefaults = {841.68f, 595.44f, 60, 82, 100};
// These are indexes, not rates. Each one is passed twice: once as the key's default and once as
// the second argument of LpiFromIndex or CpiFromIndex.
constexpr int DefaultLpiIndex = 2;
constexpr int DefaultMinCpiIndex = 1;
constexpr int DefaultMidCpiIndex = 1;
constexpr int DefaultMaxCpiIndex = 4;

// Fills one orientation's page from the section Section, with D supplying the page sizes and
// widths for absent keys. ReadSettings calls it once with the Landscape entry's section and once
// with the Portrait entry's section; all four margins default to 0 in both.
TPageGeometry ReadGeometry(const TPinFile& File, std::string_view Section, const TGeometryDefaults& D) {
    namespace K = IniGeometry;
    TPageGeometry G;
    G.PageLength = File.ReadFloat(Section, K::PageLength, D.PageLength);
    G.PageWidth = File.ReadFloat(Section, K::PageWidth, D.PageWidth);
    G.MarginLength = File.ReadFloat(Section, K::MarginLength, 0);
    G.MarginBottom = File.ReadFloat(Section, K::MarginBottom, 0);
    G.MarginWidth = File.ReadFloat(Section, K::MarginWidth, 0);
    G.MarginRight = File.ReadFloat(Section, K::MarginRight, 0);
    G.MinWidth = File.ReadInteger(Section, K::MinWidth, D.MinWidth);
    G.MidWidth = File.ReadInteger(Section, K::MidWidth, D.MidWidth);
    G.MaxWidth = File.ReadInteger(Section, K::MaxWidth, D.MaxWidth);
    // All three lines-per-inch keys share one default index, while the characters-per-inch keys
    // default to 1, 1 and 4.
    G.MinLpi = LpiFromIndex(File.ReadInteger(Section, K::MinLpi, DefaultLpiIndex), DefaultLpiIndex);
    G.MidLpi = LpiFromIndex(File.ReadInteger(Section, K::MidLpi, DefaultLpiIndex), DefaultLpiIndex);
    G.MaxLpi = LpiFromIndex(File.ReadInteger(Section, K::MaxLpi, DefaultLpiIndex), DefaultLpiIndex);
    G.MinCpi = CpiFromIndex(File.ReadInteger(Section, K::MinCpi, DefaultMinCpiIndex), DefaultMinCpiIndex);
    G.MidCpi = CpiFromIndex(File.ReadInteger(Section, K::MidCpi, DefaultMidCpiIndex), DefaultMidCpiIndex);
    G.MaxCpi = CpiFromIndex(File.ReadInteger(Section, K::MaxCpi, DefaultMaxCpiIndex), DefaultMaxCpiIndex);
    return G;
}

// Extensions one per line, the lines joined by CR LF.
template <size_t Count> std::string ExtensionLines(const std::array<std::string_view, Count>& Extensions) {
    // The array's views become std::string elements of a temporary vector, which is what
    // KvJoinLines is given here.
    return KvJoinLines(std::vector<std::string>(Extensions.begin(), Extensions.end()));
}

// A comma list stored back as normalised comma text with a final ",";
// an empty value stays empty.
std::string ReadCommaList(const TPinFile& File, std::string_view Section, std::string_view Ident) {
    // An absent key and an empty value both arrive as "", so they are treated alike.
    const std::string Value = File.ReadString(Section, Ident, "");
    if (Value.empty())
        return {};
    // Parsing and joining again normalises the list. The "," is appended after any non-empty
    // value, even a single item, so stored lists always end in one comma.
    return CommaListText(ParseCommaList(Value)) + ",";
}

namespace Smtp = IniSmtp;
namespace Keep = IniKeep;
namespace Pdf = IniPdf;
namespace Print = IniPrint;
namespace Other = IniOther;
using D = TIniDesc;
using R = TIniRead;
using L = TIniLimits;
// Short names for the table's checks: Refuses stops the service, Defaults warns and uses the
// default, and Unchecked (TIniCheck::None) keeps the limits on record but never tests them when
// reading.
constexpr TIniCheck Refuses = TIniCheck::Refuses;
constexpr TIniCheck Defaults = TIniCheck::Defaults;
constexpr TIniCheck Unchecked = TIniCheck::None;

// A whole number's entry with its limits, the reader's check of them and,
// where the configuration program offers less, what it offers.
constexpr TIniDescField Limited(TIniDescField F, TIniLimits Limits, TIniCheck Check,
                                TIniLimits Offered = {}) {
    // Check decides which of CheckServiceValues and DefaultUnusableValues tests the number against
    // Limits. Offered is used only by LimitsAgree, and an empty one records no narrower range.
    F.Limits = Limits;
    F.Check = Check;
    F.Offered = Offered;
    return F;
}
// A whole number the reader takes as it stands, of which the configuration
// program offers only Offered.
constexpr TIniDescField Offering(TIniDescField F, TIniLimits Offered) {
    // Sets no Limits and no Check, so reading stores whatever ReadInteger returns. Offered is
    // still held to the default by LimitsAgree.
    F.Offered = Offered;
    return F;
}

// Every field in the order of FieldLines, with the key it is read from.
//
// The limits of a whole number: the listener's own values (Refuses) keep
// the service from starting when outside, for a listener that ran on
// another port, took more connections or bigger jobs than asked, or kept
// less free space would do what nobody configured. Any other checked
// number (Defaults) only shapes the work that uses it: a value outside is
// named in a warning and its default taken, and receiving and converting
// go on. Retention may be longer than the configuration program offers,
// which only keeps jobs longer; a negative one would purge at once.
// Units: LPD TIMEOUT minutes, DELAY milliseconds, the SMTP, POP3 and PRINT
// time-outs, SMTP DELAY and EXLTIMELIMIT seconds.
// clang-format off
constexpr TIniDescField FieldTable[] = {
    {"IniFileName", {}, {}, &D::IniFileName},
    {"Valid", {}, {}, &D::Valid},
    {"ErrorText", {}, {}, &D::ErrorText},
    {"DefaultAddress", Smtp::Section, Smtp::DefaultAddress, &D::DefaultAddress, R::Value, ""},
    {"CreateFolders", Keep::Section, Keep::CreateFolders, &D::CreateFolders, R::Value, false},
    {"Hold", Smtp::Section, Smtp::Hold, &D::Hold, R::Value, false},
    {"NotifyAddress", Smtp::Section, Smtp::NotifyAddress, &D::NotifyAddress, R::Value, ""},
    {"NotifyAttach", Smtp::Section, Smtp::NotifyAttach, &D::NotifyAttach, R::Value, false},
    {"NotifyUrl", Smtp::Section, Smtp::NotifyUrl, &D::NotifyUrl, R::Value, ""},
    {"ExtraAddress", Smtp::Section, Smtp::ExtraAddress, &D::ExtraAddress, R::Value, ""},
    {"SpecialName", Pdf::Section, Pdf::SpecialName, &D::SpecialName, R::Value, ""},
    {"RenameLatest", Keep::Section, Keep::RenameLatest, &D::RenameLatest, R::Value, false},
    Offering({"Generations", Keep::Section, Keep::Generations, &D::Generations, R::Value, 999}, L{0, 9999}),
    {"GenPrefix", Keep::Section, Keep::GenPrefix, &D::GenPrefix, R::Value, ""},
    {"PrintName", Print::Section, Print::Name, &D::PrintName, R::Value, ""},
    {"PrintCopies", Print::Section, Print::Copies, &D::PrintCopies, R::Value, 0},
    {"PrintQuality", Print::Section, Print::Quality, &D::PrintQuality, R::Value, 0},
    {"PrintParameters", Print::Section, Print::Parameters, &D::PrintParameters, R::Value, ""},
    Limited({"PrintTimeout", Print::Section, Print::Timeout, &D::PrintTimeout, R::Value, 10},
            L{1, 3600}, Defaults),
    {"AutoMark", Other::Section, Other::AutoMark, &D::AutoMark, R::Value, ""},
    {"AutoMark2", Other::Section, Other::AutoMark2, &D::AutoMark2, R::Value, ""},
    {"AutoMark3", Other::Section, Other::AutoMark3, &D::AutoMark3, R::Value, ""},
    {"KeepPdf", Pdf::Section, Pdf::KeepPdf, &D::KeepPdf, R::Value, true},
    Limited({"Compress", Pdf::Section, Pdf::Compress, &D::Compress, R::Value, 0},
            L{0, 9}, Unchecked),
    {"DimOs400", Pdf::Section, Pdf::DimOs400, &D::DimOs400, R::Flag},
    {"CreateRtf", Pdf::Section, Pdf::CreateRtf, &D::CreateRtf, R::Value, false},
    {"KeepAscii", Pdf::Section, Pdf::KeepAscii, &D::KeepAscii, R::Value, false},
    {"AltAsciiExt", Other::Section, Other::AltAsciiExt, &D::AltAsciiExt, R::Value, false},
    {"AscFormFeed", Other::Section, Other::AscFormFeed, &D::AscFormFeed, R::Value, true},
    {"CreateExl", Pdf::Section, Pdf::CreateExl, &D::CreateExl, R::Value, false},
    {"ExlTemplate", Pdf::Section, Pdf::ExlTemplate, &D::ExlTemplate, R::Value, ""},
    {"ExlPassword", Pdf::Section, Pdf::ExlPassword, &D::ExlPassword, R::Own, DefaultExlPassword, TIniShown::Never},
    Limited({"ExlTimeLimit", Pdf::Section, Pdf::ExlTimeLimit, &D::ExlTimeLimit, R::Value, DefaultExlTimeLimit},
            L{1, 86400}, Defaults),
    {"ZipRequired", IniZip::Section, IniZip::Required, &D::ZipRequired, R::Value, false},
    {"ZipPassword", IniZip::Section, IniZip::Password, &D::ZipPassword, R::Own, {}, TIniShown::Password},
    {"PdfTitle", Pdf::Section, Pdf::Title, &D::PdfTitle, R::Value, ""},
    {"PdfSubject", Pdf::Section, Pdf::Subject, &D::PdfSubject, R::Value, ""},
    {"PdfAuthor", Pdf::Section, Pdf::Author, &D::PdfAuthor, R::Value, ""},
    {"PdfKeywords", Pdf::Section, Pdf::Keywords, &D::PdfKeywords, R::Value, ""},
    {"AddPropSet", Pdf::Section, Pdf::AddPropSet, &D::AddPropSet, R::Value, false},
    {"PclCmd", IniPcl::Section, IniPcl::Cmd, &D::PclCmd, R::Text, false},
    Offering({"RasterLower", Pdf::Section, Pdf::RasterLower, &D::RasterLower, R::Value, DefaultRasterLower},
             L{4, 72}),
    Offering({"RasterUpper", Pdf::Section, Pdf::RasterUpper, &D::RasterUpper, R::Value, DefaultRasterUpper},
             L{4, 72}),
    {"DarkFont", Pdf::Section, Pdf::DarkFont, &D::DarkFont, R::Flag},
    {"Landscape", IniGeometry::Landscape, {}, &D::Landscape, R::Own},
    {"Portrait", IniGeometry::Portrait, {}, &D::Portrait, R::Own},
    {"Correction", {}, {}, &D::Correction},
    {"MailSubject", IniMail::Section, IniMail::Subject, &D::MailSubject, R::Value, ""},
    {"MailBody", IniMail::Section, IniMail::Body, &D::MailBody, R::Own},
    Limited({"QuoteType", Smtp::Section, Smtp::QuoteType, &D::QuoteType, R::Value, 1},
            L{0, 4}, Unchecked),
    Offering({"MaxSize", Smtp::Section, Smtp::MaxSize, &D::MaxSize, R::Value, 0}, L{0, 99999}),
    {"ReturnReceipt", Smtp::Section, Smtp::ReturnReceipt, &D::ReturnReceipt, R::Value, false},
    {"Bcc", Smtp::Section, Smtp::Bcc, &D::Bcc, R::Value, false},
    {"EncryptMaster", IniEncrypt::Section, IniEncrypt::Master, &D::EncryptMaster, R::Own, {}, TIniShown::Password},
    {"EncryptUser", IniEncrypt::Section, IniEncrypt::User, &D::EncryptUser, R::Own, {}, TIniShown::Password},
    {"EncryptPrint", IniEncrypt::Section, IniEncrypt::Print, &D::EncryptPrint, R::Value, true},
    {"EncryptChange", IniEncrypt::Section, IniEncrypt::Change, &D::EncryptChange, R::Value, true},
    {"EncryptCopy", IniEncrypt::Section, IniEncrypt::Copy, &D::EncryptCopy, R::Value, true},
    {"EncryptFields", IniEncrypt::Section, IniEncrypt::Fields, &D::EncryptFields, R::Value, true},
    {"EncryptBit128", IniEncrypt::Section, IniEncrypt::Bit128, &D::EncryptBit128, R::Value, false},
    {"EncryptMaxPages", IniEncrypt::Section, IniEncrypt::MaxPages, &D::EncryptMaxPages, R::Value, 1000000},
    {"Signing", IniSign::Section, IniSign::Signing, &D::Signing, R::Value, false},
    {"SignReason", IniSign::Section, IniSign::Reason, &D::SignReason, R::Value, ""},
    {"SignHostStores", IniSign::Section, IniSign::HostStores, &D::SignHostStores, R::Value, ""},
    {"SignAuthor", IniSign::Section, IniSign::Author, &D::SignAuthor, R::Value, ""},
    {"SignContact", IniSign::Section, IniSign::Contact, &D::SignContact, R::Value, ""},
    {"SignLocate", IniSign::Section, IniSign::Locate, &D::SignLocate, R::Value, ""},
    {"AutoActive", Smtp::Section, Smtp::AutoActive, &D::AutoActive, R::Value, false},
    {"SmtpServer", Smtp::Section, Smtp::Server, &D::SmtpServer, R::Value, DefaultSmtpServer},
    Limited({"SmtpPort", Smtp::Section, Smtp::Port, &D::SmtpPort, R::Value, 25},
            L{1, MaxPort}, Defaults),
    {"UseDomainAddress", Smtp::Section, Smtp::UseDomainAddress, &D::UseDomainAddress, R::Value, true},
    Limited({"SmtpTimeout", Smtp::Section, Smtp::Timeout, &D::SmtpTimeout, R::Value, 20},
            L{1, 99999}, Defaults, L{5, 99999}),
    Limited({"SmtpRetry", Smtp::Section, Smtp::Retry, &D::SmtpRetry, R::Value, 3},
            L{0, 100}, Defaults, L{1, 99}),
    Limited({"SmtpDelay", Smtp::Section, Smtp::Delay, &D::SmtpDelay, R::Value, 5},
            L{0, 9999}, Defaults, L{1, 9999}),
    Limited({"SmtpMinWait", Smtp::Section, Smtp::MinWait, &D::SmtpMinWait, R::Value, 0},
            L{0, 1000000}, Defaults),
    {"FromAddress", Smtp::Section, Smtp::FromAddress, &D::FromAddress, R::Value, DefaultFromAddress},
    {"Pop3User", IniPop3::Section, IniPop3::User, &D::Pop3User, R::Value, ""},
    {"Pop3Pass", IniPop3::Section, IniPop3::Pass, &D::Pop3Pass, R::Own, {}, TIniShown::Password},
    Limited({"Authenticate", Smtp::Section, Smtp::Authenticate, &D::Authenticate, R::Value, 0},
            L{0, 2}, Unchecked),
    {"TcpCodePage", Other::Section, Other::TcpCodePage, &D::TcpCodePage, R::Value, 0},
    {"Pop3Server", IniPop3::Section, IniPop3::Server, &D::Pop3Server, R::Value, ""},
    Limited({"Pop3Port", IniPop3::Section, IniPop3::Port, &D::Pop3Port, R::Value, 110},
            L{1, MaxPort}, Defaults),
    Limited({"Pop3Timeout", IniPop3::Section, IniPop3::Timeout, &D::Pop3Timeout, R::Value, 10},
            L{1, 50000}, Defaults),
    {"Pop3Secure", IniPop3::Section, IniPop3::Secure, &D::Pop3Secure, R::Value, false},
    {"Pop3RequireTls", IniPop3::Section, IniPop3::RequireTls, &D::Pop3RequireTls, R::Value, false},
    {"LpdAuto", IniLpd::Section, IniLpd::Auto, &D::LpdAuto, R::Value, false},
    Limited({"LpdPort", IniLpd::Section, IniLpd::Port, &D::LpdPort, R::Value, 515},
            L{1, MaxPort}, Refuses),
    Limited({"LpdTimeout", IniLpd::Section, IniLpd::Timeout, &D::LpdTimeout, R::Value, 10},
            L{1, 1800}, Refuses, L{9, 1800}),
    Limited({"LpdDelay", IniLpd::Section, IniLpd::Delay, &D::LpdDelay, R::Value, 0},
            L{0, 99999}, Refuses),
    {"LpdRdFul", IniLpd::Section, IniLpd::RdFul, &D::LpdRdFul, R::Value, false},
    Limited({"LpdMaxConnections", IniLpd::Section, IniLpd::MaxConnections, &D::LpdMaxConnections, R::Value, 256},
            L{1, 4096}, Refuses),
    {"LpdAllow", IniLpd::Section, IniLpd::Allow, &D::LpdAllow, R::Value, ""},
    Limited({"LpdMaxJobMb", IniLpd::Section, IniLpd::MaxJobMb, &D::LpdMaxJobMb, R::Value, 2048},
            L{1, 1048576}, Refuses),
    Limited({"LpdMaxPages", IniLpd::Section, IniLpd::MaxPages, &D::LpdMaxPages, R::Value, 500000},
            L{1, 100000000}, Refuses),
    Limited({"LpdMinFreeMb", IniLpd::Section, IniLpd::MinFreeMb, &D::LpdMinFreeMb, R::Value, 512},
            L{0, 1048576}, Refuses),
    {"LpdLineTimeout", IniLpd::Section, IniLpd::LineTimeout, &D::LpdLineTimeout, R::Value, 30},
    {"LpdJobTimeout", IniLpd::Section, IniLpd::JobTimeout, &D::LpdJobTimeout, R::Value, 60},
    {"LpdAddressShare", IniLpd::Section, IniLpd::AddressShare, &D::LpdAddressShare, R::Value, 50},
    {"NewNotify", Other::Section, Other::NewNotify, &D::NewNotify, R::Value, false},
    {"NoPrnTop", Other::Section, Other::NoPrnTop, &D::NoPrnTop, R::Value, 184},
    {"NoPrnBottom", Other::Section, Other::NoPrnBottom, &D::NoPrnBottom, R::Value, 202},
    {"NoPrnLeft", Other::Section, Other::NoPrnLeft, &D::NoPrnLeft, R::Value, 180},
    {"NoPrnRight", Other::Section, Other::NoPrnRight, &D::NoPrnRight, R::Value, 664},
    {"UncKeepStr1", Keep::Section, Keep::UncKeepStr1, &D::UncKeepStr1, R::Value, true},
    {"FileRoots", Keep::Section, Keep::FileRoots, &D::FileRoots, R::Value, ""},
    Offering({"LuaPages", Other::Section, Other::LuaPages, &D::LuaPages, R::Value, 1}, L{0, 9999999}),
    {"ScriptTimeLimit", Other::Section, Other::ScriptTimeLimit, &D::ScriptTimeLimit, R::Value, DefaultScriptTimeLimit},
    {"ScriptMemoryMb", Other::Section, Other::ScriptMemoryMb, &D::ScriptMemoryMb, R::Value, DefaultScriptMemoryMb},
    {"HonorRange", Other::Section, Other::HonorRange, &D::HonorRange, R::Value, false},
    {"OtherCaseSensitive", Other::Section, Other::CaseSensitive, &D::OtherCaseSensitive, R::Value, true},
    {"Boost", Other::Section, Other::Boost, &D::Boost, R::Value, false},
    {"HoldNoAddr", Other::Section, Other::HoldNoAddr, &D::HoldNoAddr, R::Value, false},
    {"Rebuild", Other::Section, Other::Rebuild, &D::Rebuild, R::Value, false},
    {"LpdLog", IniLpd::Section, IniLpd::Log, &D::LpdLog, R::Value, true},
    {"SmtpLogFile", Smtp::Section, Smtp::LogFile, &D::SmtpLogFile, R::Value, ""},
    {"SmtpRequireTls", Smtp::Section, Smtp::RequireTls, &D::SmtpRequireTls, R::Value, false},
    {"KeepAtt", IniGeneral::Section, IniGeneral::KeepAtt, &D::KeepAtt, R::Value, true},
    Limited({"KeepDays", IniGeneral::Section, IniGeneral::KeepDays, &D::KeepDays, R::Value, 999},
            L{0, 36500}, Defaults, L{0, 999}),
    {"EventLpdLog", IniNtEvent::Section, IniNtEvent::LpdLog, &D::EventLpdLog, R::Value, true},
    {"EventCvtLog", IniNtEvent::Section, IniNtEvent::CvtLog, &D::EventCvtLog, R::Value, true},
    {"EventKeepLog", IniNtEvent::Section, IniNtEvent::KeepLog, &D::EventKeepLog, R::Value, true},
    {"EventMailLog", IniNtEvent::Section, IniNtEvent::MailLog, &D::EventMailLog, R::Value, true},
    {"ErrorMail", IniOnError::Section, IniOnError::Mail, &D::ErrorMail, R::Value, false},
    {"ErrorTo", IniOnError::Section, IniOnError::To, &D::ErrorTo, R::Value, ""},
    {"ErrorSubject", IniOnError::Section, IniOnError::Subject, &D::ErrorSubject, R::Value, DefaultErrorSubject},
    {"ErrorBody", IniOnError::Section, IniOnError::Body, &D::ErrorBody, R::Text, true},
    {"DtFormLong", Smtp::Section, Smtp::DtFormLong, &D::DtFormLong, R::Value, "dddd, mmmm dd, yyyy hh:nn:ss"},
    {"DtFormShort", Smtp::Section, Smtp::DtFormShort, &D::DtFormShort, R::Value, "dd/mmm/yyyy hh:nn:ss"},
    {"DtFormNumber", Smtp::Section, Smtp::DtFormNumber, &D::DtFormNumber, R::Value, "yyyymmddhhnnss"},
    {"DomainChars", Smtp::Section, Smtp::DomainChars, &D::DomainChars, R::HexChars, DefaultDomainChars},
    {"AddressChars", Smtp::Section, Smtp::AddressChars, &D::AddressChars, R::HexChars, DefaultAddressChars},
    {"DirSepChars", Smtp::Section, Smtp::DirSepChars, &D::DirSepChars, R::HexChars, DefaultDirSepChars},
    {"AlwDollSepr", Smtp::Section, Smtp::AlwDollSepr, &D::AlwDollSepr, R::Value, true},
    {"NotInName", Other::Section, Other::NotInName, &D::NotInName, R::HexChars, DefaultNotInChars},
    {"RepInName", Other::Section, Other::RepInName, &D::RepInName, R::HexChars, DefaultRepInName},
    {"NotInAttr", Other::Section, Other::NotInAttr, &D::NotInAttr, R::HexChars, DefaultNotInChars},
    {"RepInAttr", Other::Section, Other::RepInAttr, &D::RepInAttr, R::HexChars, ""},
    Limited({"PurgeHours", IniPurge::Section, IniPurge::Hours, &D::PurgeHours, R::Value, 6},
            L{0, 23}, Defaults),
    Limited({"PurgeMinutes", IniPurge::Section, IniPurge::Minutes, &D::PurgeMinutes, R::Value, 0},
            L{0, 59}, Defaults),
    {"OutputExtensions", Other::Section, Other::UserExtensions, &D::OutputExtensions, R::Own},
    {"WorkExtensions", {}, {}, &D::WorkExtensions},
    {"RasterList", Other::Section, Other::Raster, &D::RasterList, R::CommaList},
    {"MacroList", Other::Section, Other::Macros, &D::MacroList, R::CommaList},
    {"FilterSave", Other::Section, Other::FilterSave, &D::FilterSave, R::Value, false},
};
// clang-format on

// A field's type, its way of reading and its default agree; an entry that
// breaks this does not compile.
template <class TValue> constexpr bool HasMember(const TIniDescField& F) {
    // True when the entry's Member variant holds a pointer to a TIniDesc member of type TValue. It
    // is constexpr so that the static_asserts below can evaluate it over the table.
    return std::holds_alternative<TValue TIniDesc::*>(F.Member);
}
template <class TValue> constexpr bool HasDefault(const TIniDescField& F) {
    // Used with std::monostate to mean the entry gives no default.
    return std::holds_alternative<TValue>(F.Default);
}
constexpr bool Agrees(const TIniDescField& F) {
    const bool NoDefault = HasDefault<std::monostate>(F);
    switch (F.Read) {
    // An entry taken from no key names no section and carries no default.
    case R::None: return F.Section.empty() && NoDefault;
    case R::Value:
        // A Value default must match the member's type: a string_view for std::string, a bool for
        // bool, an int32_t for int32_t. For example, a string member with default 0 fails here.
        return (HasMember<std::string>(F) && HasDefault<std::string_view>(F)) ||
               (HasMember<bool>(F) && HasDefault<bool>(F)) ||
               (HasMember<int32_t>(F) && HasDefault<int32_t>(F));
    // A Flag has no default because ReadField reads it as an integer with 0 as the default. An
    // absent key therefore always gives false.
    case R::Flag: return HasMember<bool>(F) && NoDefault;
    // For Text, the bool is not the value itself but the flag that ReadField hands to ReadText as
    // its third argument.
    case R::Text: return HasMember<std::string>(F) && HasDefault<bool>(F);
    case R::HexChars:
        // HexChars may fill a single char member, which ReadField sets from the first decoded
        // character.
        return (HasMember<std::string>(F) || HasMember<char>(F)) && HasDefault<std::string_view>(F);
    // A CommaList has no default; an absent key yields empty text through ReadCommaList.
    case R::CommaList: return HasMember<std::string>(F) && NoDefault;
    // ReadSettings reads Own fields itself, so only a section is required. Landscape and Portrait
    // name a section but no key.
    case R::Own: return !F.Section.empty();
    }
    // Reached only for a Read value that none of the cases lists.
    return false;
}
constexpr bool TableAgrees() {
    for (const TIniDescField& F : FieldTable)
        if (!Agrees(F))
            return false;
    return true;
}
// Evaluated at compile time over every entry. A mismatch therefore fails the build instead of
// making std::get throw std::bad_variant_access inside ReadField.
static_assert(TableAgrees(), "a field's member, way of reading and default disagree");

// Limits belong to whole numbers with a default that lies within them; a
// checked number has limits, and the configuration program offers no
// value the reader would refuse or replace.
constexpr bool LimitsAgree(const TIniDescField& F) {
    // An entry counts as limited when it has Limits, Offered or both.
    const bool Limited = !F.Limits.Empty() || !F.Offered.Empty();
    if (!Limited)
        return F.Check == TIniCheck::None;
    // Limits belong only to int32_t members read by Value with an int32_t default; any other entry
    // that has limits fails.
    if (F.Read != R::Value || !HasMember<int32_t>(F) || !HasDefault<int32_t>(F))
        return false;
    // A check needs the reader's Limits; Offered alone is not enough to test against.
    if (F.Check != TIniCheck::None && F.Limits.Empty())
        return false;
    const int32_t Default = std::get<int32_t>(F.Default);
    // Worked through for SmtpTimeout: Limits 1..99999, Offered 5..99999, default 20. Both ranges
    // are ordered, 5..99999 lies within 1..99999, and 20 lies in both, so the entry passes.
    // KeepDays passes the same way: 0..999 lies within 0..36500 and holds 999.
    return F.Limits.Min <= F.Limits.Max && F.Offered.Min <= F.Offered.Max &&
           (F.Offered.Empty() || F.Offered.Within(F.Limits)) && F.Limits.Holds(Default) &&
           F.OfferedLimits().Holds(Default);
}
constexpr bool TableLimitsAgree() {
    for (const TIniDescField& F : FieldTable)
        if (!LimitsAgree(F))
            return false;
    return true;
}
// Also evaluated over the whole table at compile time, so a default placed outside its limits
// fails the build.
static_assert(TableLimitsAgree(), "a field's limits, check and default disagree");

// The entry of the field Name; a name the table lacks does not compile.
consteval const TIniDescField& Entry(std::string_view Name) {
    // Because the function is consteval, each call is evaluated during compilation. A name that is
    // not found reaches the throw, which cannot occur in a constant evaluation and so stops the
    // build.
    for (const TIniDescField& F : FieldTable)
        if (F.Name == Name)
            return F;
    throw "no such field";
}

template <class TValue> TValue& MemberOf(TIniDesc& Desc, const TIniDescField& F) {
    // std::get throws std::bad_variant_access when the member is not a TValue. Agrees rules this
    // out for every entry as ReadField dispatches on it.
    return Desc.*std::get<TValue TIniDesc::*>(F.Member);
}

// Reads the field F the way its entry says; Own and None are left alone.
void ReadField(TIniDesc& Desc, const TPinFile& File, const TIniDescField& F) {
    switch (F.Read) {
    case R::None:
    // Own fields are filled afterwards by ReadSettings, and None fields are not taken from the
    // file at all.
    case R::Own: return;
    case R::Value:
        // The member's type chooses the reader, and Agrees ensures the default alternative matches
        // it. Other Value members are therefore int32_t.
        if (HasMember<std::string>(F))
            MemberOf<std::string>(Desc, F) =
                File.ReadString(F.Section, F.Key, std::get<std::string_view>(F.Default));
        else if (HasMember<bool>(F))
            MemberOf<bool>(Desc, F) = File.ReadBool(F.Section, F.Key, std::get<bool>(F.Default));
        else
            MemberOf<int32_t>(Desc, F) = File.ReadInteger(F.Section, F.Key, std::get<int32_t>(F.Default));
        return;
    // Any nonzero integer counts as set. For example, "2" gives true, while "0" or an absent key
    // gives false.
    case R::Flag: MemberOf<bool>(Desc, F) = File.ReadInteger(F.Section, F.Key, 0) != 0; return;
    case R::Text:
        // The bool in the entry's default is handed to ReadText as its third argument: PclCmd
        // passes false and ErrorBody passes true.
        MemberOf<std::string>(Desc, F) = File.ReadText(F.Section, F.Key, std::get<bool>(F.Default));
        return;
    case R::HexChars: {
        std::string Chars = File.ReadHexChars(F.Section, F.Key, std::get<std::string_view>(F.Default));
        // A char member keeps only the first decoded character, and an empty result stores '\0'.
        if (HasMember<char>(F))
            MemberOf<char>(Desc, F) = Chars.empty() ? '\0' : Chars.front();
        else
            MemberOf<std::string>(Desc, F) = std::move(Chars);
        return;
    }
    // The comma list is stored normalised with a trailing ",", or as empty text when the key is
    // missing.
    case R::CommaList: MemberOf<std::string>(Desc, F) = ReadCommaList(File, F.Section, F.Key); return;
    }
}

// The checked whole numbers whose check is Check, in the order of the table.
std::vector<const TIniDescField*> CheckedFields(TIniCheck Check) {
    // Called only with Refuses or Defaults. It returns pointers into the static FieldTable, which
    // remain valid for the program's life.
    std::vector<const TIniDescField*> Out;
    for (const TIniDescField& F : FieldTable)
        if (F.Check == Check)
            Out.push_back(&F);
    return Out;
}

// The stored text of a number that is given but is no whole number within
// Range; nullopt when the key is absent, empty or usable.
std::optional<std::string> UnusableNumber(const TPinFile& File, const TIniDescField& Field) {
    // Reads the raw text instead of using ReadInteger, so that a value that does not parse can be
    // told apart from a missing one.
    const std::string Text = File.ReadString(Field.Section, Field.Key, "");
    // A blank value counts as absent, so the default ReadField already stored stays in place.
    if (KvTrim(Text).empty())
        return std::nullopt;
    // Worked through for PurgeHours with limits 0..23: " 5 " trims to 5 and is usable; "24" parses
    // but lies outside the limits; "abc" does not parse. The last two are both returned.
    const auto Value = KvParseInt(KvTrim(Text));
    if (Value && *Value >= Field.Limits.Min && *Value <= Field.Limits.Max)
        return std::nullopt;
    // Returns the untrimmed text, so the message quotes exactly what the file holds.
    return Text;
}

// For example, a value of 24 under a 0..23 limit produces "[section] key=24 is not a whole number
// from 0 to 23". Callers append the rest of the sentence.
std::string RangeText(const TIniDescField& Field, std::string_view Text) {
    return fmt::format("[{}] {}={} is not a whole number from {} to {}", Field.Section, Field.Key, Text,
                       Field.Limits.Min, Field.Limits.Max);
}

// An entry of [LPD] ALLOW reads when it is an address, or an address with
// a prefix length, that contains its own address.
bool IsNetworkEntry(std::string_view Entry) {
    return KvAddressInNetwork(Entry.substr(0, Entry.find('/')), Entry);
}

// The plain text of a scrambled password; one that cannot be read gives
// the empty text and its reason in Error (the first one kept).
std::string ReadPassword(const TPinFile& File, const TIniDescField& Field, std::string& Error) {
    // ReadCrypt reports failure as a KvError, which is caught here so that one unreadable password
    // does not stop the rest of the read.
    try {
        return File.ReadCrypt(Field.Section, Field.Key, "");
    } catch (const KvError& E) {
        // When EncryptMaster and EncryptUser both fail, they share one Error, so only
        // EncryptMaster's reason is kept.
        if (Error.empty())
            Error = E.Text();
    }
    // The field then holds empty text.
    return {};
}

} // namespace

// Lists the Refuses ranges first and then the Defaults ranges, each group in table order. The bool
// is true for the ranges that stop the service.
std::vector<TCheckedRange> CheckedRanges() {
    std::vector<TCheckedRange> Out;
    for (const TIniCheck Check : {TIniCheck::Refuses, TIniCheck::Defaults})
        for (const TIniDescField* F : CheckedFields(Check))
            Out.push_back({F->Section, F->Key, F->Limits.Min, F->Limits.Max, Check == TIniCheck::Refuses});
    return Out;
}

// An empty Key returns null at once, so fields with no key, such as Landscape, Portrait and the
// None entries, cannot be found by section and key. Names are compared with KvSameText, and the
// first matching entry wins.
const TIniDescField* FindIniField(std::string_view Section, std::string_view Key) {
    if (Key.empty())
        return nullptr;
    for (const TIniDescField& F : FieldTable)
        if (KvSameText(F.Section, Section) && KvSameText(F.Key, Key))
            return &F;
    return nullptr;
}

// Matches the entry's Name with plain string_view equality, unlike the section-and-key lookup.
// Returns null for an unknown name.
const TIniDescField* FindIniField(std::string_view Name) {
    for (const TIniDescField& F : FieldTable)
        if (F.Name == Name)
            return &F;
    return nullptr;
}

// Returns the first reason, ending in '.', that makes the listener refuse to start, or empty text
// when there is none. It works from File alone and reads no field of the description. The range
// check goes first, so a bad number is reported before any problem with ALLOW.
std::string TIniDesc::CheckServiceValues(const TPinFile& File) {
    for (const TIniDescField* Field : CheckedFields(TIniCheck::Refuses))
        if (const auto Text = UnusableNumber(File, *Field))
            return RangeText(*Field, *Text) + ".";
    // A list of clients that reads as nobody would lock every sender out.
    const std::string Allow = File.ReadString(IniLpd::Section, IniLpd::Allow, "");
    // A blank ALLOW is accepted here; this check only refuses a list that is present but unusable.
    if (KvTrim(Allow).empty())
        return {};
    bool Any = false;
    for (const std::string& Item : ParseCommaList(Allow)) {
        const std::string_view Entry = KvTrim(Item);
        // Blank items, such as those left by a doubled or trailing comma, are skipped instead of
        // refused.
        if (Entry.empty())
            continue;
        // The first item that is neither an address nor a network ends the check. The message
        // quotes both the whole list and the offending item.
        if (!IsNetworkEntry(Entry))
            return fmt::format("[{}] {}={}: {} is no address or network (such as 192.0.2.7, "
                               "192.0.2.0/24 or 2001:db8::/32).",
                               IniLpd::Section, IniLpd::Allow, Allow, Entry);
        Any = true;
    }
    // Reached when ALLOW is not blank yet holds only separators and blank items, for example " ,
    // ".
    if (!Any)
        return fmt::format("[{}] {}={} allows no client.", IniLpd::Section, IniLpd::Allow, Allow);
    return {};
}

// Must run after the fields have been read, because it overwrites each unusable Defaults number
// with its default and records a warning. Refuses numbers stay as read. The two password errors it
// reports are the ones ReadPassword collected during ReadSettings.
void TIniDesc::DefaultUnusableValues(const TPinFile& File) {
    for (const TIniDescField* Field : CheckedFields(TIniCheck::Defaults)) {
        const auto Text = UnusableNumber(File, *Field);
        if (!Text)
            continue;
        const int32_t Default = std::get<int32_t>(Field->Default);
        // Worked through for PurgeHours=24: the member becomes 6 and the warning reads "... from 0
        // to 23; the default 6 is used."
        MemberOf<int32_t>(*this, *Field) = Default;
        Warnings.push_back(fmt::format("{}; the default {} is used.", RangeText(*Field, *Text), Default));
    }
    if (!Pop3PassError.empty())
        Warnings.push_back(Pop3PassError + " POP3 logins fail until the password is entered again.");
    if (!EncryptError.empty())
        Warnings.push_back(EncryptError + " Jobs secured with it fail until the password is entered again.");
}

// A view of the static table, valid for the whole run.
std::span<const TIniDescField> TIniDesc::Fields() { return FieldTable; }

// Throws std::logic_error for an unknown name, or for a field whose default is not an int32_t,
// such as one with a bool or string default.
int32_t TIniDesc::IntegerDefault(std::string_view Name) {
    const TIniDescField* Field = FindIniField(Name);
    if (!Field)
        throw std::logic_error("The settings have no field " + std::string(Name) + ".");
    const int32_t* Value = std::get_if<int32_t>(&Field->Default);
    if (!Value)
        throw std::logic_error("The settings field " + std::string(Name) + " has no whole-number default.");
    return *Value;
}

// The order matters. First the earlier warnings and errors are cleared, then each table entry is
// read, then the Own fields, then the numbers that stand for something else are mapped.
// DefaultUnusableValues comes last because it replaces values that have already been read.
void TIniDesc::ReadSettings(const TPinFile& File) {
    // Clearing first keeps a second call from carrying over the warnings and password errors of an
    // earlier read.
    Warnings.clear();
    Pop3PassError.clear();
    EncryptError.clear();
    for (const TIniDescField& Field : FieldTable)
        ReadField(*this, File, Field);

    // The fields with a rule of their own, each from its entry's key.
    constexpr const TIniDescField& Exl = Entry("ExlPassword");
    // Only ExlPassword passes a default of its own to ReadZipPassword; ZipPassword passes none.
    ExlPassword = ReadZipPassword(File, Exl.Section, Exl.Key, std::get<std::string_view>(Exl.Default));
    constexpr const TIniDescField& Zip = Entry("ZipPassword");
    ZipPassword = ReadZipPassword(File, Zip.Section, Zip.Key);
    Landscape = ReadGeometry(File, Entry("Landscape").Section, LandscapeDefaults);
    Portrait = ReadGeometry(File, Entry("Portrait").Section, PortraitDefaults);
    // Correction has no key and is always true once reading is done.
    Correction = true;
    constexpr const TIniDescField& Body = Entry("MailBody");
    // The flag that ReadText receives comes from a second key in the same section, which defaults
    // to false.
    MailBody = File.ReadText(Body.Section, Body.Key, File.ReadBool(Body.Section, IniMail::UrlBody, false));
    // EncryptMaster and EncryptUser share EncryptError, so DefaultUnusableValues gives at most one
    // encryption warning for the two of them.
    EncryptMaster = ReadPassword(File, Entry("EncryptMaster"), EncryptError);
    EncryptUser = ReadPassword(File, Entry("EncryptUser"), EncryptError);
    Pop3Pass = ReadPassword(File, Entry("Pop3Pass"), Pop3PassError);

    // The delivered extensions, then the user's own, one per line.
    constexpr const TIniDescField& User = Entry("OutputExtensions");
    // The delivered extensions come first; the user's items follow after an extra CR LF, each
    // ending in its own CR LF. For example, user items "x,y" add "\r\nx\r\ny\r\n" after the
    // delivered lines.
    OutputExtensions = ExtensionLines(KvJobExt::DeliveredOutputs);
    const std::string UserExtensions = File.ReadString(User.Section, User.Key, "");
    if (!UserExtensions.empty()) {
        OutputExtensions += "\r\n";
        for (const std::string& Item : ParseCommaList(UserExtensions))
            OutputExtensions += Item + "\r\n";
    }
    WorkExtensions = ExtensionLines(KvJobExt::DeliveredWork);

    // Values read as numbers that stand for something else.
    if (TcpCodePage == 0)
        TcpCodePage = NoHostLanguage;
    else if (TcpCodePage == 1)
        TcpCodePage = TcpShortFormLanguage;
    // Zero or negative limits fall back to their defaults without a warning, unlike the
    // range-checked numbers.
    if (ScriptTimeLimit <= 0)
        ScriptTimeLimit = DefaultScriptTimeLimit;
    if (ScriptMemoryMb <= 0)
        ScriptMemoryMb = DefaultScriptMemoryMb;

    // Runs last so that its warnings join the list cleared at the start, and so that its
    // replacements overwrite the values ReadField stored.
    DefaultUnusableValues(File);
}
