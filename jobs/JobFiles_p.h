#pragma once
// Small text helpers of the job-description modules (paths: platform/KvPath.h).

#include <string>
#include <string_view>

#include "settings/PinFile.h"

namespace JobFiles {

inline bool StartsExact(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

// The lines of a CR LF text (no empty line after the final line end).
inline TStringList TextLines(std::string_view Text) {
    TStringList Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string_view::npos) {
            Lines.emplace_back(Text.substr(Start));
            break;
        }
        Lines.emplace_back(Text.substr(Start, End - Start));
        Start = End + ((Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ? 2 : 1);
    }
    return Lines;
}

}  // namespace JobFiles
