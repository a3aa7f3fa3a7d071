#include "jobs/HostTags.h"

#include "jobs/JobControl.h"
#include "settings/AnsiText.h"
#include "settings/TextLines.h"

namespace {

// Blanks and control characters separate tags and may surround their "=".
bool IsGap(char C) { return static_cast<unsigned char>(C) <= ' '; }

constexpr size_t TagNameLength = 3;

// Where the next tag at or after From begins (its name) and where its "="
// stands; nothing when no tag follows. A tag's name may start right at From
// (after the "=" of a tag whose value is empty). The job's own reading looks
// at the next "=" only: one that is no tag's makes the rest a value. With
// AnyEq every later "=" is looked at too, so masking finds a password tag
// wherever it stands.
struct TTagAt {
    size_t Name = 0;
    size_t Eq = 0;
};
std::optional<TTagAt> FindTag(std::string_view Text, size_t From, bool AnyEq) {
    for (size_t Eq = Text.find('=', From); Eq != std::string_view::npos;
         Eq = AnyEq ? Text.find('=', Eq + 1) : std::string_view::npos) {
        size_t End = Eq;
        while (End > From && IsGap(Text[End - 1]))
            --End;
        if (End < From + TagNameLength)
            continue;
        const size_t Start = End - TagNameLength;
        if (KvUpperChar(static_cast<unsigned char>(Text[Start])) != 'E')
            continue;
        if (IsGap(Text[Start + 1]) || IsGap(Text[Start + 2]) || Text[Start + 1] == '=' ||
            Text[Start + 2] == '=')
            continue;
        if (Start > From && !IsGap(Text[Start - 1]))
            continue;
        if (Start == From && From > 0 && Text[From - 1] != '=' && !IsGap(Text[From - 1]))
            continue;
        return TTagAt{Start, Eq};
    }
    return std::nullopt;
}

} // namespace

namespace {

std::vector<THostTag> ScanTags(std::string_view Text, bool AnyEq) {
    std::vector<THostTag> Tags;
    std::optional<TTagAt> At = FindTag(Text, 0, AnyEq);
    while (At) {
        const size_t Begin = At->Eq + 1;
        const std::optional<TTagAt> Next = FindTag(Text, Begin, AnyEq);
        const size_t End = Next ? Next->Name : Text.size();
        THostTag Tag;
        Tag.Name = Text.substr(At->Name, TagNameLength);
        Tag.Value = KvTrim(Text.substr(Begin, End - Begin));
        Tag.ValueBegin = Begin;
        Tag.ValueEnd = End;
        Tags.push_back(Tag);
        At = Next;
    }
    return Tags;
}

} // namespace

std::vector<THostTag> ReadHostTags(std::string_view Text) { return ScanTags(Text, false); }

std::optional<THostTag> ReadHostTagLine(std::string_view Line) {
    const size_t Eq = Line.find('=');
    if (Eq == std::string_view::npos)
        return std::nullopt;
    THostTag Tag;
    Tag.Name = KvTrim(Line.substr(0, Eq));
    if (Tag.Name.empty())
        return std::nullopt;
    Tag.Value = KvTrim(Line.substr(Eq + 1));
    Tag.ValueBegin = Eq + 1;
    Tag.ValueEnd = Line.size();
    return Tag;
}

std::vector<THostTag> ReadHostTagLineTags(std::string_view Line) {
    const std::optional<THostTag> Own = ReadHostTagLine(Line);
    if (!Own)
        return {};
    std::vector<THostTag> Tags{*Own};
    if (KvUpperChar(static_cast<unsigned char>(Own->Name.front())) != 'E')
        return Tags;
    const std::string_view Rest = Line.substr(Own->ValueBegin);
    for (THostTag Tag : ScanTags(Rest, false)) {
        Tag.ValueBegin += Own->ValueBegin;
        Tag.ValueEnd += Own->ValueBegin;
        Tags.push_back(Tag);
    }
    // The line's own value ends where the first of them begins.
    if (Tags.size() > 1) {
        const size_t NextName = static_cast<size_t>(Tags[1].Name.data() - Line.data());
        Tags[0].ValueEnd = NextName;
        Tags[0].Value = KvTrim(Line.substr(Tags[0].ValueBegin, NextName - Tags[0].ValueBegin));
    }
    return Tags;
}

bool IsSecretHostTag(std::string_view Name, std::string_view Value) {
    if (KvSameText(Name, KeyEem) || KvSameText(Name, KeyEeu))
        return true;
    // A one-character ECZ is a switch, not a password.
    return (KvSameText(Name, KeyEcz) || KvSameText(Name, KeyEdz)) && Value.size() > 1;
}

std::string MaskHostTags(std::string_view Text) {
    std::string Out;
    size_t Copied = 0;
    for (const THostTag& Tag : ScanTags(Text, true)) {
        // An empty value hides nothing, and a mask there would join the next tag.
        if (!IsSecretHostTag(Tag.Name, Tag.Value) || Tag.Value.empty())
            continue;
        Out.append(Text.substr(Copied, Tag.ValueBegin - Copied));
        Out.append(MaskedSecret);
        // The separator before the next tag (or the line end) stays, so the
        // text keeps its tags.
        size_t Kept = Tag.ValueEnd;
        while (Kept > Tag.ValueBegin && IsGap(Text[Kept - 1]))
            --Kept;
        Out.append(Text.substr(Kept, Tag.ValueEnd - Kept));
        Copied = Tag.ValueEnd;
    }
    Out.append(Text.substr(Copied));
    return Out;
}

std::string MaskHostTagLines(std::string_view Lines) {
    std::string Out;
    Out.reserve(Lines.size());
    // The lines as the job reads them: a line ends at CR LF, LF or a CR on
    // its own, so no line the job takes for a password line is left whole
    // here.
    KvLineReader Reader(Lines);
    std::string_view Line, End;
    while (Reader.Next(Line, End)) {
        const std::optional<THostTag> Tag = ReadHostTagLine(Line);
        if (Tag && IsSecretHostTag(Tag->Name, Tag->Value)) {
            Out += Line.substr(0, Tag->ValueBegin);
            Out += MaskedSecret;
        } else {
            // A password tag inside another line's value, or behind other
            // text, is masked there.
            Out += MaskHostTags(Line);
        }
        Out += End;
    }
    return Out;
}
