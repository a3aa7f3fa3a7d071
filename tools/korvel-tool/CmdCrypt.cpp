// korvel-tool crypt scramble [FILE] | crypt unscramble HEX: the password
// to scramble comes from FILE or standard input, never from the command line.
// A value that does not unscramble with this installation's key (another
// key's, or damaged) fails: it is never shown as an empty password. The
// password is taken and shown in the terminal's character set and
// scrambled in Windows-1252, as the configuration program scrambles it.

#include <cstdio>

#include "settings/CryptBase.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

int RunCrypt(const KvToolArgs& Args) {
    const bool Scramble = !Args.empty() && Args[0] == "scramble" && Args.size() <= 2;
    const bool Unscramble = Args.size() == 2 && Args[0] == "unscramble";
    if (!Scramble && !Unscramble)
        throw KvUsageError{"expected 'scramble [FILE]' (the password on standard input or in FILE) or "
                           "'unscramble HEX'"};
    if (Scramble) {
        TCryptBase Crypt;
        Crypt.FSetPlain(KvToolAnsiArg(KvToolReadSecret(Args.size() == 2 ? Args[1] : std::string()),
                                      "The password", true));
        std::printf("%s\n", Crypt.Crypt().c_str());
        return 0;
    }
    const std::string Plain = KvToolTerminalText(TCryptBase::Unscramble(Args[1], "the argument"));
    std::fwrite(Plain.data(), 1, Plain.size(), stdout);
    std::printf("\n");
    return 0;
}

const KvToolCommand Crypt("crypt",
                          "crypt scramble [FILE] (password on standard input or in FILE) | "
                          "crypt unscramble HEX",
                          RunCrypt);

} // namespace
