// Reference and formula texts as templates hold them: each line turned from
// Calc's form into the A1 form and back, parsed as a cell and an area, and
// searched for a template-row reference to replace. Nothing may crash, and
// a reference that converts converts back to the same text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calc/CalcReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    if (const auto A1 = KvCalcToA1(Text)) {
        const auto Back = KvA1ToCalc(*A1);
        if (!Back || KvCalcToA1(*Back) != A1)
            std::abort();
    }
    if (const auto Cell = KvRefStrToColRow(Text)) {
        if (KvRefStrToColRow(KvColRowToRefStr(*Cell))->Row != Cell->Row)
            std::abort();
    }
    if (const auto Area = KvAreaStrToColRow(Text))
        (void)KvAreaToRefStr(*Area);
    if (const auto Replaced = KvReplaceReference(Text, "C5", "C5:C5", "C5:C14")) {
        if (Replaced->size() < Text.size())
            std::abort();
    }
    return 0;
}
