#include "configurator/CodeRule.h"

#include "settings/IniKeys.h"
#include "settings/PinFile.h"

namespace {
constexpr int ColMax = 256;
} // namespace

TCodeRule::TCodeRule(std::string_view Prefix, const TCodeRuleLimits& Limits) : FPrefix(Prefix), FLimits(Limits) {}

std::string TCodeRule::Key(std::string_view Name) const { return FPrefix + std::string(Name); }

void TCodeRule::Read(TPinFile& File) {
    const std::string_view S = MkuFilter::Section;
    auto Number = [&](TIntEdit* Edit, int Min, int Max, std::string_view Name, int Default) {
        Edit->SetLimits(Min, Max);
        Edit->Read(&File, S, Key(Name), static_cast<float>(Default));
    };
    Pattern->setMaxLength(FLimits.PatternLength);
    Pattern->FSetQuoted(true);
    Pattern->Read(&File, S, Key("PATTERN"), "");
    Number(FromRow, 1, FLimits.RowMax, "FROMROW", 1);
    Number(FixRow, 0, FLimits.RowMax, "FROMROW", 0);
    Number(ToRow, 1, FLimits.RowMax, "TOROW", 1);
    Number(FromCol, 1, ColMax, "FROMCOL", 1);
    Number(FixCol, 0, ColMax, "FROMCOL", 0);
    Number(ToCol, 1, ColMax, "TOCOL", 1);
    Number(RelRow, 0, FLimits.RelRowMax, "RELROW", 0);
    Number(RelCol, -ColMax, ColMax, "RELCOL", 0);
    Number(CodeLen, FLimits.LenMin, FLimits.LenMax, "CODELEN", FLimits.LenMin);
    Number(FixLen, 0, FLimits.LenMax, "CODELEN", 0);
}

void TCodeRule::WriteAdvanced(TPinFile& File) {
    WriteAll(&File, {Pattern, FromRow, ToRow, FromCol, ToCol, RelRow, RelCol, CodeLen});
}

void TCodeRule::WriteSimple(TPinFile& File) { WriteAll(&File, {Pattern, FixRow, FixCol, FixLen}); }

bool TCodeRule::AdvancedChanged() {
    return AnyChanged({Pattern, FromRow, ToRow, FromCol, ToCol, RelRow, RelCol, CodeLen});
}

bool TCodeRule::SimpleChanged() { return AnyChanged({FixRow, FixCol, FixLen}); }

bool TCodeRule::HasPattern() const { return !Pattern->text().isEmpty(); }

bool TCodeRule::Defined() const { return HasPattern() || FixRow->text().toInt() > 0; }
