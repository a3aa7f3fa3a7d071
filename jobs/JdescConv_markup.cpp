// Markups: which one applies to a job, and how its keys lie over the
// settings; the spreadsheet template and the clone tag list.

#include "jobs/JdescConv.h"

#include <fmt/format.h>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "platform/KvAccess.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiText.h"
#include "settings/IniDesc.h"
#include "settings/IniKeys.h"
#include "settings/TextPaths.h"

namespace {

namespace Flt = MkuFilter;

// Pitch tables of the markup's CPI and LPI indexes; 0 stands for the free
// pitch of CPIFREE or LPIFREE.
constexpr float CpiTable[] = {5.0f, 10.0f, 12.0f, 13.3f, 15.0f, 16.7f, 18.0f, 20.0f, 0.0f};
constexpr float LpiTable[] = {3.0f, 4.0f, 6.0f, 7.5f, 8.0f, 9.0f, 12.0f, 0.0f};

// The override forms of a markup key.
struct TMarkupReader {
    const TPinFile& File;

    // A value below 2 sets the switch (1 on); 2 and above or absent leave it.
    void Switch(std::string_view Sec, std::string_view Key, bool& Field) const {
        const int V = File.ReadInteger(Sec, Key, 2);
        if (V < 2)
            Field = V == 1;
    }
    void Text(std::string_view Sec, std::string_view Key, std::string& Field) const {
        std::string V = File.ReadString(Sec, Key, "");
        if (!V.empty())
            Field = std::move(V);
    }
    // One character clears the field, two or more replace it.
    static void OneClears(std::string V, std::string& Field) {
        if (V.size() == 1)
            Field.clear();
        else if (V.size() >= 2)
            Field = std::move(V);
    }
    void Positive(std::string_view Sec, std::string_view Key, int32_t& Field) const {
        const int V = File.ReadInteger(Sec, Key, 0);
        if (V > 0)
            Field = V;
    }
    // A multi-line value as the settings hold one; empty when absent.
    std::string Lines(std::string_view Sec, std::string_view Key, bool UrlDecode) const {
        return File.ReadText(Sec, Key, UrlDecode);
    }
};

// A locator's pattern in the simple form: a fixed position when both the
// row and the column are given.
std::string FixedPattern(int32_t Row, int32_t Col) { return Row >= 1 && Col >= 1 ? " " : ""; }

// The [FILTER] keys of one code locator (address, burst or bookmark).
struct TLocatorKeys {
    std::string_view FromRow, ToRow, FromCol, ToCol, RelRow, RelCol, CodeLen, Pattern;
};

// An advanced locator reads its whole search window and pattern; a fixed
// one is a single row and column without offsets, found by position alone.
// The code length defaults differ between the locators and the two forms.
void ReadLocator(const TPinFile& File, const TLocatorKeys& Keys, bool Advanced, int AdvancedCodeLen,
                 int FixedCodeLen, TCodeLocator& L) {
    const std::string_view S = MkuKeys::Filter;
    auto Int = [&](std::string_view Key, int Default) { return File.ReadInteger(S, Key, Default); };
    if (Advanced) {
        L.FromRow = Int(Keys.FromRow, 1);
        L.ToRow = Int(Keys.ToRow, 1);
        L.FromCol = Int(Keys.FromCol, 1);
        L.ToCol = Int(Keys.ToCol, 1);
        L.RelRow = Int(Keys.RelRow, 0);
        L.RelCol = Int(Keys.RelCol, 0);
        L.CodeLen = Int(Keys.CodeLen, AdvancedCodeLen);
        L.Pattern = File.ReadString(S, Keys.Pattern, "");
    } else {
        L.FromRow = L.ToRow = Int(Keys.FromRow, 0);
        L.FromCol = L.ToCol = Int(Keys.FromCol, 0);
        L.RelRow = L.RelCol = 0;
        L.CodeLen = Int(Keys.CodeLen, FixedCodeLen);
        L.Pattern = FixedPattern(L.FromRow, L.FromCol);
    }
}

} // namespace

std::unique_ptr<TPinFile> TJdescConv::OpenMarkup(std::string_view Name, std::string& Unusable) const {
    // Markup names come from hosts and scripts: only a bare name may be
    // joined to the markup folder; anything else is a markup not found.
    const std::optional<std::string> Path = KvJoinTextName(MarkupFolder, Name, ExtMarkup);
    if (!Path)
        return nullptr;
    // Markups set what the job's scripts and programs get: one that an
    // account outside the installation could change is not read, and what
    // is read is the file judged, whatever is put in its place meanwhile.
    const KvTrustedAccounts Accounts = KvTrustedAccounts::OfService(Context().BaseFolder());
    const KvTrustedFile File(*Path, Accounts);
    const std::string What = "The markup " + std::string(Name);
    if (!File.Trust()) {
        Unusable = KvTextOfFs(KvUntrustedText(What, *Path, File.Trust()));
        return nullptr;
    }
    if (!File.Opened() && (File.Missing() || File.Errno() == EISDIR || File.Errno() == EINVAL))
        return nullptr;
    // One that is there but closed to the service (copied under a strict
    // umask) fails its job at once, saying how it is opened: it would not
    // read any better at the next try.
    std::optional<std::string> Bytes;
    try {
        Bytes = File.Read();
    } catch (const KvError& Unreadable) {
        Unusable = KvUnreadableText(What, *Path, Unreadable.Errno(), Accounts);
        return nullptr;
    }
    if (!Bytes)
        return nullptr;
    return std::make_unique<TPinFile>(TPinFile::FromText(*Bytes, *Path));
}

std::string TJdescConv::ResolveSheetTemplate(std::string_view Name, bool DropMissing) const {
    if (!CreateExl)
        return {};
    if (!SheetTemplateFile(MarkupFolder, Name).empty())
        return std::string(Name);
    return DropMissing ? std::string() : std::string(MissingTemplateMark) + std::string(Name);
}

std::string TJdescConv::MissingSheetTemplate() const {
    if (ExcelTemplate.empty())
        return {};
    if (ExcelTemplate.front() == MissingTemplateMark.front())
        return ExcelTemplate.substr(MissingTemplateMark.size());
    // The tags' template is taken as written and checked here.
    if (CreateExl && SheetTemplateFile(MarkupFolder, ExcelTemplate).empty())
        return ExcelTemplate;
    return {};
}

void TJdescConv::NormaliseCloneTags(TStringList& List) const {
    TStringList Out;
    for (const auto& Raw : List) {
        const std::string Line(KvTrim(Raw));
        if (Line.empty())
            continue;
        if (Line.size() >= 4 && (Line[0] == 'E' || Line[0] == 'e') && Line[3] == '=')
            Out.push_back(Line);
        else if (Line[0] == '*' && MarkupValid)
            Out.push_back(std::string(KeyEdm) + "=" + Markup + " " + Line.substr(1));
        else
            Out.push_back(std::string(KeyEdm) + "=" + Line + " ");
    }
    List = std::move(Out);
}

TJdescConv::TMarkupRead TJdescConv::ReadMarkupNamed(std::string_view Name) {
    if (!KvIsBareName(Name)) {
        MarkupRefused = std::string(Name);
        return TMarkupRead::Refused;
    }
    std::string Unusable;
    const auto File = OpenMarkup(Name, Unusable);
    if (!Unusable.empty()) {
        if (MarkupUnusable.empty())
            MarkupUnusable = std::move(Unusable);
        return TMarkupRead::Unusable;
    }
    if (!File)
        return TMarkupRead::Missing;
    // A file saved as UTF-16, a picture under a markup's name, or one cut
    // short by NUL bytes would give keys that read as nothing, or as parts
    // of values (an address that ends where the bytes broke off).
    if (!File->TextFault().empty()) {
        MarkupNotText = File->TextFault();
        return TMarkupRead::NotText;
    }
    // A markup saved empty (a full disk, an editor that failed) lays
    // nothing over the settings, which the job is told.
    if (File->Text().empty())
        MarkupEmpty = std::string(Name);
    ReadMarkup(*File);
    return TMarkupRead::Read;
}

void TJdescConv::ChooseMarkup() {
    MarkupValid = true;
    QueueMarkupMissing.clear();
    MarkupNotText.clear();
    MarkupRefused.clear();
    MarkupEmpty.clear();
    MarkupUnusable.clear();
    std::string T0 = ResolveSheetTemplate(ExpandTags(ExcelTemplate, nullptr, true), true);
    ExcelTemplate.clear();

    if (!Markup.empty()) {
        MarkupValid = ReadMarkupNamed(Markup) == TMarkupRead::Read;
        if (CreateExl && ExcelTemplate.empty() && T0.empty())
            T0 = ResolveSheetTemplate(Markup, true);
    } else {
        TStringList Candidates;
        for (const std::string& Auto : AutoMarkups)
            if (!Auto.empty())
                Candidates.push_back(ExpandTags(Auto, nullptr, true));
        const size_t Colon = Queue.find(':');
        std::string QueueMarkup;
        if (Colon != std::string::npos && Colon >= 1) {
            QueueMarkup = Queue.substr(0, Colon);
            Candidates.push_back(QueueMarkup);
        }
        for (const auto& Candidate : Candidates) {
            if (!Markup.empty())
                break;
            if (const TMarkupRead Got = ReadMarkupNamed(Candidate);
                Got != TMarkupRead::Missing && Got != TMarkupRead::Refused) {
                Markup = Candidate;
                MarkupValid = Got == TMarkupRead::Read;
            }
            if (ExcelTemplate.empty() && T0.empty())
                T0 = ResolveSheetTemplate(Candidate, true);
        }
        // The settings' markups are tried where they exist; a queue that
        // names a markup (its special kinds aside) asks for it.
        if (Markup.empty() && !QueueMarkup.empty() && !SpecialQueue)
            QueueMarkupMissing = QueueMarkup;
    }

    if (!CreateExl)
        ExcelTemplate.clear();
    else if (!ExcelTemplate.empty())
        ExcelTemplate = ResolveSheetTemplate(ExcelTemplate, false);
    else
        ExcelTemplate = ResolveSheetTemplate(T0, true);
    if (ExcelTemplate.empty())
        CreateExl = false;
}

std::pair<std::string, std::string_view> TJdescConv::MarkupNotReadClause() const {
    // The folder is a path: named as a text.
    const std::string Folder = KvTextOfFs(MarkupFolder);
    if (!MarkupValid && !MarkupNotText.empty())
        return {fmt::format("Markup {} is no settings text ({}{}{}: {})", Markup, Folder, Markup, ExtMarkup,
                            MarkupNotText),
                ": "};
    std::string Name, Whose;
    if (!MarkupValid && !Markup.empty() && Markup != NoMarkupName) {
        Name = Markup;
    } else if (!QueueMarkupMissing.empty()) {
        Name = QueueMarkupMissing;
        Whose = " of queue " + Queue;
    } else {
        return {};
    }
    if (Name == MarkupRefused)
        return {fmt::format("Markup {}{} refused: a markup's name is the bare name of a file in {}, without "
                            "\"/\", \"\\\", \"..\" or NUL",
                            Name, Whose, Folder),
                "; "};
    return {fmt::format("Markup {}{} not found (no file {}{}{})", Name, Whose, Folder, Name, ExtMarkup),
            ": "};
}

std::string TJdescConv::MarkupNotRead() const {
    return MarkupUnusable.empty() ? MarkupNotReadClause().first : MarkupUnusable;
}

void TJdescConv::WarnMissingMarkup() {
    // A refused markup fails the conversion with its own text.
    if (!MarkupUnusable.empty())
        return;
    if (const auto [Why, Then] = MarkupNotReadClause(); !Why.empty()) {
        AddWarning(WarnMarkupMissing, Why + std::string(Then) + "the job is converted without a markup.");
        return;
    }
    if (MarkupValid && !Markup.empty() && Markup == MarkupEmpty)
        AddWarning(WarnMarkupMissing,
                   fmt::format("Markup {0} is empty (no bytes in {1}{0}{2}): the job is converted with the "
                               "settings alone.",
                               Markup, KvTextOfFs(MarkupFolder), ExtMarkup));
}

void TJdescConv::ReadMarkup(const TPinFile& File) {
    const TMarkupReader R{File};
    namespace Smtp = IniSmtp;
    R.Text(Smtp::Section, Smtp::DefaultAddress, DefaultAddress);
    R.Switch(IniKeep::Section, IniKeep::CreateFolders, CreateFolders);
    R.Switch(Smtp::Section, Smtp::Hold, Mail.Hold);
    R.Text(Smtp::Section, Smtp::FromAddress, Mail.From);
    R.Text(Smtp::Section, Smtp::NotifyAddress, NotifyAddress);
    R.Text(Smtp::Section, Smtp::NotifyUrl, NotifyUrl);
    R.Switch(Smtp::Section, Smtp::NotifyAttach, Mail.AlsoAttach);
    TMarkupReader::OneClears(File.ReadString(Smtp::Section, Smtp::ExtraAddress, ""), ExtraAddress);
    R.Text(IniPdf::Section, IniPdf::SpecialName, DocName);

    const int Rename = File.ReadInteger(IniKeep::Section, IniKeep::RenameLatest, 2);
    if (Rename < 2)
        RenameLatest = Rename == 1;
    else if (Rename == 3)
        MergeDupFiles = true;
    else if (Rename >= 4)
        MergeDupFiles = false;
    const int Gens = File.ReadInteger(IniKeep::Section, IniKeep::Generations, 0);
    if (Gens > 0)
        Generations = Gens;
    else if (Gens < 0)
        Generations = 0;
    R.Text(IniKeep::Section, IniKeep::GenPrefix, GenPrefix);

    R.Text(IniPrint::Section, IniPrint::Name, PrinterName);
    // The markup counts copies from 1 (one copy is "no extra copy").
    const int Copies = File.ReadInteger(IniPrint::Section, IniPrint::Copies, 0);
    if (Copies > 0)
        PrintCopies = Copies - 1;
    const int Quality = File.ReadInteger(IniPrint::Section, IniPrint::Quality, 0);
    if (Quality > 0)
        PrintQuality = Quality - 1;
    R.Text(IniPrint::Section, IniPrint::Parameters, PrintParams);
    PrintLookup = File.ReadString(IniPrint::Section, MkuKeys::PrintLookup, "");
    PrintBook = File.ReadString(IniPrint::Section, MkuKeys::PrintAddrBook, "");
    PrintNoAddr = File.ReadBool(IniPrint::Section, MkuKeys::PrintNoAddr, false);

    TStringList Copy;
    File.ReadLines(Copy, IniOther::Section, MkuKeys::CopyTags, false);
    if (!Copy.empty()) {
        CloneTags = std::make_unique<TStringList>(std::move(Copy));
        NormaliseCloneTags(*CloneTags);
    }
    const std::string LogName = File.ReadString(IniOther::Section, MkuKeys::UserLogName, "");
    if (!LogName.empty())
        UserLogName = ExpandTags(LogName, nullptr, true);

    R.Switch(IniPdf::Section, IniPdf::KeepPdf, CreatePdf);
    const int Level = File.ReadInteger(IniPdf::Section, IniPdf::Compress, 10);
    if (Level < 10)
        Compress = Level;
    R.Switch(IniPdf::Section, IniPdf::DimOs400, DimFromHost);
    R.Switch(IniPdf::Section, IniPdf::CreateRtf, CreateRtf);
    R.Switch(IniPdf::Section, IniPdf::KeepAscii, CreateAsc);
    R.Switch(IniOther::Section, IniOther::AltAsciiExt, AltAsciiExt);
    R.Switch(IniOther::Section, IniOther::AscFormFeed, AsciiFormFeed);
    R.Switch(IniPdf::Section, IniPdf::CreateExl, CreateExl);
    if (CreateExl) {
        const std::string Tpl = File.ReadString(IniPdf::Section, IniPdf::ExlTemplate, "");
        if (!Tpl.empty())
            ExcelTemplate = KvChangeExtension(Tpl, "", KvAnySeparator);
    }
    R.Switch(IniZip::Section, IniZip::Required, CreateZip);
    // The configuration program stores the password scrambled; older
    // markups hold it in plain text.
    if (CreateZip) {
        std::string Password = ReadZipPassword(File, IniZip::Section, IniZip::Password);
        if (!Password.empty())
            ZipPassword = std::move(Password);
    }
    R.Text(IniPdf::Section, IniPdf::Title, DocTitle);
    R.Text(IniPdf::Section, IniPdf::Subject, DocSubject);
    R.Text(IniPdf::Section, IniPdf::Author, DocAuthor);
    R.Text(IniPdf::Section, IniPdf::Keywords, DocKeywords);
    R.Switch(IniPdf::Section, IniPdf::AddPropSet, PropSet);
    const std::string Pcl = R.Lines(IniPcl::Section, IniPcl::Cmd, false);
    if (!Pcl.empty())
        PclCommand = Pcl;
    R.Positive(IniPdf::Section, IniPdf::RasterLower, Raster.Lower);
    R.Positive(IniPdf::Section, IniPdf::RasterUpper, Raster.Upper);
    R.Switch(IniPdf::Section, IniPdf::DarkFont, DarkFont);

    Geometry.PageLength = File.ReadFloat(IniPdf::Section, MkuKeys::PageLength, 0);
    Geometry.PageWidth = File.ReadFloat(IniPdf::Section, MkuKeys::PageWidth, 0);
    Geometry.MarginLength = File.ReadFloat(IniPdf::Section, MkuKeys::MarginLength, 0);
    Geometry.MarginBottom = File.ReadFloat(IniPdf::Section, MkuKeys::MarginBottom, 0);
    Geometry.MarginWidth = File.ReadFloat(IniPdf::Section, MkuKeys::MarginWidth, 0);
    Geometry.MarginRight = File.ReadFloat(IniPdf::Section, MkuKeys::MarginRight, 0);
    // Pitch indexes past the tables leave the pitch as it is.
    const int Cpi = File.ReadInteger(IniPdf::Section, MkuKeys::Cpi, 0);
    if (Cpi >= 1 && Cpi <= static_cast<int>(std::size(CpiTable))) {
        float Pitch = CpiTable[Cpi - 1];
        if (Pitch == 0)
            Pitch = File.ReadFloat(IniPdf::Section, MkuKeys::CpiFree, 10.0f);
        if (Pitch > 0)
            Geometry.CharWidth = static_cast<float>(TwipsPerInch) / Pitch;
    }
    const int Lpi = File.ReadInteger(IniPdf::Section, MkuKeys::Lpi, 0);
    if (Lpi >= 1 && Lpi <= static_cast<int>(std::size(LpiTable))) {
        float Pitch = LpiTable[Lpi - 1];
        if (Pitch == 0)
            Pitch = File.ReadFloat(IniPdf::Section, MkuKeys::LpiFree, 6.0f);
        if (Pitch > 0)
            Geometry.LineHeight = static_cast<float>(TwipsPerInch) / Pitch;
    }
    const int Corr = File.ReadInteger(IniPdf::Section, MkuKeys::Correction, 1);
    if (Corr < 2)
        Correction = Corr == 1;

    const bool UrlBody = File.ReadBool(IniMail::Section, IniMail::UrlBody, false);
    const std::string Body = R.Lines(IniMail::Section, IniMail::Body, UrlBody);
    if (!Body.empty())
        Mail.Body = Body;
    R.Text(IniMail::Section, IniMail::Subject, Mail.Subject);
    const int Quote = File.ReadInteger(Smtp::Section, Smtp::QuoteType, 5);
    if (Quote < 5)
        Mail.QuoteType = Quote;
    R.Positive(Smtp::Section, Smtp::MaxSize, Mail.MaxAttSize);
    R.Switch(Smtp::Section, Smtp::ReturnReceipt, Mail.Receipt);
    R.Switch(Smtp::Section, Smtp::Bcc, Mail.Bcc);

    TMarkupReader::OneClears(ReadSecret(File, IniEncrypt::Section, IniEncrypt::Master, ""), Encrypt.Master);
    TMarkupReader::OneClears(ReadSecret(File, IniEncrypt::Section, IniEncrypt::User, ""), Encrypt.User);
    R.Switch(IniEncrypt::Section, IniEncrypt::Print, Encrypt.AllowPrint);
    R.Switch(IniEncrypt::Section, IniEncrypt::Change, Encrypt.AllowChange);
    R.Switch(IniEncrypt::Section, IniEncrypt::Copy, Encrypt.AllowCopy);
    R.Switch(IniEncrypt::Section, IniEncrypt::Fields, Encrypt.AllowFields);
    R.Switch(IniEncrypt::Section, IniEncrypt::Bit128, Encrypt.Bit128);
    R.Positive(IniEncrypt::Section, IniEncrypt::MaxPages, Encrypt.MaxPages);

    Sign.Store = File.ReadInteger(IniSign::Section, IniSign::Signing, 0);
    if (const std::string Hosts = File.ReadString(IniSign::Section, IniSign::HostStores, ""); !Hosts.empty())
        HostSignStores += "," + Hosts;
    Sign.Page = File.ReadInteger(IniSign::Section, MkuKeys::SignPage, 0);
    Sign.Left = static_cast<int32_t>(File.ReadFloat(IniSign::Section, MkuKeys::SignLeft, 0));
    Sign.Top = static_cast<int32_t>(File.ReadFloat(IniSign::Section, MkuKeys::SignTop, 0));
    Sign.Scale = File.ReadFloat(IniSign::Section, MkuKeys::SignScale, 1.0f);
    Sign.Type = File.ReadString(IniSign::Section, MkuKeys::SignType, "");

    // Overlay images are looked up beside the markup file.
    const std::string Folder = KvWithFileName(File.FileName(), "");
    for (int K = 0; K < GraphSpecCount; ++K) {
        auto Spec = std::make_unique<TGraphSpec>();
        Spec->Read(File, K, Folder);
        GraphSpecs[static_cast<size_t>(K)] = std::move(Spec);
    }
    ReadFilterSection(File);
    for (int K = 0; K < ExtraSpecCount; ++K) {
        auto Spec = std::make_unique<TExtraSpec>();
        Spec->Read(File, K);
        ExtraSpecs[static_cast<size_t>(K)] = std::move(Spec);
    }
}

void TJdescConv::ReadFilterSection(const TPinFile& File) {
    const std::string_view S = MkuKeys::Filter;
    auto Int = [&](std::string_view Key, int Default) { return File.ReadInteger(S, Key, Default); };

    AddressAdvanced = Int(Flt::Advanced, 1) == 1;
    TCodeLocator& A = AddressLocator;
    TCodeLocator& B = BurstLocator;
    ReadLocator(File,
                {Flt::AddrFromRow, Flt::AddrToRow, Flt::AddrFromCol, Flt::AddrToCol, Flt::AddrRelRow,
                 Flt::AddrRelCol, Flt::AddrCodeLen, Flt::AddrPattern},
                AddressAdvanced, 1, 0, A);
    A.BegChar = File.ReadChar(S, Flt::AddrBegCod, "");
    A.EndChar = File.ReadChar(S, Flt::AddrEndCod, "");
    ReadLocator(File,
                {Flt::BurstFromRow, Flt::BurstToRow, Flt::BurstFromCol, Flt::BurstToCol, Flt::BurstRelRow,
                 Flt::BurstRelCol, Flt::BurstCodeLen, Flt::BurstPattern},
                AddressAdvanced, 0, 0, B);
    SkipAfterBurst = File.ReadBool(S, Flt::SkipAfter, true);
    // A burst part keeps what its [BURST] section says.
    if (!IsBurstPart) {
        AddrBook = File.ReadString(S, Flt::AddrBook, "");
        HoldNoAddr = Int(Flt::HoldNoAddr, 1);
        MailPerCode = File.ReadBool(S, Flt::MailPerCode, false);
    }
    BookmarkAdvanced = Int(Flt::AdvBook, 1) == 1;
    ReadLocator(File,
                {Flt::BookFromRow, Flt::BookToRow, Flt::BookFromCol, Flt::BookToCol, Flt::BookRelRow,
                 Flt::BookRelCol, Flt::BookCodeLen, Flt::BookPattern},
                BookmarkAdvanced, 1, 1, BookmarkLocator);
}
