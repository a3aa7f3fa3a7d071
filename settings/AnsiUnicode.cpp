#include "settings/AnsiUnicode.h"

#include <algorithm>
#include <array>

namespace {

std::optional<char> AnsiByte(char32_t C) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF))
        return static_cast<char>(C);
    for (unsigned Byte = 0x80; Byte < 0xA0; ++Byte)
        if (KvAnsiChar(static_cast<unsigned char>(Byte)) == C)
            return static_cast<char>(Byte);
    return std::nullopt;
}

void PutUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// The character at Text[I], a surrogate pair read as one (I then stands on
// its second half); a surrogate without its pair is returned as it is.
char32_t NextCodePoint(std::u16string_view Text, size_t& I) {
    const char32_t C = Text[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
        ++I;
        return 0x10000 + ((C - 0xD800) << 10) + (Text[I] - 0xDC00);
    }
    return C;
}

} // namespace

std::u16string KvAnsiToUtf16(std::string_view Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    for (const char C : Text)
        Out += KvAnsiChar(static_cast<unsigned char>(C));
    return Out;
}

std::optional<std::string> KvUtf16ToAnsi(std::u16string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (const char16_t C : Text) {
        const auto Byte = AnsiByte(C);
        if (!Byte)
            return std::nullopt;
        Out += *Byte;
    }
    return Out;
}

std::string KvUtf16ToAnsi(std::u16string_view Text, char Missing) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        const char16_t C = Text[I];
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000)
            ++I;
        Out += AnsiByte(C).value_or(Missing);
    }
    return Out;
}

std::u32string KvCharsAnsiLacks(std::u16string_view Text) {
    std::u32string Lacked;
    for (size_t I = 0; I < Text.size(); ++I) {
        const char32_t C = NextCodePoint(Text, I);
        if (!AnsiByte(C) && Lacked.find(C) == std::u32string::npos)
            Lacked += C;
    }
    return Lacked;
}

std::string KvNameChars(std::u32string_view Chars) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // A pasted page of another script would name hundreds: a box that big
    // hides its own button. The first few show what the text is.
    constexpr size_t Named = 10;
    const size_t Shown = Chars.size() > Named ? Named : Chars.size();
    std::string Out;
    for (size_t I = 0; I < Shown; ++I) {
        if (I > 0)
            Out += I + 1 == Chars.size() ? " and " : ", ";
        const char32_t C = Chars[I];
        Out += '"';
        // A lone surrogate is shown as the replacement character.
        PutUtf8(Out, C >= 0xD800 && C < 0xE000 ? char32_t(0xFFFD) : C);
        std::string Number;
        for (char32_t N = C; N > 0 || Number.size() < 4; N >>= 4)
            Number.insert(Number.begin(), Digits[N & 15]);
        Out += "\" (U+" + Number + ")";
    }
    if (Shown < Chars.size())
        Out += " and " + std::to_string(Chars.size() - Shown) + " more";
    return Out;
}

std::string KvAnsiRefusal(std::u16string_view Text, std::string_view Where) {
    return KvLackedRefusal(KvCharsAnsiLacks(Text), Where);
}

std::string KvLackedRefusal(std::u32string_view Lacked, std::string_view Where) {
    if (Lacked.empty())
        return {};
    std::string Out = KvNameChars(Lacked);
    Out += " cannot be kept in ";
    Out += Where;
    Out += Lacked.size() == 1 ? ": Windows-1252 lacks it" : ": Windows-1252 lacks them";
    return Out;
}

std::string KvUtf16ToUtf8(std::u16string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        const char32_t C = NextCodePoint(Text, I);
        // A surrogate without its pair stands for no character.
        PutUtf8(Out, C >= 0xD800 && C < 0xE000 ? 0xFFFD : C);
    }
    return Out;
}

std::string KvUtf32ToUtf8(std::u32string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (const char32_t C : Text)
        PutUtf8(Out, (C >= 0xD800 && C < 0xE000) || C > 0x10FFFF ? 0xFFFD : C);
    return Out;
}

KvUtf8Lead KvUtf8LeadOf(unsigned char Byte) noexcept {
    if (Byte < 0x80)
        return {1};
    if (Byte >= 0xC2 && Byte <= 0xDF)
        return {2};
    if (Byte >= 0xE0 && Byte <= 0xEF)
        return {3, static_cast<unsigned char>(Byte == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(Byte == 0xED ? 0x9F : 0xBF)};
    if (Byte >= 0xF0 && Byte <= 0xF4)
        return {4, static_cast<unsigned char>(Byte == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(Byte == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

namespace {

// A character of UTF-8 and the bytes it takes.
struct TUtf8Char {
    char32_t Code;
    size_t Length;
};

// The character whose sequence begins at Text[At]; nullopt where no valid
// one does (KvUtf8LeadOf's rules).
std::optional<TUtf8Char> Utf8CharAt(std::string_view Text, size_t At) {
    const auto Lead = static_cast<unsigned char>(Text[At]);
    const KvUtf8Lead Sequence = KvUtf8LeadOf(Lead);
    const size_t Length = Sequence.Length;
    if (Length == 0 || At + Length > Text.size())
        return std::nullopt;
    char32_t C = Length == 1 ? Lead : Lead & (0x7F >> Length);
    for (size_t K = 1; K < Length; ++K) {
        const auto Next = static_cast<unsigned char>(Text[At + K]);
        if (!Sequence.Continues(K, Next))
            return std::nullopt;
        C = (C << 6) | (Next & 0x3F);
    }
    return TUtf8Char{C, Length};
}

} // namespace

std::optional<std::u16string> KvUtf8ToUtf16(std::string_view Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        const std::optional<TUtf8Char> Char = Utf8CharAt(Text, I);
        if (!Char)
            return std::nullopt;
        const char32_t C = Char->Code;
        if (C >= 0x10000) {
            Out += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C);
        }
        I += Char->Length;
    }
    return Out;
}

std::string KvUtf8ToAnsi(std::string_view Text, char Missing) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        const std::optional<TUtf8Char> Char = Utf8CharAt(Text, I);
        if (!Char) {
            Out += Missing;
            ++I;
            continue;
        }
        const auto Byte = AnsiByte(Char->Code);
        Out += Byte ? *Byte : Missing;
        I += Char->Length;
    }
    return Out;
}

namespace {

// The text's characters where it is valid UTF-8.
std::optional<std::u32string> Utf8Codes(std::string_view Text) {
    std::u32string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        const std::optional<TUtf8Char> Char = Utf8CharAt(Text, I);
        if (!Char)
            return std::nullopt;
        Out += Char->Code;
        I += Char->Length;
    }
    return Out;
}

} // namespace

bool KvIsAscii(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::u32string KvHostTextToUtf32(std::string_view Text) {
    if (auto Codes = Utf8Codes(Text))
        return std::move(*Codes);
    std::u32string Out;
    Out.reserve(Text.size());
    for (const char C : Text)
        Out += KvAnsiChar(static_cast<unsigned char>(C));
    return Out;
}

std::u16string KvHostTextToUtf16(std::string_view Text) {
    if (auto Unicode = KvUtf8ToUtf16(Text))
        return std::move(*Unicode);
    return KvAnsiToUtf16(Text);
}

std::string KvHostTextToUtf8(std::string_view Text) {
    if (Utf8Codes(Text))
        return std::string(Text);
    return KvUtf16ToUtf8(KvAnsiToUtf16(Text));
}

bool KvHostTextIsUtf8(std::string_view Text) { return !KvIsAscii(Text) && Utf8Codes(Text).has_value(); }

std::string KvHostTextOfUtf8(std::string_view Utf8) {
    if (KvIsAscii(Utf8))
        return std::string(Utf8);
    std::string Ansi;
    Ansi.reserve(Utf8.size());
    for (size_t I = 0; I < Utf8.size();) {
        const std::optional<TUtf8Char> Char = Utf8CharAt(Utf8, I);
        const auto Byte = Char ? AnsiByte(Char->Code) : std::nullopt;
        if (!Byte)
            return std::string(Utf8);
        Ansi += *Byte;
        I += Char->Length;
    }
    return KvHostTextIsUtf8(Ansi) ? std::string(Utf8) : Ansi;
}

size_t KvHostTextCutLength(std::string_view Text, size_t Max) {
    if (Text.size() <= Max)
        return Text.size();
    if (!Utf8Codes(Text))
        return Max;
    // Back to the first byte of the character Max falls in.
    size_t Cut = Max;
    while (Cut > 0 && (static_cast<unsigned char>(Text[Cut]) & 0xC0) == 0x80)
        --Cut;
    return Cut;
}

namespace {

// The byte of Text at which its character numbered Character (from 0)
// begins, Utf8 saying how the rule reads Text; the size of Text where it
// has no more characters.
size_t ByteOfCharacter(std::string_view Text, bool Utf8, size_t Character) {
    if (!Utf8)
        return std::min(Character, Text.size());
    size_t At = 0;
    for (size_t Seen = 0; At < Text.size() && Seen < Character; ++Seen)
        At += Utf8CharAt(Text, At)->Length;
    return At;
}

} // namespace

std::string KvHostTextPart(std::string_view Text, size_t From, size_t Count) {
    const bool Utf8 = KvHostTextIsUtf8(Text);
    const size_t Begin = ByteOfCharacter(Text, Utf8, From);
    const std::string_view Rest = Text.substr(Begin);
    return std::string(Rest.substr(0, ByteOfCharacter(Rest, Utf8, Count)));
}

size_t KvHostTextLength(std::string_view Text) {
    if (auto Codes = Utf8Codes(Text))
        return Codes->size();
    return Text.size();
}

std::string KvTextFromSender(std::string_view Bytes) { return KvHostTextOfUtf8(Bytes); }

std::string KvJoinHostTexts(std::span<const std::string> Pieces) {
    bool AnyUtf8 = false;
    size_t Size = 0;
    for (const std::string& Piece : Pieces) {
        AnyUtf8 = AnyUtf8 || KvHostTextIsUtf8(Piece);
        Size += Piece.size();
    }
    std::string Out;
    Out.reserve(Size);
    for (const std::string& Piece : Pieces)
        Out += AnyUtf8 ? KvHostTextToUtf8(Piece) : Piece;
    return Out;
}

KvEditedText KvReadEditedText(std::string_view Bytes) {
    KvEditedText Read;
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    std::string_view Body = Bytes;
    bool Marked = false;
    while (Body.substr(0, Bom.size()) == Bom) {
        Body.remove_prefix(Bom.size());
        Marked = true;
    }
    if ((!Marked && KvIsAscii(Body)) || !Utf8Codes(Body)) {
        Read.Text = Bytes;
        return Read;
    }
    Read.Utf8 = true;
    Read.Text.reserve(Body.size());
    std::u32string Lacked;
    size_t Line = 1;
    for (size_t I = 0; I < Body.size();) {
        const TUtf8Char Char = *Utf8CharAt(Body, I);
        I += Char.Length;
        if (const auto Byte = AnsiByte(Char.Code)) {
            Read.Text += *Byte;
        } else {
            Read.Text += '?';
            if (Read.UnkeptLine == 0)
                Read.UnkeptLine = Line;
            if (Line == Read.UnkeptLine && Lacked.find(Char.Code) == std::u32string::npos)
                Lacked += Char.Code;
        }
        // CR LF, CR and LF each end a line.
        if (Char.Code == '\n' || (Char.Code == '\r' && (I >= Body.size() || Body[I] != '\n')))
            ++Line;
    }
    Read.UnkeptChars = KvNameChars(Lacked);
    Read.UnkeptCount = Lacked.size();
    return Read;
}

std::string KvEditedTextBytes(std::string_view Text, bool Utf8) {
    // Windows-1252 text whose bytes would read as UTF-8 (they begin with a
    // byte-order mark's, or happen to form UTF-8) is saved in UTF-8, which
    // reads back as the same text.
    if (Utf8 || KvReadEditedText(Text).Utf8)
        return KvUtf16ToUtf8(KvAnsiToUtf16(Text));
    return std::string(Text);
}

std::string KvEditedTextFault(const KvEditedText& Read) {
    if (Read.UnkeptLine == 0)
        return {};
    return "it is saved in UTF-8, and line " + std::to_string(Read.UnkeptLine) + " holds " +
           Read.UnkeptChars + ", which Windows-1252 lacks";
}
