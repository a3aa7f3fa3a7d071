#pragma once
// A code rule of a markup: how the engine finds a code (the address code,
// the burst code or the bookmark code) in the spooled text of a page. The
// keys of one rule share a prefix in section FILTER: P + "PATTERN",
// "FROMROW", "TOROW", "FROMCOL", "TOCOL", "RELROW", "RELCOL" and "CODELEN".
//
// A rule is edited in one of two forms, and the page shows one of them:
// the advanced form searches an area for a pattern and takes the code at an
// offset from it; the simple form takes the code at a fixed row and column
// (FROMROW, FROMCOL and CODELEN, which both forms share; a row or column of
// 0 leaves the rule unused). Both forms are read at every load; only the
// shown one is written. A mode key of the page says which form the engine
// reads. The controls belong to the page that lays them out; this class
// only knows their keys, limits and defaults. GUI thread only.

#include <string>
#include <string_view>

#include "components/NumberControls.h"
#include "components/SettingControls.h"

class TPinFile;

// The limits of one rule's fields; the defaults are those a markup without
// the keys shows.
struct TCodeRuleLimits {
    int PatternLength;  // longest pattern
    int RowMax;         // rows of the search area and of the fixed place
    int RelRowMax;      // offset of the code below the pattern
    int LenMin;         // advanced code length: limits and default LenMin
    int LenMax;
};
// The address and burst rules (burst page) and the bookmark rule (bookmark page).
inline constexpr TCodeRuleLimits AddressRuleLimits{50, 256, 256, 0, 256};
inline constexpr TCodeRuleLimits BurstRuleLimits{40, 256, 256, 0, 256};
inline constexpr TCodeRuleLimits BookRuleLimits{50, 80, 80, 1, 60};

class TCodeRule {
public:
    // Prefix: "ADDR", "BURST" or "BOOK".
    TCodeRule(std::string_view Prefix, const TCodeRuleLimits& Limits);

    // The advanced form.
    TTextEdit* Pattern = nullptr;
    TIntEdit* FromRow = nullptr;
    TIntEdit* ToRow = nullptr;
    TIntEdit* FromCol = nullptr;
    TIntEdit* ToCol = nullptr;
    TIntEdit* RelRow = nullptr;
    TIntEdit* RelCol = nullptr;
    TIntEdit* CodeLen = nullptr;
    // The simple form: the fixed place.
    TIntEdit* FixRow = nullptr;
    TIntEdit* FixCol = nullptr;
    TIntEdit* FixLen = nullptr;

    // Every field of both forms with its limits, the pattern shown quoted.
    void Read(TPinFile& File);
    // The pattern and the fields of one form.
    void WriteAdvanced(TPinFile& File);
    void WriteSimple(TPinFile& File);
    bool AdvancedChanged();
    bool SimpleChanged();
    bool HasPattern() const;
    // The rule finds a code: a pattern is set or the fixed row is given.
    bool Defined() const;

private:
    std::string Key(std::string_view Name) const;
    std::string FPrefix;
    TCodeRuleLimits FLimits;
};
