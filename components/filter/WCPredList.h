#pragma once
// The pages of a job filter and their lines, as the filter editor holds them
// (TWCPrguList) and as the compiled filter tests them (TWCPrsqList).
//
// A page belongs to one field of the job list and one OR level and holds up
// to 25 lines, each an operator with its values. Within a page the lines are
// ORed, except lines marked NOT, which must all fail; the compiled filter
// puts the NOT lines first and stops at the first line that decides. Values
// that are not numbers on a number page count as 0; a "like" line matches
// the whole value against each of its patterns ("%" any run, "_" one
// character, a backslash making either literal), in upper case. Texts are
// compared as the job list shows them: a row's value by the rule for a
// host's text (settings/AnsiUnicode.h), so a name the host wrote in
// Windows-1252 and one it wrote in UTF-8 are the same name; the line's
// values are UTF-8 as typed (TWCStore); both in upper case
// (settings/UnicodeCase.h), character by character, in any script. One
// object per thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/filter/WCStore.h"

class TWCPredicate {
public:
    explicit TWCPredicate(int Type) : FType(Type) {}

    bool Not = false;
    int Operator = OprNone;
    std::string A, B;
    // The pattern lines of a "like" line.
    TStringList L;

    int Type() const { return FType; }
    void FSetType(int Value) { FType = Value; }
    double NumA() const { return FNumA; }
    double NumB() const { return FNumB; }

    // Reads N, O, A, B and L from Section; orders a range's bounds and
    // prepares the patterns of a "like" line.
    void Load(const TWCStore& Store, std::string_view Section);
    // Writes the line to Section; on a number page A and B as numbers.
    void Save(TWCStore& Store, std::string_view Section);

    // -1, 0 or 1: the value (a row's bytes) against A (and B), as the
    // operator reads it; after Load.
    int TestText(std::string_view Value) const;
    // The same for a value already shown and in upper case.
    int TestFolded(std::u32string_view Upper) const;
    int TestNumber(double X) const;
    // Whether the comparison result C passes the operator, NOT applied.
    bool Verdict(int C) const;

private:
    int FType;
    double FNumA = 0;
    double FNumB = 0;
    // A, B and the patterns as compared: characters in upper case.
    std::u32string FFoldedA, FFoldedB;
    std::vector<std::u32string> FPatterns;
};

class TWCPredList {
public:
    TWCPredList(std::string Field, int Level, int Type = FilterTypeText);
    virtual ~TWCPredList() = default;

    bool Active = false;
    std::string Field;
    int Level = 0;
    int Type = FilterTypeText;
    std::vector<std::unique_ptr<TWCPredicate>> Lines;

    // The section the page is read from and written to: PageSection(Field,
    // Level) unless the page was found under a name of its own.
    const std::string& Section() const { return FSection; }
    void FSetSection(std::string Value) { FSection = std::move(Value); }

    // Reads ACT, TYP and the lines that have an operator (or, unless
    // ActiveOnly, a value A); without any line the page is not active.
    void Load(const TWCStore& Store, bool ActiveOnly);
    void Clear() { Lines.clear(); }

private:
    std::string FSection;
};

// A page as the filter editor holds it.
class TWCPrguList : public TWCPredList {
public:
    using TWCPredList::TWCPredList;

    std::string Description;
    std::string Spares;
    // The page's SQL-like text and its number of lines with an operator,
    // as SqlText last made them.
    std::string Sql;
    int OprCount = 0;

    void Load(const TWCStore& Store) { TWCPredList::Load(Store, false); }
    // Writes the page and its lines, renumbered from 0 (lines with an
    // operator or a value A); the page is active when Active is asked for and
    // a line has an operator. Adds the values to the field's history, makes
    // the SQL text, then empties the page.
    void Save(TWCStore& Store, bool Active);
    std::string SqlText(std::string_view FieldName);
    std::string LikeSqlText(std::string_view FieldName, const TWCPredicate& Line) const;
};

// A page of the compiled filter.
class TWCPrsqList : public TWCPredList {
public:
    using TWCPredList::TWCPredList;

    bool LastOfField = false;
    // Local time of the compile, in days; the age of jobs is measured from it.
    double CompileTime = 0;
    // This row: 0 not tested yet, 1 matched, -1 failed.
    int State = 0;

    // Tests a row's value; sets State.
    bool Match(std::string_view Value);
};

// A local date and time "yyyymmddhhnnss" in days, or nullopt when the first
// fourteen characters are no valid moment.
std::optional<double> FilterMomentOf(std::string_view DateNum);
// The current local time in days, on the same scale.
double FilterNow();
