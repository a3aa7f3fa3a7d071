#include "settings/TransTable.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/AnsiText.h"

namespace {

// The file names of the code-page files and the keywords of their lines.
// A numbered table's name: the prefix, a "0", the language, the extension
// (Ebcdic037.txt, Ebcdic0273.txt, Ebcdic01141.txt): the language is read
// from behind the first "0" of the name.
constexpr std::string_view DefaultTableName = "Ebcdic.txt";
constexpr std::string_view TableNamePrefix = "Ebcdic";
constexpr std::string_view TableNameZero = "0";
constexpr std::string_view TableNameExt = ".txt";
constexpr std::string_view KeyNormal = ":NORMAL=";
constexpr std::string_view KeyBold = ":BOLD=";
constexpr std::string_view KeyBuiltin = ":BUILTIN";
constexpr std::string_view KeyMacRoman = ":MACROMAN";
constexpr std::string_view KeyEnc = ":ENC";
constexpr std::string_view KeyEmbed = ":EMBED";
constexpr std::string_view KeyThai = ":THAIFONT";
constexpr std::string_view KeyFid = ":FID";

constexpr int EncodingHost = 0;
constexpr int EncodingBuiltin = 1;
constexpr int EncodingMacRoman = 2;
constexpr int LanguageWhenNoDefault = 37;

// Two hexadecimal digits as a byte, or -1.
int HexByte(std::string_view Text) {
    if (Text.size() < 2)
        return -1;
    const int High = KvHexDigit(Text[0]);
    const int Low = KvHexDigit(Text[1]);
    return High < 0 || Low < 0 ? -1 : High * 16 + Low;
}

bool IsDecimal(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

std::optional<int> DecimalValue(std::string_view Text) {
    if (!IsDecimal(Text))
        return std::nullopt;
    return KvParseInt(Text);
}

// A decimal number with an optional sign.
std::optional<int> SignedDecimalValue(std::string_view Text) {
    const bool Signed = !Text.empty() && (Text[0] == '-' || Text[0] == '+');
    if (!IsDecimal(Signed ? Text.substr(1) : Text))
        return std::nullopt;
    return KvParseInt(Text);
}

// Splits file bytes into lines at CR LF, LF or CR.
std::vector<std::string_view> SplitLines(std::string_view Bytes) {
    std::vector<std::string_view> Lines;
    size_t Start = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        if (Bytes[I] != '\r' && Bytes[I] != '\n')
            continue;
        Lines.push_back(Bytes.substr(Start, I - Start));
        if (Bytes[I] == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
            ++I;
        Start = I + 1;
    }
    if (Start < Bytes.size())
        Lines.push_back(Bytes.substr(Start));
    return Lines;
}

// A table translates the digits F0 to F9 to "0" to "9", or it is no table
// of a host language.
bool HasDigits(const TTransBytes& Table) {
    for (int Digit = 0; Digit < 10; ++Digit)
        if (Table[0xF0 + Digit] != '0' + Digit)
            return false;
    return true;
}

} // namespace

bool TTransTable::IsTableFileName(std::string_view Name) {
    return Name.size() >= TableNamePrefix.size() + TableNameExt.size() &&
           KvStartsText(Name, TableNamePrefix) &&
           KvSameText(Name.substr(Name.size() - TableNameExt.size()), TableNameExt);
}

TTransTable::TTransTable(std::string_view Folder) : FFolder(KvWithoutFinalSeparator(Folder)) {
    LoadTables(FFolder);

    // Without its own default table the default is the US/Canada page.
    if (!FSlots[0].Loaded) {
        if (const TSlot* Us = FindSlot(37)) {
            TSlot Shared = *Us;
            Shared.Loaded = false;
            Shared.Language = 0;
            FSlots[0] = Shared;
        }
    }
    for (int I = 1; I < SlotCount; ++I) {
        if (!FSlots[I].Loaded || FSlots[I].Language <= 0)
            continue;
        if (!FLanguages.empty())
            FLanguages += ',';
        FLanguages += KvIntText(FSlots[I].Language);
    }
}

void TTransTable::LoadTables(const std::string& Folder) {
    // The host platform lists names without regard to case; a fixed order
    // (upper-cased, then byte order) makes the slot order the same on every run.
    std::vector<std::string> Names;
    std::error_code Ec;
    for (std::filesystem::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::string Name = It->path().filename().string();
        if (IsTableFileName(Name))
            Names.push_back(std::move(Name));
    }
    std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
        const int Order = KvCompareText(A, B);
        return Order != 0 ? Order < 0 : A < B;
    });
    for (const auto& Name : Names) {
        const std::string Path = Folder + "/" + Name;
        std::error_code FileEc;
        if (std::filesystem::is_regular_file(Path, FileEc))
            LoadTableFile(Path, Name);
    }
}

void TTransTable::LoadTableFile(const std::string& Path, std::string_view FileName) {
    std::optional<std::string> Bytes;
    try {
        Bytes = KvReadFile(Path);
    } catch (const KvError& E) {
        // An unreadable file is skipped like a missing one; the log says why,
        // as the account that cannot read it sees nothing else of it.
        FWarnings.push_back(fmt::format("{}: cannot be read ({}); file skipped", FileName,
                                        E.Errno() ? KvErrnoText(E.Errno()) : E.Text()));
        return;
    }
    if (!Bytes)
        return;

    TSlot Slot;
    Slot.HasTable = true;
    int LineNo = 0;
    for (std::string_view Raw : SplitLines(*Bytes)) {
        ++LineNo;
        const std::string_view Line = KvTrim(Raw);
        if (Line.empty())
            continue;
        if (KvStartsText(Line, KeyNormal)) {
            Slot.NormalFont = std::string(KvTrim(Line.substr(KeyNormal.size())));
        } else if (KvStartsText(Line, KeyBold)) {
            Slot.BoldFont = std::string(KvTrim(Line.substr(KeyBold.size())));
        } else if (KvSameText(Line, KeyBuiltin)) {
            Slot.Encoding = EncodingBuiltin;
        } else if (KvSameText(Line, KeyMacRoman)) {
            Slot.Encoding = EncodingMacRoman;
        } else if (KvStartsText(Line, KeyEnc)) {
            Slot.Encoding = SignedDecimalValue(KvTrim(Line.substr(KeyEnc.size()))).value_or(EncodingHost);
        } else if (KvSameText(Line, KeyEmbed)) {
            Slot.Embed = true;
        } else if (KvSameText(Line, KeyThai)) {
            Slot.Thai = true;
        } else if (KvStartsText(Line, KeyFid)) {
            AddFontId(Line.substr(KeyFid.size()));
        } else if (Line[0] != ':' && Line[0] != '#' && Line.size() >= 4) {
            // A table row: two hex digits of the EBCDIC code, then the character
            // itself or its two hex digits. A damaged row costs only its own code.
            const int Code = HexByte(Line);
            if (Code < 0) {
                FWarnings.push_back(fmt::format("{}: line {}: code \"{}\" is not hexadecimal; line skipped",
                                                FileName, LineNo, Line.substr(0, 2)));
                continue;
            }
            const std::string_view Value = KvTrim(Line.substr(2));
            int Char = 0;
            if (Value.size() == 1)
                Char = static_cast<unsigned char>(Value[0]);
            else if (Value.size() >= 2)
                Char = std::max(HexByte(Value), 0);
            Slot.Table[Code] = static_cast<unsigned char>(Char);
        }
    }

    const std::string_view Base = FileName.substr(0, FileName.size() - TableNameExt.size());
    Slot.Language = FileName == DefaultTableName ? 0 : LanguageOfName(Base);
    Slot.Loaded = true;
    Slot.FileName = std::string(FileName);
    // A table that cannot translate, or that no job can ask for, takes its
    // slot all the same; the log says why no job gets it.
    if (!HasDigits(Slot.Table))
        FWarnings.push_back(fmt::format("{}: malformed: the codes F0 to F9 do not give the digits 0 to 9; "
                                        "jobs in its language fail",
                                        FileName));
    if (Slot.Language < 0)
        FWarnings.push_back(fmt::format("{}: malformed name: it gives no language (a numbered table is "
                                        "named {}); no job can use it",
                                        FileName, NumberedFileRule()));
    for (int I = Slot.Language == 0 ? 0 : 1; I < SlotCount; ++I) {
        if (FSlots[I].Loaded)
            continue;
        FSlots[I] = std::move(Slot);
        return;
    }
    FWarnings.push_back(
        fmt::format("{}: no slot: all {} language slots are taken; file skipped", FileName, SlotCount - 1));
}

int TTransTable::LanguageOfName(std::string_view Name) {
    if (Name.empty())
        return 0;
    if (auto Whole = DecimalValue(Name); Whole && *Whole >= 0)
        return *Whole;
    const size_t Zero = Name.find('0');
    const std::string_view Rest = Zero == std::string_view::npos ? Name : Name.substr(Zero + 1);
    if (auto Value = DecimalValue(Rest))
        return *Value;
    return -1;
}

void TTransTable::AddFontId(std::string_view Body) {
    const size_t Eq = Body.find('=');
    if (Eq == std::string_view::npos || Eq == 0)
        return;
    const auto Id = DecimalValue(Body.substr(0, Eq));
    if (!Id)
        return;
    const std::string_view Name = Body.substr(Eq + 1);
    if (Name.empty())
        return;

    int NameIndex = -1;
    for (int I = 0; I < FontNameCount; ++I) {
        if (FFontNames[I].empty()) {
            FFontNames[I] = std::string(Name);
            NameIndex = I;
            break;
        }
        if (FFontNames[I] == Name) {
            NameIndex = I;
            break;
        }
    }
    if (NameIndex < 0)
        return;
    for (auto& Entry : FFontIds) {
        if (Entry.Id >= 0)
            continue;
        Entry.Id = *Id;
        Entry.NameIndex = NameIndex;
        return;
    }
}

int TTransTable::FindSlotIndex(int Language) const {
    for (int I = 0; I < SlotCount; ++I)
        if (FSlots[I].HasTable && FSlots[I].Language == Language)
            return I;
    return -1;
}

std::string TTransTable::MissingText(int Language) const {
    const std::string Loaded = FLanguages.empty() ? std::string("none") : FLanguages;
    if (Language == 0 || Language == LanguageSlotZero)
        return fmt::format("{}{} (the default table is {} or the table of language {} in {}; languages "
                           "loaded: {})",
                           TextMissingTable, Language, DefaultTableName, LanguageWhenNoDefault, FFolder,
                           Loaded);
    return fmt::format("{}{} (languages loaded: {}; korvel-codepage-gen {} {}/{} adds it, in place of one of "
                       "these when {} are loaded)",
                       TextMissingTable, Language, Loaded, Language, FFolder, NumberedFileName(Language),
                       SlotCount - 1);
}

std::string TTransTable::LoadedText() const {
    std::string Text = fmt::format("Host languages loaded from {}: {} ({} numbered tables at most)", FFolder,
                                   FLanguages.empty() ? std::string("none") : FLanguages, SlotCount - 1);
    if (FSlots[0].HasTable)
        Text += fmt::format("; default language {}", DefaultLanguage());
    else
        Text += "; there is no default table";
    return Text;
}

std::string TTransTable::DefaultFileName() { return std::string(DefaultTableName); }

std::string TTransTable::NumberedFileName(int Language) {
    return fmt::format("{}{}{}{}", TableNamePrefix, TableNameZero, Language, TableNameExt);
}

std::string TTransTable::NumberedFileRule() {
    return fmt::format("{}{}<page>{}", TableNamePrefix, TableNameZero, TableNameExt);
}

std::string TTransTable::FileOfLanguage(int Language) const {
    if (Language <= 0)
        return {};
    const TSlot* Slot = FindSlot(Language);
    return Slot ? Slot->FileName : std::string();
}

const TTransTable::TSlot* TTransTable::FindSlot(int Language) const {
    const int I = FindSlotIndex(Language);
    return I < 0 ? nullptr : &FSlots[I];
}

const TTransBytes* TTransTable::FindTable(int Language) {
    if (Language == LanguageSlotZero) {
        if (!FSlots[0].HasTable)
            return nullptr;
        FLastLanguage = FSlots[0].Language;
        return &FSlots[0].Table;
    }
    const TSlot* Slot = FindSlot(Language);
    if (!Slot)
        return nullptr;
    FLastLanguage = Language;
    return &Slot->Table;
}

const TTransBytes& TTransTable::GetTable(int Language) {
    const TTransBytes* Table = FindTable(Language);
    if (!Table)
        throw KvError(ErrTranslationTable, MissingText(Language), FFolder);
    if (!HasDigits(*Table))
        throw KvError(ErrTranslationTable, TextInvalidTable + KvIntText(Language), FFolder);
    return *Table;
}

std::string TTransTable::NormalFont(int Language) const {
    const TSlot* Slot = FindSlot(Language);
    return Slot && !Slot->NormalFont.empty() ? Slot->NormalFont : "Courier";
}

std::string TTransTable::BoldFont(int Language) const {
    const TSlot* Slot = FindSlot(Language);
    return Slot && !Slot->BoldFont.empty() ? Slot->BoldFont : "Courier-Bold";
}

std::string TTransTable::EncodingName(int Language) const {
    const TSlot* Slot = FindSlot(Language);
    if (!Slot || Slot->Encoding <= EncodingHost)
        return "host";
    if (Slot->Encoding == EncodingBuiltin)
        return "builtin";
    if (Slot->Encoding == EncodingMacRoman)
        return "macroman";
    return KvIntText(Slot->Encoding).substr(0, 4);
}

bool TTransTable::EmbedFont(int Language) const {
    const TSlot* Slot = FindSlot(Language);
    return Slot && Slot->Embed;
}

bool TTransTable::IsThaiFont(int Language) const {
    const TSlot* Slot = FindSlot(Language);
    return Slot && Slot->Thai;
}

std::string TTransTable::FontOfId(int Id) const {
    for (const auto& Entry : FFontIds)
        if (Entry.Id >= 0 && Entry.Id == Id)
            return FFontNames[Entry.NameIndex];
    return {};
}

int TTransTable::DefaultLanguage() const {
    if (!FSlots[0].HasTable)
        return LanguageWhenNoDefault;
    for (int I = 1; I < SlotCount; ++I) {
        const TSlot& Slot = FSlots[I];
        if (Slot.HasTable && Slot.Language > 0 && Slot.Table == FSlots[0].Table)
            return Slot.Language;
    }
    return LanguageWhenNoDefault;
}

std::string TTransTable::Recode(std::string_view Text, int ToLanguage, int FromLanguage) {
    if (FromLanguage == ToLanguage || ToLanguage == LanguageSlotZero || FromLanguage < 0)
        return std::string(Text);
    if (FReverseLanguage != FromLanguage) {
        const TTransBytes* From = FindTable(FromLanguage);
        if (!From)
            throw KvError(ErrTranslationTable, MissingText(FromLanguage), FFolder);
        // Codes below 64 are SCS controls, not characters; where several codes
        // give one character the highest code wins.
        FReverse.fill(0);
        for (int Code = 64; Code < 256; ++Code)
            FReverse[(*From)[Code]] = static_cast<unsigned char>(Code);
        FReverseLanguage = FromLanguage;
    }
    const TTransBytes* To = FindTable(ToLanguage);
    if (!To)
        throw KvError(ErrTranslationTable, MissingText(ToLanguage), FFolder);
    std::string Out(Text);
    for (char& C : Out) {
        const unsigned char Mapped = (*To)[FReverse[static_cast<unsigned char>(C)]];
        if (Mapped != 0)
            C = static_cast<char>(Mapped);
    }
    FLastLanguage = ToLanguage;
    return Out;
}

std::string TTransTable::Translate(const TTransBytes& Table, std::string_view Ebcdic) {
    std::string Out;
    Out.reserve(Ebcdic.size());
    for (char C : Ebcdic)
        if (const unsigned char A = Table[static_cast<unsigned char>(C)]; A != 0)
            Out += static_cast<char>(A);
    return Out;
}
