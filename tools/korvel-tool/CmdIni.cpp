// korvel-tool ini get|set: reads and writes one value of any INI-format file
// through TPinFile, in any of the system's value encodings.

#include <cstdio>

#include "settings/AnsiText.h"
#include "settings/PinFile.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

void PrintBytes(const std::string& Text) {
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fputc('\n', stdout);
}

int RunGet(const KvToolOptions& O) {
    if (O.Positional.size() != 4)
        throw KvUsageError{"ini get FILE SECTION KEY"};
    const TPinFile File(O.Positional[1]);
    const std::string& Section = O.Positional[2];
    const std::string& Key = O.Positional[3];
    const std::string As = O.Get("as", "text");
    const std::string Default = O.Get("default");
    if (As == "text") {
        PrintBytes(File.ReadString(Section, Key, Default));
    } else if (As == "int") {
        std::printf("%d\n", File.ReadInteger(Section, Key, KvParseInt(Default).value_or(0)));
    } else if (As == "bool") {
        std::printf("%d\n", File.ReadBool(Section, Key, KvParseInt(Default).value_or(0) != 0) ? 1 : 0);
    } else if (As == "float") {
        std::string D = Default;
        if (const size_t Comma = D.find(','); Comma != std::string::npos)
            D[Comma] = '.';
        const float Value = File.ReadFloat(Section, Key, static_cast<float>(KvParseDouble(D).value_or(0)));
        PrintBytes(KvFloatText(Value));
    } else if (As == "char") {
        PrintBytes(std::string(1, File.ReadChar(Section, Key, Default)));
    } else if (As == "hex") {
        PrintBytes(File.ReadHexChars(Section, Key, Default));
    } else if (As == "url") {
        PrintBytes(File.ReadUrlEncoded(Section, Key, Default));
    } else if (As == "crypt") {
        PrintBytes(File.ReadCrypt(Section, Key, Default));
    } else if (As == "lines") {
        TStringList Lines;
        File.ReadLines(Lines, Section, Key, false);
        for (const auto& L : Lines)
            PrintBytes(L);
    } else {
        throw KvUsageError{"unknown encoding '" + As + "'"};
    }
    return 0;
}

int RunSet(const KvToolOptions& O) {
    const std::string As = O.Get("as", "text");
    // A password is read from standard input or --value-file, never taken
    // from the command line.
    if (As == "crypt") {
        if (O.Positional.size() != 4)
            throw KvUsageError{"ini set FILE SECTION KEY --as crypt [--value-file FILE]: the value "
                               "comes from standard input or FILE"};
        TPinFile File(O.Positional[1]);
        File.WriteCrypt(O.Positional[2], O.Positional[3], KvToolReadSecret(O.Get("value-file")));
        File.UpdateFile();
        return 0;
    }
    if (O.Positional.size() < 5)
        throw KvUsageError{"ini set FILE SECTION KEY VALUE..."};
    TPinFile File(O.Positional[1]);
    const std::string& Section = O.Positional[2];
    const std::string& Key = O.Positional[3];
    const TStringList Values(O.Positional.begin() + 4, O.Positional.end());
    if (As == "lines") {
        File.WriteLines(Values, Section, Key, false);
    } else if (Values.size() != 1) {
        throw KvUsageError{"one VALUE expected unless --as lines"};
    } else if (As == "text") {
        File.WriteString(Section, Key, Values[0]);
    } else {
        throw KvUsageError{"unknown encoding '" + As + "'"};
    }
    File.UpdateFile();
    return 0;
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

}  // namespace
