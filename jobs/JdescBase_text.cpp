// Text functions shared by the step descriptions.

#include "jobs/JdescBase.h"

#include "jobs/HostTags.h"

#include <algorithm>

#include "jobs/EngineContext.h"
#include "jobs/JobControl.h"
#include "jobs/JobDate.h"
#include "jobs/JobFiles_p.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/TextLines.h"

namespace {

// Replaces every character of Set, and every control character, by Rep when
// Rep is a printable ASCII character, else removes it; trims the result.
std::string CleanText(std::string_view Text, std::string_view Set, std::string_view Rep) {
    // Replace holds only for a one-character Rep from 32 to 127: Rep "_" replaces each dropped
    // character, while Rep "" or "ab" removes it.
    const bool Replace = Rep.size() == 1 && static_cast<unsigned char>(Rep[0]) >= 32 &&
                         static_cast<unsigned char>(Rep[0]) <= 127;
    // A name a sender wrote in UTF-8 is cleaned by its characters: a byte of
    // the set beyond ASCII is a Windows-1252 character, never a byte of one
    // of UTF-8, which it would break.
    const bool SetBeyondAscii =
        std::any_of(Set.begin(), Set.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
    // When the text is UTF-8, each byte of the set is mapped to a code point with KvAnsiChar, and
    // the text is compared character by character, so that no multi-byte sequence is split.
    if (SetBeyondAscii && KvHostTextIsUtf8(Text)) {
        std::u32string Forbidden;
        for (const char C : Set)
            Forbidden += KvAnsiChar(static_cast<unsigned char>(C));
        std::u32string Kept;
        // A decoded character below 32 is treated as a set member, so it is replaced or dropped.
        for (const char32_t C : KvHostTextToUtf32(Text)) {
            if (C >= 32 && Forbidden.find(C) == std::u32string::npos)
                Kept += C;
            else if (Replace)
                Kept += static_cast<char32_t>(Rep[0]);
        }
        return std::string(KvTrim(KvUtf32ToUtf8(Kept)));
    }
    // The byte path applies the same test to single bytes. For example, Text "a/b" with Set "/"
    // and Rep "-" gives "a-b", which is then trimmed.
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        if (static_cast<unsigned char>(C) >= 32 && Set.find(C) == std::string_view::npos)
            Out += C;
        else if (Replace)
            Out += Rep[0];
    }
    return std::string(KvTrim(Out));
}

} // namespace

std::string TJdescBase::LinesToCommaText(std::string_view Lines) {
    return KvJoinLines(KvSplitLines(Lines), ", ");
}

std::string TJdescBase::LinesToSemicolonText(std::string_view Lines) {
    return KvJoinLines(KvSplitLines(Lines), ";");
}

// Each ';' becomes CRLF, and so does each '$' when AlwDollSepr is set. For example, "a;b$c" with
// the setting on gives "a\r\nb\r\nc"; the extra 8 reserved bytes cover the longer result.
std::string TJdescBase::SplitAddressText(std::string_view Text) const {
    const bool Dollar = FContext.JdescUnit().Settings()->AlwDollSepr;
    std::string Out;
    Out.reserve(Text.size() + 8);
    for (const char C : Text) {
        if (C == ';' || (Dollar && C == '$'))
            Out += "\r\n";
        else
            Out += C;
    }
    return std::string(KvTrim(Out));
}

std::string TJdescBase::CleanAttrText(std::string_view Text) const {
    const auto Settings = FContext.JdescUnit().Settings();
    return CleanText(Text, Settings->NotInAttr, Settings->RepInAttr);
}

std::string TJdescBase::CleanNameText(std::string_view Text) const {
    const auto Settings = FContext.JdescUnit().Settings();
    return CleanText(Text, Settings->NotInName, Settings->RepInName);
}

// Only '@', '$' and '\\' have variant lists. For any other Ch, or for empty text, the text is
// returned unchanged.
std::string TJdescBase::NormalizeHostChar(std::string_view Text, char Ch) const {
    const auto Settings = FContext.JdescUnit().Settings();
    const std::string* Variants = nullptr;
    if (Ch == '@')
        Variants = &Settings->DomainChars;
    else if (Ch == '$')
        Variants = &Settings->AddressChars;
    else if (Ch == '\\')
        Variants = &Settings->DirSepChars;
    std::string Out(Text);
    if (!Variants || Out.empty())
        return Out;
    // The first variant found stands for the character throughout the text.
    for (const char Variant : *Variants) {
        // A 0 or 1 byte ends the variant list early.
        if (Variant == 0 || Variant == 1)
            break;
        if (Out.find(Variant) == std::string::npos)
            continue;
        // Only the first variant present is replaced, in all its places. For example, with
        // variants "#%" and text "a%b#c" for '@', '#' is found first and the result is "a%b@c";
        // the '%' stays.
        std::replace(Out.begin(), Out.end(), Variant, Ch);
        break;
    }
    return Out;
}

std::string TJdescBase::FormatJobDate(int Kind, const KvDateTime& Time) const {
    const auto Settings = FContext.JdescUnit().Settings();
    // Any Kind other than JobDateShort or JobDateLong uses the number picture.
    const std::string& Picture = Kind == JobDateShort  ? Settings->DtFormShort
                                 : Kind == JobDateLong ? Settings->DtFormLong
                                                       : Settings->DtFormNumber;
    return FormatDateTimePicture(Picture, Time);
}

int TJdescBase::FindTagPosition(std::string_view Text) {
    // Positions count from 1; the tag is the three characters before "=".
    const size_t Eq = Text.find('=');
    // If there is no '=' or fewer than three characters before it, 0 means no tag.
    if (Eq == std::string_view::npos || Eq < 3)
        return 0;
    const size_t P = Eq - 3; // 0-based
    // The three-character tag must begin with 'E', compared without regard to case.
    if (KvUpperChar(static_cast<unsigned char>(Text[P])) != 'E')
        return 0;
    // The tag must start the text or follow a blank. " EDT=1" gives 2, "EDM=X" gives 1, and
    // "xEDT=1" gives 0.
    if (P > 0 && Text[P - 1] != ' ')
        return 0;
    return static_cast<int>(P + 1);
}

bool TJdescBase::IsSecretTag(std::string_view Name, std::string_view Value) {
    return IsSecretHostTag(Name, Value);
}

std::string TJdescBase::MaskSecretTags(std::string_view Text) { return MaskHostTags(Text); }

std::string TJdescBase::MaskSecretLines(std::string_view Lines) { return MaskHostTagLines(Lines); }

int TJdescBase::GetTcpCodePage() const { return FContext.JdescUnit().Settings()->TcpCodePage; }
