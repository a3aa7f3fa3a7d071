#include "signing/SignPdf_p.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "settings/AnsiUnicode.h"

std::string SignPdfLiteral(std::string_view Bytes) {
    std::string Out = "(";
    for (const char C : Bytes) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '(' || C == ')' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20 || U == 0x7F) {
            Out += fmt::format("\\{:03o}", U);
        } else {
            Out += C;
        }
    }
    return Out + ")";
}

std::string SignPdfHex(std::string_view Bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Out = "<";
    Out.reserve(2 * Bytes.size() + 2);
    for (const char C : Bytes) {
        Out += Digits[static_cast<unsigned char>(C) >> 4];
        Out += Digits[static_cast<unsigned char>(C) & 15];
    }
    return Out + ">";
}

std::string SignPdfText(std::string_view Text) {
    if (std::all_of(Text.begin(), Text.end(), [](char C) { return C >= 0x20 && C < 0x7F; }))
        return SignPdfLiteral(Text);
    std::string Utf16 = "\xFE\xFF";
    for (const char16_t C : KvAnsiToUtf16(Text)) {
        Utf16 += static_cast<char>(C >> 8);
        Utf16 += static_cast<char>(C & 0xFF);
    }
    return SignPdfHex(Utf16);
}

std::string SignPdfNumber(double Value) {
    if (!std::isfinite(Value) || std::fabs(Value) < 0.0005)
        Value = 0;
    std::string Out = fmt::format("{:.3f}", std::clamp(Value, -1e7, 1e7));
    while (Out.back() == '0')
        Out.pop_back();
    if (Out.back() == '.')
        Out.pop_back();
    return Out == "-0" ? "0" : Out;
}
