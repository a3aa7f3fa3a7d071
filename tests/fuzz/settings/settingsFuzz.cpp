// Settings description: any bytes as Korvel.ini give a description whose
// every field lists on one line, and comma lists read back as written.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/IniDesc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const TIniDesc Desc = TIniDesc::FromPinFile(TPinFile::FromText(Bytes, "Korvel.ini"));
    for (const std::string& Line : Desc.FieldLines())
        if (Line.find_first_of("\r\n") != std::string::npos)
            std::abort();

    // A list written as comma text parses to the same items; the one list
    // that cannot survive is a single empty item, which writes as nothing.
    const TStringList Items = ParseCommaList(Bytes);
    if (!(Items.size() == 1 && Items[0].empty()) && ParseCommaList(CommaListText(Items)) != Items)
        std::abort();
    return 0;
}
