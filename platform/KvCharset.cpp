#include "platform/KvCharset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <memory>

namespace {

// Characters of bytes 0x80 to 0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> AnsiHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

struct IconvCloser {
    void operator()(void* Cd) const { ::iconv_close(static_cast<iconv_t>(Cd)); }
};

// Text converted from the set From to the set To as a whole; nullopt where
// a character does not convert or iconv knows no such pair.
std::optional<std::string> Convert(std::string_view Text, std::string_view From, std::string_view To) {
    const iconv_t Raw = ::iconv_open(std::string(To).c_str(), std::string(From).c_str());
    if (Raw == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, IconvCloser> Cd(Raw);
    std::string Out(Text.size() * 4 + 16, '\0');
    // iconv reads through a char*, but never writes the input.
    char* In = const_cast<char*>(Text.data());
    size_t InLeft = Text.size();
    size_t Done = 0;
    bool Flushed = false;
    while (!Flushed) {
        char* OutPtr = Out.data() + Done;
        size_t OutLeft = Out.size() - Done;
        // Once the input is taken, a last call ends a stateful set's shift state.
        const bool Flush = InLeft == 0;
        const size_t Result = Flush ? ::iconv(Raw, nullptr, nullptr, &OutPtr, &OutLeft)
                                    : ::iconv(Raw, &In, &InLeft, &OutPtr, &OutLeft);
        Done = static_cast<size_t>(OutPtr - Out.data());
        if (Result == static_cast<size_t>(-1)) {
            if (errno != E2BIG)
                return std::nullopt;
            Out.resize(Out.size() * 2);
            continue;
        }
        // iconv counts the characters it put another in the place of: none may be.
        if (Result != 0)
            return std::nullopt;
        Flushed = Flush;
    }
    Out.resize(Done);
    return Out;
}

} // namespace

std::string KvTerminalCodeset() {
    const locale_t Locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (Locale == static_cast<locale_t>(nullptr))
        return "UTF-8";
    std::string Codeset = ::nl_langinfo_l(CODESET, Locale);
    ::freelocale(Locale);
    // glibc names the C locale's set so.
    if (Codeset.empty() || Codeset == "ANSI_X3.4-1968" || Codeset == "ASCII" || Codeset == "US-ASCII")
        return "UTF-8";
    return Codeset;
}

bool KvIsUtf8Codeset(std::string_view Codeset) {
    std::string Bare;
    for (const char C : Codeset)
        if (C != '-' && C != '_')
            Bare += static_cast<char>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
    return Bare == "UTF8";
}

std::optional<std::string> KvTextToUtf8(std::string_view Text, std::string_view From) {
    return Convert(Text, From, "UTF-8");
}

std::optional<std::string> KvUtf8ToText(std::string_view Utf8, std::string_view To) {
    return Convert(Utf8, "UTF-8", To);
}

std::optional<std::array<std::string, 256>> KvConvertEachByte(std::string_view From, std::string_view To) {
    const iconv_t Raw = ::iconv_open(std::string(To).c_str(), std::string(From).c_str());
    if (Raw == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<void, IconvCloser> Cd(Raw);

    std::array<std::string, 256> Result;
    for (int Code = 0; Code < 256; ++Code) {
        // Each byte starts from the initial shift state, so a stateful set
        // cannot carry one byte's meaning into the next.
        ::iconv(Raw, nullptr, nullptr, nullptr, nullptr);
        char In = static_cast<char>(Code);
        char Out[16];
        char* InPtr = &In;
        size_t InLeft = 1;
        char* OutPtr = Out;
        size_t OutLeft = sizeof Out;
        if (::iconv(Raw, &InPtr, &InLeft, &OutPtr, &OutLeft) == static_cast<size_t>(-1) || InLeft != 0)
            continue;
        if (::iconv(Raw, nullptr, nullptr, &OutPtr, &OutLeft) == static_cast<size_t>(-1))
            continue;
        Result[Code].assign(Out, OutPtr);
    }
    return Result;
}

char16_t KvAnsiChar(unsigned char Byte) noexcept {
    return Byte >= 0x80 && Byte < 0xA0 ? AnsiHigh[Byte - 0x80] : static_cast<char16_t>(Byte);
}
