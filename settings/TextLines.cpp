#include "settings/TextLines.h"

#include "settings/AnsiText.h"

bool KvLineReader::Next(std::string_view& Line) noexcept {
    std::string_view End;
    return Next(Line, End);
}

bool KvLineReader::Next(std::string_view& Line, std::string_view& LineEnd) noexcept {
    while (FMore) {
        const size_t End = FRest.find_first_of("\r\n");
        if (End == std::string_view::npos) {
            Line = FRest;
            LineEnd = {};
            FRest = {};
            FMore = false;
        } else {
            Line = FRest.substr(0, End);
            const size_t EndLength = FRest.compare(End, 2, "\r\n") == 0 ? 2 : 1;
            LineEnd = FRest.substr(End, EndLength);
            FRest.remove_prefix(End + EndLength);
            // After a final line end only Keep reads one more, empty line.
            FMore = FRule == KvEmptyLines::Keep || !FRest.empty();
        }
        if (FRule != KvEmptyLines::SkipBlank || !KvTrim(Line).empty())
            return true;
    }
    return false;
}

std::vector<std::string> KvSplitLines(std::string_view Text, KvEmptyLines Rule) {
    std::vector<std::string> Lines;
    KvLineReader Reader(Text, Rule);
    for (std::string_view Line; Reader.Next(Line);)
        Lines.emplace_back(Line);
    return Lines;
}

std::string KvJoinLines(const std::vector<std::string>& Lines, std::string_view End, KvEmptyLines Rule) {
    std::string Text;
    bool First = true;
    for (const std::string& Line : Lines) {
        if (Rule == KvEmptyLines::SkipBlank && KvTrim(Line).empty())
            continue;
        if (!First && Rule != KvEmptyLines::EndsLast)
            Text += End;
        Text += Line;
        if (Rule == KvEmptyLines::EndsLast)
            Text += End;
        First = false;
    }
    return Text;
}
