#include "tools/korvel-tool/StreamCommand.h"

#include <fmt/format.h>

#include "settings/AnsiText.h"

namespace {

template <typename T>
T Parsed(const std::optional<T>& Value, const std::string& Text, const std::string& What) {
    if (!Value)
        throw KvUsageError{fmt::format("{} must be a number: '{}'", What, Text)};
    return *Value;
}

} // namespace

std::vector<std::string> KvStreamSplitComma(const std::string& Text) {
    std::vector<std::string> Parts;
    for (size_t Pos = 0;;) {
        const size_t End = Text.find(',', Pos);
        Parts.push_back(Text.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos));
        if (End == std::string::npos)
            return Parts;
        Pos = End + 1;
    }
}

int KvStreamInt(const std::string& Text, const std::string& What) {
    return Parsed(KvParseInt(std::string(KvTrim(Text))), Text, What);
}

double KvStreamNumber(const std::string& Text, const std::string& What) {
    return Parsed(KvParseDouble(std::string(KvTrim(Text))), Text, What);
}

int KvStreamIntOption(const KvToolOptions& Options, const std::string& Name, int Default) {
    return Options.Has(Name) ? KvStreamInt(Options.Get(Name), "--" + Name) : Default;
}

double KvStreamNumberOption(const KvToolOptions& Options, const std::string& Name, double Default) {
    return Options.Has(Name) ? KvStreamNumber(Options.Get(Name), "--" + Name) : Default;
}
