// korvel-tool ini get|set: reads and writes one value of any INI-format file
// through TPinFile, in any of the system's value encodings. A value set in
// the settings file of a base folder whose service runs reaches the service
// as a change made in the configuration program does: it is told to read
// its settings again. A value a known key of the settings file (or of a
// markup, NAME.mku) cannot take is refused before anything is written.
//
// The files keep their texts in Windows-1252, as the configuration program
// writes them and the engine reads them; the terminal has its own character
// set. Names and values typed are taken in the terminal's set and written as
// the file keeps them, and a value read is printed in the terminal's set, so
// "Jürgen" set is the Jürgen a PDF's author reads and ini get prints; a
// character Windows-1252 lacks is refused, named, and nothing is written.
// A value is read in the form its file keeps it (TPinFile::ValueInUtf8):
// another INI file than a settings file or markup, saved in UTF-8, gives
// its UTF-8 text.
// The file written keeps its group and mode (and, run as root, its owner),
// as the service's file it was; a new one takes its folder's group. A
// settings file or markup that the service would not read as it was
// written (another account's file, now the writer's) is named with the
// reason, and the exit status is 1.

#include <cstdio>
#include <filesystem>

#include "jobs/JdescConv.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvError.h"
#include "platform/KvIgnore.h"
#include "platform/KvPath.h"
#include "service/MonitorClient.h"
#include "service/PipeProtocol.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/IniCheck.h"
#include "settings/IniHelp.h"
#include "settings/PinFile.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

constexpr int ReloadAnswerMs = 15000;

// Tells the service of the base folder whose settings file IniPath is to
// read its settings again, as the monitor does after the configuration
// program saved them. A file that is no base folder's settings file, or a
// base folder without a running service, is left at that: the service
// reads the file when it starts. A key the running service reads only at
// its start ([LPD] PORT) is named on standard error: the service goes on
// with the value it started with. False when the service refused the file
// (it said why, which is named on standard error): it goes on with the
// settings it had.
bool TellServiceOfNewSettings(const std::string& IniPath, const std::string& Section,
                              const std::string& Key) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    const fs::path Path = fs::absolute(IniPath, Ec).lexically_normal();
    if (Ec)
        return true;
    const KvBaseFolder Base(Path.parent_path().string());
    if (Path.string() != Base.SettingsFile() || !fs::exists(Base.ControlSocket(), Ec))
        return true;
    bool Taken = true;
    KvIgnoreFailure("no service (a socket left by one that ended) or not ours to tell", [&] {
        TMonitorClient Client(Base.Root(), TMonitorClient::MakeKey());
        Client.Attach();
        Client.SendCommand(PIPE_CMD_RELOAD_SETTINGS);
        // The answer comes once the service has read the file.
        while (const auto Message = Client.Receive(ReloadAnswerMs))
            if (const auto Reply = ParsePipeReply(*Message);
                Reply && Reply->Letter == PIPE_CMD_RELOAD_SETTINGS) {
                if (IsPipeFailedReply(Reply->Text)) {
                    const std::string Reason(PipeFailureReason(Reply->Text));
                    std::fprintf(
                        stderr,
                        "korvel-tool: the value was written, but the service refused the settings "
                        "file: %s It goes on with the settings it had; mend the file and set a value "
                        "again (or korvel-tool monitor %s I).\n",
                        Reason.empty() ? "its log says why." : Reason.c_str(), Base.Root().c_str());
                    Taken = false;
                } else if (const TKeyHelp* Help = FindKeyHelp(Section, Key);
                           Help && Help->Takes == TKeyTakes::Start)
                    std::fprintf(stderr,
                                 "korvel-tool: [%s] %s %s; the running service keeps the value it "
                                 "started with.\n",
                                 KvUpper(Section).c_str(), KvUpper(Key).c_str(),
                                 std::string(TakesText(TKeyTakes::Start)).c_str());
                break;
            }
        Client.SendCommand(PIPE_CMD_DETACH);
    });
    return Taken;
}

// Why the service would not read Path, as this command left it: the
// settings file of its base folder, or a markup of the base folder's
// Markup/; nothing for any other file.
std::string ServiceRefusal(const std::string& Path) {
    if (KvSameText(KvExtensionOf(Path), ExtMarkup))
        return KvToolMarkupFileRefusal(Path, "The markup " + KvStemOf(Path));
    if (TPinFile::IsEditedFile(Path))
        return KvToolServiceRefusal(Path,
                                    KvFolderOf(std::filesystem::absolute(Path).lexically_normal().string()),
                                    "The settings file");
    return {};
}

// Prints a text for the terminal.
void PrintShown(const std::string& Shown) {
    std::fwrite(Shown.data(), 1, Shown.size(), stdout);
    std::fputc('\n', stdout);
}

// Prints a value of File as the terminal shows it, in the form the file
// keeps it.
void PrintValue(const TPinFile& File, const std::string& Value) {
    PrintShown(KvToolTerminalTextOfUtf8(File.ValueInUtf8(Value)));
}

int RunGet(const KvToolOptions& O) {
    if (O.Positional.size() != 4)
        throw KvUsageError{"ini get FILE SECTION KEY"};
    const TPinFile File(O.Positional[1]);
    const std::string Section = KvToolAnsiArg(O.Positional[2], "The section");
    const std::string Key = KvToolAnsiArg(O.Positional[3], "The key");
    const std::string As = O.Get("as", "text");
    const std::string Default = KvToolAnsiArg(O.Get("default"), "The default");
    if (As == "text") {
        PrintValue(File, File.ReadString(Section, Key, Default));
    } else if (As == "int") {
        std::printf("%d\n", File.ReadInteger(Section, Key, KvParseInt(Default).value_or(0)));
    } else if (As == "bool") {
        std::printf("%d\n", File.ReadBool(Section, Key, KvParseInt(Default).value_or(0) != 0) ? 1 : 0);
    } else if (As == "float") {
        std::string D = Default;
        if (const size_t Comma = D.find(','); Comma != std::string::npos)
            D[Comma] = '.';
        const float Value = File.ReadFloat(Section, Key, static_cast<float>(KvParseDouble(D).value_or(0)));
        PrintShown(KvFloatText(Value));
    } else if (As == "char") {
        PrintShown(KvToolTerminalText(std::string(1, File.ReadChar(Section, Key, Default))));
    } else if (As == "hex") {
        PrintShown(KvToolTerminalText(File.ReadHexChars(Section, Key, Default)));
    } else if (As == "url") {
        PrintValue(File, File.ReadUrlEncoded(Section, Key, Default));
    } else if (As == "crypt") {
        KvToolUseKeyOf(O.Positional[1]);
        // A password is kept in Windows-1252, as ini set and korvel-opt keep it.
        PrintShown(KvToolTerminalText(File.ReadCrypt(Section, Key, Default)));
    } else if (As == "lines") {
        TStringList Lines;
        File.ReadLines(Lines, Section, Key, false);
        for (const auto& L : Lines)
            PrintValue(File, L);
    } else {
        throw KvUsageError{"unknown encoding '" + As + "'"};
    }
    return 0;
}

// Refuses a value of the file at Path: says why on standard error (Why in
// UTF-8) and that nothing was written; the exit status.
int Refuse(const std::string& Path, const std::string& Why) {
    std::fprintf(stderr, "korvel-tool: %s: %s Nothing was written.\n", Path.c_str(),
                 KvToolTerminalMessage(Why).c_str());
    return 1;
}

// The values typed as the file keeps them; a refusal names the section and key.
TStringList FileValues(const KvToolOptions& O, const std::string& Section, const std::string& Key) {
    TStringList Values;
    for (auto Value = O.Positional.begin() + 4; Value != O.Positional.end(); ++Value)
        Values.push_back(KvToolAnsiArg(
            *Value, KvUtf16ToUtf8(KvAnsiToUtf16("[" + KvUpper(Section) + "] " + KvUpper(Key)))));
    return Values;
}

int RunSet(const KvToolOptions& O) {
    const std::string As = O.Get("as", "text");
    if (O.Positional.size() < 4)
        throw KvUsageError{"ini set FILE SECTION KEY VALUE..."};
    const std::string& Path = O.Positional[1];
    const std::string Section = KvToolAnsiArg(O.Positional[2], "The section");
    const std::string Key = KvToolAnsiArg(O.Positional[3], "The key");
    TPinFile File(Path);
    // A file in UTF-8 with a character Windows-1252 lacks would be written
    // back with "?" in its place.
    if (File.UnkeptLine() > 0)
        return Refuse(Path, "It cannot be read as settings: " + File.TextFault() + ".");
    // A password is read from standard input or --value-file, never taken
    // from the command line.
    if (As == "crypt") {
        if (O.Positional.size() != 4)
            throw KvUsageError{"ini set FILE SECTION KEY --as crypt [--value-file FILE]: the value "
                               "comes from standard input or FILE"};
        KvToolUseKeyOf(Path);
        std::string Password;
        try {
            Password = KvToolAnsiArg(KvToolReadSecret(O.Get("value-file")), "The password", true);
        } catch (const KvError& Error) {
            return Refuse(Path, Error.Text() + ".");
        }
        File.WriteCrypt(Section, Key, Password);
    } else {
        if (O.Positional.size() < 5)
            throw KvUsageError{"ini set FILE SECTION KEY VALUE..."};
        TStringList Values;
        try {
            Values = FileValues(O, Section, Key);
        } catch (const KvError& Error) {
            return Refuse(Path, Error.Text() + ".");
        }
        if (As == "lines") {
            File.WriteLines(Values, Section, Key, false);
        } else if (Values.size() != 1) {
            throw KvUsageError{"one VALUE expected unless --as lines"};
        } else if (As == "text") {
            // A value the key's reader would not take is refused before the
            // file changes, so that no later start or job meets it.
            const bool Markup = KvSameText(KvExtensionOf(Path), ExtMarkup);
            if (const std::string Mistake = SettingsValueMistake(Section, Key, Values[0], Markup);
                !Mistake.empty())
                return Refuse(Path, KvUtf16ToUtf8(KvAnsiToUtf16(Mistake)));
            File.WriteString(Section, Key, Values[0]);
        } else {
            throw KvUsageError{"unknown encoding '" + As + "'"};
        }
    }
    // The file stays the service's: an administrator's edit keeps its group
    // and mode, and its owner where this runs as root.
    File.UpdateFile(KvWriteSync::File, KvFileOwner::Kept);
    // Written by another account than the one it was of, it may be a file
    // the service does not read.
    if (const std::string Refusal = ServiceRefusal(Path); !Refusal.empty()) {
        std::fprintf(stderr,
                     "korvel-tool: the value was written, but the service does not read the file: %s\n",
                     KvToolTerminalMessage(Refusal).c_str());
        return 1;
    }
    return TellServiceOfNewSettings(Path, Section, Key) ? 0 : 1;
}

int RunIni(const KvToolArgs& Args) {
    const KvToolOptions O = KvToolOptions::Parse(Args);
    if (O.Positional.empty())
        throw KvUsageError{"expected get or set"};
    if (O.Positional[0] == "get")
        return RunGet(O);
    if (O.Positional[0] == "set")
        return RunSet(O);
    throw KvUsageError{"expected get or set"};
}

const KvToolCommand Ini("ini",
                        "ini get FILE SECTION KEY [--as text|int|bool|float|char|hex|url|crypt|lines] "
                        "[--default VALUE] | ini set FILE SECTION KEY VALUE... [--as text|lines] | "
                        "ini set FILE SECTION KEY --as crypt [--value-file FILE] (value on standard input)",
                        RunIni);

} // namespace
