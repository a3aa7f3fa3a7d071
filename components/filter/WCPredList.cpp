#include "components/filter/WCPredList.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/UnicodeCase.h"

namespace {

int Sign(int C) { return C < 0 ? -1 : C > 0 ? 1 : 0; }

// A text as the job list shows it (a row's value, or a value typed in the
// editor), in upper case: what the text comparisons compare, character by
// character, in any script.
std::u32string Folded(std::string_view Text) { return KvUpperCodes(KvHostTextToUtf32(Text)); }

int CompareFolded(std::u32string_view A, std::u32string_view B) { return Sign(A.compare(B)); }

// A number as typed: "." or "," as the separator; 0 when it is none.
double NumberOf(std::string_view Text) {
    std::string Value(KvTrim(Text));
    std::replace(Value.begin(), Value.end(), ',', '.');
    return KvParseDouble(Value).value_or(0);
}

// The shortest decimal text that reads back as the same number.
std::string ShortestText(double Value) {
    char Buffer[32];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
    return std::string(Buffer, Result.ptr);
}

// Days since 1 March of year 0 of the proleptic Gregorian calendar.
int64_t DayNumber(int Year, int Month, int Day) {
    const int64_t Y = Month <= 2 ? Year - 1 : Year;
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t YearOfEra = Y - Era * 400;
    const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra;
}

bool LeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && LeapYear(Year) ? 29 : Days[Month - 1];
}

double Moment(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    return static_cast<double>(DayNumber(Year, Month, Day)) + (Hour * 3600 + Minute * 60 + Second) / 86400.0;
}

// One element of a "like" pattern.
bool LikeMatch(std::u32string_view Pattern, std::u32string_view Value) {
    // Greedy matching that returns to the last "%" when the rest fails.
    size_t P = 0, V = 0;
    size_t StarP = std::u32string_view::npos, StarV = 0;
    while (V < Value.size()) {
        if (P < Pattern.size()) {
            const char32_t C = Pattern[P];
            if (C == '%') {
                StarP = ++P;
                StarV = V;
                continue;
            }
            if (C == '_') {
                ++P;
                ++V;
                continue;
            }
            // A backslash makes the "%" or "_" after it literal and stands
            // for itself before anything else.
            const bool Escaped =
                C == '\\' && P + 1 < Pattern.size() && (Pattern[P + 1] == '%' || Pattern[P + 1] == '_');
            const char32_t Literal = Escaped ? Pattern[P + 1] : C;
            if (Literal == Value[V]) {
                P += Escaped ? 2 : 1;
                ++V;
                continue;
            }
        }
        if (StarP == std::u32string_view::npos)
            return false;
        P = StarP;
        V = ++StarV;
    }
    while (P < Pattern.size() && Pattern[P] == '%')
        ++P;
    return P == Pattern.size();
}

} // namespace

std::optional<double> FilterMomentOf(std::string_view DateNum) {
    if (DateNum.size() < 14)
        return std::nullopt;
    int Parts[6];
    const int Widths[6] = {4, 2, 2, 2, 2, 2};
    size_t At = 0;
    for (int I = 0; I < 6; ++I) {
        const std::string_view Digits = DateNum.substr(At, static_cast<size_t>(Widths[I]));
        if (!std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
            return std::nullopt;
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), Parts[I]);
        At += static_cast<size_t>(Widths[I]);
    }
    const int Year = Parts[0], Month = Parts[1], Day = Parts[2];
    if (Year < 1 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month) || Parts[3] > 23 ||
        Parts[4] > 59 || Parts[5] > 59)
        return std::nullopt;
    return Moment(Year, Month, Day, Parts[3], Parts[4], Parts[5]);
}

double FilterNow() {
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    return Moment(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min,
                  std::min(Local.tm_sec, 59));
}

void TWCPredicate::Load(const TWCStore& Store, std::string_view Section) {
    Not = Store.ReadNot(Section);
    Operator = Store.ReadOperator(Section);
    A = Store.ReadValueA(Section);
    B = Store.ReadValueB(Section);
    L = Store.ReadPatterns(Section);
    if (FType != FilterTypeText) {
        FNumA = NumberOf(A);
        FNumB = NumberOf(B);
        if (Operator == OprRange && FNumA > FNumB)
            std::swap(FNumA, FNumB);
    } else if (Operator == OprRange && CompareFolded(Folded(A), Folded(B)) > 0) {
        std::swap(A, B);
    }
    FFoldedA = Folded(A);
    FFoldedB = Folded(B);
    FPatterns.clear();
    if (Operator == OprLike)
        for (const std::string& Pattern : L)
            FPatterns.push_back(Folded(Pattern));
}

void TWCPredicate::Save(TWCStore& Store, std::string_view Section) {
    if (FType != FilterTypeText) {
        A = ShortestText(NumberOf(A));
        B = ShortestText(NumberOf(B));
    }
    Store.WriteNot(Section, Not);
    Store.WriteOperator(Section, Operator);
    Store.WriteValueA(Section, A);
    Store.WriteValueB(Section, B);
    Store.WritePatterns(Section, L);
}

int TWCPredicate::TestText(std::string_view Value) const { return TestFolded(Folded(Value)); }

int TWCPredicate::TestFolded(std::u32string_view Upper) const {
    if (Operator == OprLike) {
        // A line without patterns matches only an empty value.
        if (FPatterns.empty())
            return Upper.empty() ? 1 : 0;
        for (const std::u32string& Pattern : FPatterns)
            if (!LikeMatch(Pattern, Upper))
                return 0;
        return 1;
    }
    const int C = CompareFolded(Upper, FFoldedA);
    if (Operator != OprRange)
        return C;
    if (C < 0)
        return 1;
    // Every value that begins with B still lies inside.
    return CompareFolded(Upper.substr(0, FFoldedB.size()), FFoldedB);
}

int TWCPredicate::TestNumber(double X) const {
    if (Operator == OprRange)
        return FNumA <= X && X <= FNumB ? -1 : 1;
    return X > FNumA ? 1 : X == FNumA ? 0 : -1;
}

bool TWCPredicate::Verdict(int C) const {
    bool Result = false;
    switch (Operator) {
    case OprEqual: Result = C == 0; break;
    case OprRange: Result = C <= 0; break;
    case OprLike: Result = C == 1; break;
    case OprGreaterEqual: Result = C >= 0; break;
    case OprLessEqual: Result = C <= 0; break;
    case OprGreater: Result = C > 0; break;
    case OprLess: Result = C < 0; break;
    default: Result = false; break;
    }
    return Not ? !Result : Result;
}

TWCPredList::TWCPredList(std::string FieldName, int PageLevel, int PageType)
    : Field(std::move(FieldName)), Level(PageLevel), Type(PageType),
      FSection(TWCStore::PageSection(Field, PageLevel)) {}

void TWCPredList::Load(const TWCStore& Store, bool ActiveOnly) {
    Clear();
    Active = Store.ReadActive(FSection);
    Type = Store.ReadType(FSection);
    for (int I = 0; I < FilterPageLines; ++I) {
        auto Line = std::make_unique<TWCPredicate>(Type);
        Line->Load(Store, TWCStore::PredicateSection(FSection, I));
        if (Line->Operator != OprNone || (!ActiveOnly && !Line->A.empty()))
            Lines.push_back(std::move(Line));
    }
    if (Lines.empty())
        Active = false;
}

void TWCPrguList::Save(TWCStore& Store, bool AsActive) {
    bool AnyOperator = false;
    TStringList Values;
    const auto AddValue = [&Values](const std::string& Value) {
        if (Value.empty())
            return;
        const auto At = std::lower_bound(
            Values.begin(), Values.end(), Value,
            [](const std::string& X, const std::string& Y) { return KvCompareText(X, Y) < 0; });
        if (At == Values.end() || KvCompareText(*At, Value) != 0)
            Values.insert(At, Value);
    };
    int Index = 0;
    for (const auto& Line : Lines) {
        if (Line->Operator == OprNone && Line->A.empty())
            continue;
        Line->FSetType(Type);
        Line->Save(Store, TWCStore::PredicateSection(Section(), Index++));
        AnyOperator = AnyOperator || Line->Operator != OprNone;
        AddValue(Line->A);
        AddValue(Line->B);
        AddValue(TWCStore::PatternsText(Line->L));
    }
    for (; Index < FilterPageLines; ++Index)
        Store.ErasePredicate(Section(), Index);
    Active = AsActive && AnyOperator;
    Store.WriteActive(Section(), Active);
    Store.WriteField(Section(), Field);
    Store.WriteType(Section(), Type);
    if (!Values.empty())
        Store.AddSpares(Field, Values);
    SqlText(Field);
    Clear();
}

std::string TWCPrguList::LikeSqlText(std::string_view FieldName, const TWCPredicate& Line) const {
    TStringList Patterns;
    for (const std::string& Pattern : Line.L)
        Patterns.emplace_back(KvTrimRight(Pattern));
    if (Patterns.empty())
        Patterns.emplace_back(" ");
    std::string Text;
    for (const std::string& Pattern : Patterns) {
        if (Pattern.empty())
            continue;
        if (!Text.empty())
            Text += " and ";
        Text += std::string(FieldName) + " like '" + Pattern + "'";
    }
    return Patterns.size() > 1 ? "(" + Text + ")" : Text;
}

std::string TWCPrguList::SqlText(std::string_view FieldName) {
    const std::string F(FieldName);
    const auto Quoted = [](const std::string& Value, const char* After) {
        const std::string_view Trimmed = KvTrim(Value);
        return Value.empty() ? std::string("' ' ") : "'" + std::string(Trimmed) + "'" + After;
    };
    std::string Text;
    OprCount = 0;
    for (const auto& Line : Lines) {
        if (Line->Operator == OprNone)
            continue;
        ++OprCount;
        if (!Text.empty()) {
            Text = std::string(KvTrim(Text));
            Text += Line->Not ? " and " : " or ";
        }
        if (Line->Not)
            Text += "not ";
        const std::string A = Quoted(Line->A, " ");
        const std::string B = Quoted(Line->B, "");
        switch (Line->Operator) {
        case OprEqual: Text += F + " = " + A; break;
        case OprGreaterEqual: Text += F + " >= " + A; break;
        case OprLessEqual: Text += F + " <= " + A; break;
        case OprGreater: Text += F + " > " + A; break;
        case OprLess: Text += F + " < " + A; break;
        case OprRange: Text += "(" + F + " >= " + A + " and " + F + " <= " + B + ")"; break;
        case OprLike: Text += LikeSqlText(F, *Line); break;
        default: break;
        }
    }
    Sql = std::string(KvTrim(Text));
    return Sql;
}

bool TWCPrsqList::Match(std::string_view Value) {
    double Number = 0;
    std::u32string Upper;
    if (Type == FilterTypeText) {
        Upper = Folded(Value);
    } else if (Type == FilterTypeNumber) {
        Number = NumberOf(Value);
    } else if (Type == FilterTypeAge) {
        const auto Received = FilterMomentOf(Value);
        Number = Received ? CompileTime - *Received : 0;
    }
    bool Verdict = false;
    for (const auto& Line : Lines) {
        Verdict = Line->Verdict(Type == FilterTypeText ? Line->TestFolded(Upper) : Line->TestNumber(Number));
        // A NOT line that is hit, or an ordinary line that holds, decides.
        if (Line->Not ? !Verdict : Verdict)
            break;
    }
    State = Verdict ? 1 : -1;
    return Verdict;
}
