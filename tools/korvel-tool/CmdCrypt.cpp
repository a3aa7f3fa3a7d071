// korvel-tool crypt scramble TEXT | crypt unscramble HEX

#include <cstdio>

#include "settings/CryptBase.h"
#include "tools/korvel-tool/ToolCommand.h"

namespace {

int RunCrypt(const KvToolArgs& Args) {
    if (Args.size() != 2 || (Args[0] != "scramble" && Args[0] != "unscramble"))
        throw KvUsageError{"expected 'scramble TEXT' or 'unscramble HEX'"};
    TCryptBase Crypt;
    if (Args[0] == "scramble") {
        Crypt.FSetPlain(Args[1]);
        std::printf("%s\n", Crypt.Crypt().c_str());
    } else {
        Crypt.FSetCrypt(Args[1]);
        std::fwrite(Crypt.Plain().data(), 1, Crypt.Plain().size(), stdout);
        std::printf("\n");
    }
    return 0;
}

const KvToolCommand Crypt("crypt", "crypt scramble TEXT | crypt unscramble HEX", RunCrypt);

}  // namespace
