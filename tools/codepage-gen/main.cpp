// korvel-codepage-gen: writes a host code-page table (Res/Ebcdic0<page>.txt)
// from the character-set converters of the C library.
//
// The delivered tables are made with this program at build time; a site that
// needs another single-byte EBCDIC page runs it for that page into Res/,
// often as root, for a service that runs as its own account: the table is
// written readable by all, as the installation's other files are. Its help
// and man page are in settings/ProgramHelp.cpp.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/KvCharset.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "settings/AnsiText.h"
#include "settings/ProgramHelp.h"
#include "settings/TransTable.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Program = "korvel-codepage-gen";

// Wrong arguments: the usage on standard error, exit status 2.
int UsageError() {
    const std::string Text = ProgramHelpText(*FindProgramHelp(Program));
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    return 2;
}

// Windows code page that shows the characters of a host page best.
int AnsiPageOf(int Ebcdic) {
    switch (Ebcdic) {
    case 870:
    case 1153: return 1250;
    case 1025:
    case 1154: return 1251;
    case 875:
    case 4971: return 1253;
    case 1026:
    case 1155: return 1254;
    default: return 1252;
    }
}

// Base-14 Courier has no Cyrillic or Greek glyphs; those languages embed the
// monospaced TrueType font delivered beside the tables in Res/.
bool NeedsEmbeddedFont(int Ansi) { return Ansi == 1251 || Ansi == 1253; }

std::string IconvEbcdicName(int Page) {
    return Page < 100 ? fmt::format("IBM{:03}", Page) : fmt::format("IBM{}", Page);
}

uint32_t CodePoint(const std::string& Utf32Be) {
    uint32_t Value = 0;
    for (unsigned char C : Utf32Be)
        Value = Value << 8 | C;
    return Value;
}

std::string MakeTable(int Ebcdic, int Ansi) {
    const std::string From = IconvEbcdicName(Ebcdic);
    const std::string To = fmt::format("CP{}", Ansi);
    const auto ToAnsi = KvConvertEachByte(From, To);
    const auto ToUnicode = KvConvertEachByte(From, "UTF-32BE");
    if (!ToAnsi || !ToUnicode)
        throw KvError(ErrGeneral, fmt::format("The system has no converter from {} to {}.", From, To));
    for (int Digit = 0; Digit < 10; ++Digit)
        if ((*ToAnsi)[0xF0 + Digit] != std::string(1, static_cast<char>('0' + Digit)))
            throw KvError(ErrGeneral, fmt::format("{} is not a single-byte EBCDIC code page.", From));

    std::string Out;
    auto Line = [&Out](std::string_view Text) {
        Out += Text;
        Out += "\r\n";
    };
    Line(fmt::format("# Host code page {} to Windows code page {}, made by korvel-codepage-gen", Ebcdic,
                     Ansi));
    Line(fmt::format("# from the system's {} and {} converters.", From, To));
    Line("# Row: EBCDIC code, ANSI code, Unicode character. A code without a row has no");
    Line("# character; codes below 40 are SCS controls.");
    if (Ansi != 1252)
        Line(fmt::format(":ENC{}", Ansi));
    if (NeedsEmbeddedFont(Ansi)) {
        Line(":NORMAL=DejaVuSansMono");
        Line(":BOLD=DejaVuSansMono-Bold");
        Line(":EMBED");
    }
    for (int Code = 0x40; Code < 256; ++Code) {
        const std::string& A = (*ToAnsi)[Code];
        if (A.size() != 1)
            continue;
        const unsigned char Char = static_cast<unsigned char>(A[0]);
        if (Char < 0x20 || Char == 0x7F)
            continue; // a control character is no printable character
        Line(fmt::format("{:02X} {:02X} U+{:04X}", Code, Char, CodePoint((*ToUnicode)[Code])));
    }
    return Out;
}

// The languages of a comma list as TTransTable::Languages gives it.
std::vector<int> LanguageList(const std::string& Text) {
    std::vector<int> Out;
    for (std::string_view Rest = Text; !Rest.empty();) {
        const size_t Comma = std::min(Rest.find(','), Rest.size());
        if (const auto Value = KvParseInt(Rest.substr(0, Comma)))
            Out.push_back(*Value);
        Rest.remove_prefix(std::min(Comma + 1, Rest.size()));
    }
    return Out;
}

bool LanguageLoaded(const TTransTable& Tables, int Language) {
    return !Tables.FileOfLanguage(Language).empty();
}

int Run(const std::vector<std::string>& Args) {
    int Ansi = 0;
    std::vector<std::string> Positional;
    for (size_t I = 0; I < Args.size(); ++I) {
        if (Args[I] == "--ansi" && I + 1 < Args.size()) {
            const auto Value = KvParseInt(Args[++I]);
            if (!Value || *Value <= 0)
                return UsageError();
            Ansi = *Value;
            continue;
        }
        Positional.push_back(Args[I]);
    }
    const auto Page = Positional.size() == 2 ? KvParseInt(Positional[0]) : std::nullopt;
    if (!Page || *Page <= 0)
        return UsageError();
    const std::string Table = MakeTable(*Page, Ansi > 0 ? Ansi : AnsiPageOf(*Page));
    const fs::path Output(Positional[1]);
    const std::string Name = Output.filename().string();
    if (!TTransTable::IsTableFileName(Name)) {
        KvWriteReadableFile(Output.string(), Table);
        return 0;
    }
    // A table written among the server's tables must load as its language,
    // and must not push another language out of the server's slots.
    const bool Default = Name == TTransTable::DefaultFileName();
    const int Named = Default ? 0 : TTransTable::LanguageOfName(Output.stem().string());
    if (!Default && Named != *Page)
        throw KvError(ErrGeneral,
                      fmt::format("The file name {} gives language {}, not {}: name it {}. Nothing "
                                  "was written.",
                                  Name, Named, *Page, TTransTable::NumberedFileName(*Page)));
    const std::string Folder = Output.has_parent_path() ? Output.parent_path().string() : ".";
    const TTransTable Before(Folder);
    const std::optional<std::string> Old = KvReadFile(Output.string());
    KvWriteReadableFile(Output.string(), Table);
    const TTransTable After(Folder);
    std::vector<std::string> Dropped;
    for (const int Language : LanguageList(Before.Languages()))
        if (!LanguageLoaded(After, Language))
            Dropped.push_back(fmt::format("language {} ({})", Language, Before.FileOfLanguage(Language)));
    if (!Default && !LanguageLoaded(After, *Page))
        Dropped.push_back(fmt::format("language {} ({}, the new table)", *Page, Name));
    if (Dropped.empty())
        return 0;
    if (Old)
        KvWriteReadableFile(Output.string(), *Old);
    else
        KvDeleteFileQuietly(Output.string());
    throw KvError(
        ErrGeneral,
        fmt::format("The server loads at most {} numbered tables, and {} would hold more: {} would not "
                    "load. Nothing was written; remove the table of a language no host sends first.",
                    TTransTable::SlotCount - 1, Folder, fmt::join(Dropped, ", ")));
}

} // namespace

int main(int Argc, char** Argv) {
    if (AnswerHelpOrVersion(Argc, Argv, Program))
        return 0;
    try {
        return Run(std::vector<std::string>(Argv + 1, Argv + Argc));
    } catch (const KvError& Error) {
        std::fprintf(stderr, "korvel-codepage-gen: %s\n", Error.what());
        return 1;
    }
}
