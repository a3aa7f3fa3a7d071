// INI text form: any bytes parse into sections and entries, and the text
// written back parses to the same sections.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/KvError.h"
#include "settings/PinFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    TPinFile File = TPinFile::FromText(Bytes);
    for (const auto& Section : File.ReadSections()) {
        for (const auto& Key : File.ReadSection(Section)) {
            File.ReadFloat(Section, Key, 1.5f);
            File.ReadHexChars(Section, Key, "");
            try {
                File.ReadCrypt(Section, Key, "");
            } catch (const KvError&) {
                // A value that does not unscramble is refused, never empty.
            }
            UrlDecodeText(File.ReadString(Section, Key, ""));
        }
        TStringList Lines;
        File.ReadLines(Lines, Section, "L", true);
    }
    const TPinFile Again = TPinFile::FromText(File.Text());
    if (Again.Text() != File.Text())
        std::abort();
    return 0;
}
