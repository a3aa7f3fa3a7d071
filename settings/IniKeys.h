#pragma once
// Section and key names of the system settings file Korvel.ini.
//
// Markup files use the same sections and keys to override the settings for
// the jobs that name them, and the configuration program writes them, so the
// names are defined once here, one namespace per section. LANDSCAPE and
// PORTRAIT share their keys (IniGeometry). Names are compared without regard
// to case when a file is read; they are written as given here.

#include <string_view>

namespace IniSmtp {
inline constexpr std::string_view Section = "SMTP";
inline constexpr std::string_view DefaultAddress = "DEFAULTADDRESS";
inline constexpr std::string_view Hold = "HOLD";
inline constexpr std::string_view NotifyAddress = "NOTIFYADDRESS";
inline constexpr std::string_view NotifyAttach = "NOTIFYATTACH";
inline constexpr std::string_view NotifyUrl = "NOTIFYURL";
inline constexpr std::string_view ExtraAddress = "EXTRAADDRESS";
inline constexpr std::string_view QuoteType = "QUOTETYPE";
inline constexpr std::string_view MaxSize = "MAXSIZE";
inline constexpr std::string_view ReturnReceipt = "RETURNRECEIPT";
inline constexpr std::string_view Bcc = "BCC";
inline constexpr std::string_view AutoActive = "AUTOACTIVE";
inline constexpr std::string_view Server = "SERVER";
inline constexpr std::string_view Port = "PORT";
inline constexpr std::string_view UseDomainAddress = "USEDOMAINADDRESS";
inline constexpr std::string_view Timeout = "TIMEOUT";
inline constexpr std::string_view Retry = "RETRY";
inline constexpr std::string_view Delay = "DELAY";
inline constexpr std::string_view MinWait = "MINWAIT";
inline constexpr std::string_view FromAddress = "FROMADDRESS";
inline constexpr std::string_view Authenticate = "AUTHENTICATE";
inline constexpr std::string_view LogFile = "LOGFILE";
// A login is sent only over TLS (STARTTLS or port 465).
inline constexpr std::string_view RequireTls = "REQUIRETLS";
inline constexpr std::string_view DomainChars = "DOMAINCHARS";
inline constexpr std::string_view AddressChars = "ADDRESSCHARS";
inline constexpr std::string_view DirSepChars = "DIRSEPCHARS";
inline constexpr std::string_view AlwDollSepr = "ALWDOLLSEPR";
inline constexpr std::string_view DtFormLong = "DTFORMLONG";
inline constexpr std::string_view DtFormShort = "DTFORMSHORT";
inline constexpr std::string_view DtFormNumber = "DTFORMNUMBER";
} // namespace IniSmtp

namespace IniKeep {
inline constexpr std::string_view Section = "KEEP";
inline constexpr std::string_view CreateFolders = "CREATEFOLDERS";
inline constexpr std::string_view RenameLatest = "RENAMELATEST";
inline constexpr std::string_view Generations = "GENERATIONS";
inline constexpr std::string_view GenPrefix = "GENPREFIX";
inline constexpr std::string_view UncKeepStr1 = "UNCKEEPSTR1";
// Folders file destinations may lie in or below (comma list); empty: Keep/.
inline constexpr std::string_view FileRoots = "FILEROOTS";
} // namespace IniKeep

namespace IniPdf {
inline constexpr std::string_view Section = "PDF";
inline constexpr std::string_view SpecialName = "SPECIALNAME";
inline constexpr std::string_view KeepPdf = "KEEPPDF";
inline constexpr std::string_view DimOs400 = "DIMOS400";
inline constexpr std::string_view Compress = "COMPRESS";
inline constexpr std::string_view CreateRtf = "CREATERTF";
inline constexpr std::string_view KeepAscii = "KEEPASCII";
inline constexpr std::string_view CreateExl = "CREATEEXL";
inline constexpr std::string_view ExlTemplate = "EXLTEMPLATE";
// The password of encrypted templates, stored scrambled.
inline constexpr std::string_view ExlPassword = "EXLPASSWORD";
// Seconds LibreOffice may take for one step of a spreadsheet.
inline constexpr std::string_view ExlTimeLimit = "EXLTIMELIMIT";
inline constexpr std::string_view Title = "TITLE";
inline constexpr std::string_view Subject = "SUBJECT";
inline constexpr std::string_view Author = "AUTHOR";
inline constexpr std::string_view Keywords = "KEYWORDS";
inline constexpr std::string_view AddPropSet = "ADDPROPSET";
inline constexpr std::string_view RasterLower = "RASTERLOWER";
inline constexpr std::string_view RasterUpper = "RASTERUPPER";
inline constexpr std::string_view DarkFont = "DARKFONT";
// Choices of the configuration program that only it reads back: the unit
// the page sizes are shown in, and whether the density tables are shown.
inline constexpr std::string_view Uom = "UOM";
inline constexpr std::string_view V1Compat = "V1COMPAT";
} // namespace IniPdf

namespace IniPrint {
inline constexpr std::string_view Section = "PRINT";
inline constexpr std::string_view Name = "NAME";
inline constexpr std::string_view Copies = "COPIES";
inline constexpr std::string_view Quality = "QUALITY";
inline constexpr std::string_view Parameters = "PARAMETERS";
inline constexpr std::string_view Timeout = "TIMEOUT";
} // namespace IniPrint

namespace IniOther {
inline constexpr std::string_view Section = "OTHER";
inline constexpr std::string_view AutoMark = "AUTOMARK";
inline constexpr std::string_view AutoMark2 = "AUTOMARK2";
inline constexpr std::string_view AutoMark3 = "AUTOMARK3";
inline constexpr std::string_view AltAsciiExt = "ALTASCIIEXT";
inline constexpr std::string_view AscFormFeed = "ASCFORMFEED";
inline constexpr std::string_view TcpCodePage = "TCPCODEPAGE";
inline constexpr std::string_view NewNotify = "NEWNOTIFY";
inline constexpr std::string_view NoPrnTop = "NOPRNTOP";
inline constexpr std::string_view NoPrnBottom = "NOPRNBOTTOM";
inline constexpr std::string_view NoPrnLeft = "NOPRNLEFT";
inline constexpr std::string_view NoPrnRight = "NOPRNRIGHT";
inline constexpr std::string_view LuaPages = "LUAPAGES";
// The most seconds the scripts of one job may run, and the most memory (MB)
// one script's interpreter may hold.
inline constexpr std::string_view ScriptTimeLimit = "SCRIPTTIMELIMIT";
inline constexpr std::string_view ScriptMemoryMb = "SCRIPTMEMORYMB";
inline constexpr std::string_view Boost = "BOOST";
inline constexpr std::string_view HoldNoAddr = "HOLDNOADDR";
inline constexpr std::string_view HonorRange = "HONORRANGE";
inline constexpr std::string_view CaseSensitive = "CASESENSITIVE";
inline constexpr std::string_view Rebuild = "REBUILD";
inline constexpr std::string_view FilterSave = "FILTERSAVE";
inline constexpr std::string_view NotInName = "NOTINNAME";
inline constexpr std::string_view RepInName = "REPINNAME";
inline constexpr std::string_view NotInAttr = "NOTINATTR";
inline constexpr std::string_view RepInAttr = "REPINATTR";
inline constexpr std::string_view UserExtensions = "USEREXTENSIONS";
inline constexpr std::string_view Raster = "RASTER";
inline constexpr std::string_view Macros = "MACROS";
} // namespace IniOther

namespace IniZip {
inline constexpr std::string_view Section = "ZIP";
inline constexpr std::string_view Required = "REQUIRED";
inline constexpr std::string_view Password = "PASSWORD";
} // namespace IniZip

namespace IniPcl {
inline constexpr std::string_view Section = "PCL";
inline constexpr std::string_view Cmd = "CMD"; // multi-line: CMD01 to CMD99
} // namespace IniPcl

// The page geometry keys, the same in LANDSCAPE and PORTRAIT.
namespace IniGeometry {
inline constexpr std::string_view Landscape = "LANDSCAPE";
inline constexpr std::string_view Portrait = "PORTRAIT";
inline constexpr std::string_view PageLength = "PAGELENGTH";
inline constexpr std::string_view PageWidth = "PAGEWIDTH";
inline constexpr std::string_view MarginLength = "MARGINLENGTH";
inline constexpr std::string_view MarginBottom = "MARGINBOTTOM";
inline constexpr std::string_view MarginWidth = "MARGINWIDTH";
inline constexpr std::string_view MarginRight = "MARGINRIGHT";
inline constexpr std::string_view MinWidth = "MINWIDTH";
inline constexpr std::string_view MidWidth = "MIDWIDTH";
inline constexpr std::string_view MaxWidth = "MAXWIDTH";
inline constexpr std::string_view MinLpi = "MINLPI";
inline constexpr std::string_view MidLpi = "MIDLPI";
inline constexpr std::string_view MaxLpi = "MAXLPI";
inline constexpr std::string_view MinCpi = "MINCPI";
inline constexpr std::string_view MidCpi = "MIDCPI";
inline constexpr std::string_view MaxCpi = "MAXCPI";
} // namespace IniGeometry

namespace IniMail {
inline constexpr std::string_view Section = "MAIL";
inline constexpr std::string_view UrlBody = "URLBODY";
inline constexpr std::string_view Body = "BODY"; // multi-line: BODY01 to BODY99
inline constexpr std::string_view Subject = "SUBJECT";
} // namespace IniMail

namespace IniEncrypt {
inline constexpr std::string_view Section = "ENCRYPT";
inline constexpr std::string_view Master = "MASTER";
inline constexpr std::string_view User = "USER";
inline constexpr std::string_view Print = "PRINT";
inline constexpr std::string_view Change = "CHANGE";
inline constexpr std::string_view Copy = "COPY";
inline constexpr std::string_view Fields = "FIELDS";
inline constexpr std::string_view Bit128 = "BIT128";
inline constexpr std::string_view MaxPages = "MAXPAGES";
} // namespace IniEncrypt

namespace IniSign {
inline constexpr std::string_view Section = "SIGN";
inline constexpr std::string_view Signing = "SIGNING";
inline constexpr std::string_view Reason = "REASON";
inline constexpr std::string_view Author = "AUTHOR";
inline constexpr std::string_view Contact = "CONTACT";
inline constexpr std::string_view Locate = "LOCATE";
// The certificate stores a host may choose with its EEC tag on any queue
// (comma list); a markup's list adds to it for that markup's queues.
inline constexpr std::string_view HostStores = "HOSTSTORES";
} // namespace IniSign

namespace IniPop3 {
inline constexpr std::string_view Section = "POP3";
inline constexpr std::string_view User = "USER";
inline constexpr std::string_view Pass = "PASS";
inline constexpr std::string_view Server = "SERVER";
inline constexpr std::string_view Port = "PORT";
inline constexpr std::string_view Timeout = "TIMEOUT";
inline constexpr std::string_view Secure = "SECURE";
// The login is sent only over TLS (STLS).
inline constexpr std::string_view RequireTls = "REQUIRETLS";
} // namespace IniPop3

namespace IniLpd {
inline constexpr std::string_view Section = "LPD";
inline constexpr std::string_view Auto = "AUTO";
inline constexpr std::string_view Port = "PORT";
inline constexpr std::string_view Timeout = "TIMEOUT";
inline constexpr std::string_view Delay = "DELAY";
inline constexpr std::string_view RdFul = "RDFUL";
inline constexpr std::string_view Log = "LOG";
inline constexpr std::string_view MaxConnections = "MAXCONNECTIONS";
inline constexpr std::string_view Allow = "ALLOW";
inline constexpr std::string_view MaxJobMb = "MAXJOBMB";
inline constexpr std::string_view MaxPages = "MAXPAGES";
inline constexpr std::string_view MinFreeMb = "MINFREEMB";
// Seconds a connection may take for its first command and for each further
// command line; minutes it may take for its whole job; the part of
// MAXCONNECTIONS, in percent, that the connections of one address may hold.
inline constexpr std::string_view LineTimeout = "LINETIMEOUT";
inline constexpr std::string_view JobTimeout = "JOBTIMEOUT";
inline constexpr std::string_view AddressShare = "ADDRESSSHARE";
} // namespace IniLpd

namespace IniGeneral {
inline constexpr std::string_view Section = "GENERAL";
inline constexpr std::string_view KeepAtt = "KEEPATT";
inline constexpr std::string_view KeepDays = "KEEPDAYS";
} // namespace IniGeneral

namespace IniNtEvent {
inline constexpr std::string_view Section = "NTEVENT";
inline constexpr std::string_view LpdLog = "LPDLOG";
inline constexpr std::string_view CvtLog = "CVTLOG";
inline constexpr std::string_view KeepLog = "KEEPLOG";
inline constexpr std::string_view MailLog = "MAILLOG";
} // namespace IniNtEvent

namespace IniOnError {
inline constexpr std::string_view Section = "ONERROR";
inline constexpr std::string_view Mail = "MAIL";
inline constexpr std::string_view To = "TO";
inline constexpr std::string_view Subject = "SUBJECT";
inline constexpr std::string_view Body = "BODY"; // multi-line: BODY01 to BODY99
} // namespace IniOnError

namespace IniPurge {
inline constexpr std::string_view Section = "PURGE";
inline constexpr std::string_view Hours = "HOURS";
inline constexpr std::string_view Minutes = "MINUTES";
} // namespace IniPurge

// Keys only markups have (in sections PDF, PRINT, OTHER and the signing
// section), read by the conversion step and written by the configuration program.
namespace MkuKeys {
inline constexpr std::string_view CpiFree = "CPIFREE";
inline constexpr std::string_view LpiFree = "LPIFREE";
inline constexpr std::string_view Cpi = "CPI";
inline constexpr std::string_view Lpi = "LPI";
inline constexpr std::string_view Correction = "CORRECTION";
inline constexpr std::string_view PageLength = IniGeometry::PageLength;
inline constexpr std::string_view PageWidth = IniGeometry::PageWidth;
inline constexpr std::string_view MarginLength = IniGeometry::MarginLength;
inline constexpr std::string_view MarginBottom = IniGeometry::MarginBottom;
inline constexpr std::string_view MarginWidth = IniGeometry::MarginWidth;
inline constexpr std::string_view MarginRight = IniGeometry::MarginRight;
inline constexpr std::string_view PrintLookup = "LOOKUP";
inline constexpr std::string_view PrintAddrBook = "ADDRBOOK";
inline constexpr std::string_view PrintNoAddr = "NOADDR";
inline constexpr std::string_view CopyTags = "COPYTAGS";
inline constexpr std::string_view UserLogName = "USERLOGNAME";
inline constexpr std::string_view SignPage = "PAGE";
inline constexpr std::string_view SignLeft = "LEFT";
inline constexpr std::string_view SignTop = "TOP";
inline constexpr std::string_view SignScale = "SCALE";
inline constexpr std::string_view SignType = "TYPE";
inline constexpr std::string_view Filter = "FILTER";
} // namespace MkuKeys

// Section FILTER of a markup: the code rules that find the address, burst
// and bookmark codes on a page, the address book and what to do without an
// address.
namespace MkuFilter {
inline constexpr std::string_view Section = "FILTER";
inline constexpr std::string_view Advanced = "ADVANCED";
inline constexpr std::string_view AddrFromRow = "ADDRFROMROW";
inline constexpr std::string_view AddrToRow = "ADDRTOROW";
inline constexpr std::string_view AddrFromCol = "ADDRFROMCOL";
inline constexpr std::string_view AddrToCol = "ADDRTOCOL";
inline constexpr std::string_view AddrRelRow = "ADDRRELROW";
inline constexpr std::string_view AddrRelCol = "ADDRRELCOL";
inline constexpr std::string_view AddrCodeLen = "ADDRCODELEN";
inline constexpr std::string_view AddrBegCod = "ADDRBEGCOD";
inline constexpr std::string_view AddrEndCod = "ADDRENDCOD";
inline constexpr std::string_view AddrPattern = "ADDRPATTERN";
inline constexpr std::string_view BurstFromRow = "BURSTFROMROW";
inline constexpr std::string_view BurstToRow = "BURSTTOROW";
inline constexpr std::string_view BurstFromCol = "BURSTFROMCOL";
inline constexpr std::string_view BurstToCol = "BURSTTOCOL";
inline constexpr std::string_view BurstRelRow = "BURSTRELROW";
inline constexpr std::string_view BurstRelCol = "BURSTRELCOL";
inline constexpr std::string_view BurstCodeLen = "BURSTCODELEN";
inline constexpr std::string_view BurstPattern = "BURSTPATTERN";
inline constexpr std::string_view SkipAfter = "SKIPAFTER";
inline constexpr std::string_view AddrBook = "ADDRBOOK";
inline constexpr std::string_view HoldNoAddr = "HOLDNOADDR";
inline constexpr std::string_view MailPerCode = "MAILPERCODE";
inline constexpr std::string_view AdvBook = "ADVBOOK";
inline constexpr std::string_view BookFromRow = "BOOKFROMROW";
inline constexpr std::string_view BookToRow = "BOOKTOROW";
inline constexpr std::string_view BookFromCol = "BOOKFROMCOL";
inline constexpr std::string_view BookToCol = "BOOKTOCOL";
inline constexpr std::string_view BookRelRow = "BOOKRELROW";
inline constexpr std::string_view BookRelCol = "BOOKRELCOL";
inline constexpr std::string_view BookCodeLen = "BOOKCODELEN";
inline constexpr std::string_view BookPattern = "BOOKPATTERN";
// The address book that stands for none.
inline constexpr std::string_view NoBook = "*NONE*";
} // namespace MkuFilter
