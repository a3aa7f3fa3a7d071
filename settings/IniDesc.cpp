#include "settings/IniDesc.h"

#include <array>
#include <cstdio>
#include <optional>

#include "platform/KvAccess.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvFolder.h"
#include "platform/KvPath.h"
#include "platform/KvTrustedFiles.h"
#include "settings/AnsiText.h"
#include "settings/CryptBase.h"
#include "settings/IniCheck.h"
#include "settings/IniKeys.h"

namespace {

// The file name of the delivered default settings beside the settings file.
constexpr std::string_view DeliveredExtension = ".inx";

constexpr std::string_view TextIniFile = "Ini file: ";
constexpr std::string_view TextDoesNotExist = " does not exist. ";
constexpr std::string_view TextIncorrectFormat = " has incorrect format. ";
constexpr std::string_view TextCannotRead = " cannot be read. ";
constexpr std::string_view TextIsFolder = " is a folder, not a settings file. ";

constexpr std::array<float, LpiTableSize> LpiTable = {3.0f, 4.0f, 6.0f, 7.5f, 8.0f, 9.0f, 12.0f, 0.0f};
constexpr std::array<float, CpiTableSize> CpiTable = {5.0f,  10.0f, 12.0f, 13.3f, 15.0f,
                                                      16.7f, 18.0f, 20.0f, 0.0f};

// IniFileName with its extension replaced: "/opt/korvel/Korvel.ini" gives
// "/opt/korvel/Korvel.inx"; a name without extension gets one.
std::string DeliveredPath(const std::string& IniFileName) {
    return KvChangeExtension(IniFileName, DeliveredExtension);
}

// What separates items of a comma list besides the comma: blanks and
// control characters (codes 1 to 32).
bool IsListBlank(char C) {
    const auto U = static_cast<unsigned char>(C);
    return U >= 1 && U <= 32;
}

bool NeedsQuotes(std::string_view Item) {
    for (char C : Item)
        if (static_cast<unsigned char>(C) <= 32 || C == ',' || C == '"')
            return true;
    return false;
}

} // namespace

void MoveDeliveredSettings(const std::string& IniFileName) {
    // Moved, not copied: a later start finds the settings file.
    if (!KvFileExists(IniFileName))
        std::rename(DeliveredPath(IniFileName).c_str(), IniFileName.c_str());
}

TIniDesc::TIniDesc(std::string Path) : IniFileName(std::move(Path)) { Load(nullptr); }

TIniDesc::TIniDesc(std::string Path, const KvTrustedAccounts& Accounts) : IniFileName(std::move(Path)) {
    Load(&Accounts);
}

void TIniDesc::Load(const KvTrustedAccounts* Accounts) {
    if (KvFolderExists(IniFileName)) {
        ErrorText = std::string(TextIniFile) + IniFileName + std::string(TextIsFolder);
        return;
    }
    // A missing settings file is replaced by the delivered default beside it.
    MoveDeliveredSettings(IniFileName);

    // A file that is there but cannot be read (access rights) leaves the
    // description not valid, like a missing one, instead of failing the caller.
    // The engine's settings are judged and read through one descriptor, so
    // no file put in place of the one judged is read.
    std::optional<std::string> Bytes;
    try {
        if (Accounts) {
            const KvTrustedFile File(IniFileName, *Accounts);
            if (!File.Trust()) {
                ErrorText = KvUntrustedText("The settings file", IniFileName, File.Trust());
                return;
            }
            Bytes = File.Read();
        } else if (KvFileExists(IniFileName)) {
            Bytes = KvReadFile(IniFileName);
        }
    } catch (const KvError& E) {
        // The service names why it cannot read its settings, and the mend,
        // as it does for every file it cannot read.
        ErrorText = Accounts ? KvUnreadableText("The settings file", IniFileName, E.Errno(), *Accounts)
                             : std::string(TextIniFile) + IniFileName + std::string(TextCannotRead);
        return;
    }
    if (!Bytes) {
        ErrorText = std::string(TextIniFile) + IniFileName + std::string(TextDoesNotExist);
        return;
    }
    const TPinFile File = TPinFile::FromText(*Bytes, IniFileName);
    if (!File.SectionExists(IniSmtp::Section)) {
        ErrorText = std::string(TextIniFile) + IniFileName + std::string(TextIncorrectFormat);
        return;
    }
    ReadChecked(File);
}

void TIniDesc::ReadChecked(const TPinFile& File) {
    // A file saved in UTF-8 is read as such; a character it holds that the
    // settings cannot keep would be read as "?" in a name or address.
    if (File.UnkeptLine() > 0) {
        ErrorText = std::string(TextIniFile) + IniFileName + ": " + File.TextFault() + ".";
        return;
    }
    if (const std::string Refused = CheckServiceValues(File); !Refused.empty()) {
        ErrorText = std::string(TextIniFile) + IniFileName + ": " + Refused;
        return;
    }
    try {
        ReadSettings(File);
    } catch (const KvError& E) {
        // A password that cannot be unscrambled is not an empty password.
        ErrorText = std::string(TextIniFile) + IniFileName + ": " + E.Text();
        return;
    }
    // Sections, keys and values no reader takes as written leave defaults
    // in force without a word unless they are named.
    for (std::string& Mistake : SettingsFileMistakes(File))
        Warnings.push_back(std::move(Mistake));
    Valid = true;
}

TIniDesc TIniDesc::FromPinFile(const TPinFile& File) {
    TIniDesc Desc;
    Desc.IniFileName = File.FileName();
    if (!File.SectionExists(IniSmtp::Section)) {
        Desc.ErrorText = std::string(TextIniFile) + Desc.IniFileName + std::string(TextIncorrectFormat);
        return Desc;
    }
    Desc.ReadChecked(File);
    return Desc;
}

float LpiFromIndex(int Index, int DefaultIndex) {
    if (Index < 0 || Index >= LpiTableSize)
        Index = DefaultIndex;
    return LpiTable[static_cast<size_t>(Index)];
}

float CpiFromIndex(int Index, int DefaultIndex) {
    if (Index < 0 || Index >= CpiTableSize)
        Index = DefaultIndex;
    return CpiTable[static_cast<size_t>(Index)];
}

TStringList ParseCommaList(std::string_view Text) {
    TStringList Items;
    size_t P = 0;
    const size_t N = Text.size();
    auto SkipBlanks = [&] {
        while (P < N && IsListBlank(Text[P]))
            ++P;
    };
    SkipBlanks();
    while (P < N && Text[P] != '\0') {
        std::string Item;
        if (Text[P] == '"') {
            // A quoted item runs to the next lone double quote; a doubled one
            // stands for itself. An unclosed quote takes the rest of the text.
            ++P;
            while (P < N) {
                if (Text[P] == '"') {
                    if (P + 1 < N && Text[P + 1] == '"') {
                        Item += '"';
                        P += 2;
                        continue;
                    }
                    ++P;
                    break;
                }
                Item += Text[P++];
            }
        } else {
            const size_t Start = P;
            while (P<N&& static_cast<unsigned char>(Text[P])> 32 && Text[P] != ',')
                ++P;
            Item.assign(Text.substr(Start, P - Start));
        }
        Items.push_back(std::move(Item));
        SkipBlanks();
        if (P < N && Text[P] == ',') {
            if (P + 1 >= N)
                Items.emplace_back();
            ++P;
            SkipBlanks();
        }
    }
    return Items;
}

std::string CommaListText(const TStringList& Items) {
    std::string Out;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            Out += ',';
        const std::string& Item = Items[I];
        if (!NeedsQuotes(Item)) {
            Out += Item;
            continue;
        }
        Out += '"';
        for (char C : Item) {
            if (C == '"')
                Out += '"';
            Out += C;
        }
        Out += '"';
    }
    return Out;
}

bool IsPlainZipPassword(const TPinFile& File, std::string_view Section, std::string_view Ident) {
    const std::string Stored = File.ReadString(Section, Ident, "");
    if (Stored.empty())
        return false;
    TCryptBase Crypt;
    Crypt.FSetCrypt(Stored);
    return Crypt.Plain().empty();
}

std::string ReadZipPassword(const TPinFile& File, std::string_view Section, std::string_view Ident,
                            std::string_view Default) {
    const std::string Stored = File.ReadString(Section, Ident, "");
    if (Stored.empty())
        return std::string(Default);
    // A scrambled value never unscrambles to the empty text, so an empty
    // Plain means the stored text is a password kept in plain text.
    if (IsPlainZipPassword(File, Section, Ident))
        return Stored;
    return File.ReadCrypt(Section, Ident, Default);
}

void WriteZipPassword(TPinFile& File, std::string_view Section, std::string_view Ident,
                      std::string_view Value) {
    File.WriteCrypt(Section, Ident, Value);
}
