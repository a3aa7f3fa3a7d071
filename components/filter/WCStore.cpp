#include "components/filter/WCStore.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvIgnore.h"
#include "settings/AnsiText.h"
#include "settings/AnsiUnicode.h"
#include "settings/IniDesc.h"
#include "settings/TextLines.h"

namespace {

constexpr const char* KeyTop = "TOP";
constexpr const char* KeyLeft = "LEFT";
constexpr const char* KeyWidth = "WIDTH";
constexpr const char* KeyHeight = "HEIGHT";
constexpr const char* KeySql = "SQL";
constexpr const char* KeyMax = "MAX";
constexpr const char* KeyActive = "ACT";
constexpr const char* KeyField = "FLD";
constexpr const char* KeyType = "TYP";
constexpr const char* KeyNot = "N";
constexpr const char* KeyOperator = "O";
constexpr const char* KeyValueA = "A";
constexpr const char* KeyValueB = "B";
constexpr const char* KeyPatterns = "L";
constexpr const char* KeySpares = "SPARES";
// Where a page whose level is no number sorts among the levels.
constexpr int UnreadableLevelOrder = 99;

bool LessText(const std::string& A, const std::string& B) { return KvCompareText(A, B) < 0; }

// A value as the file holds it and as it is typed: see the class comment.
std::string StoredText(std::string_view Typed) { return KvHostTextOfUtf8(Typed); }
std::string TypedText(std::string_view Stored) { return KvHostTextToUtf8(Stored); }

} // namespace

TStringList ReadFilterFile(const std::string& Path) {
    TStringList Lines;
    std::optional<std::string> Bytes;
    KvIgnoreFailure("a filter file that cannot be read holds no filter", [&] { Bytes = KvReadFile(Path); });
    return Bytes ? KvSplitLines(*Bytes) : Lines;
}

void WriteFilterFile(const std::string& Path, const TStringList& Lines) {
    std::string Text;
    for (const std::string& Line : Lines) {
        Text += Line;
        Text += "\r\n";
    }
    KvWriteFile(Path, Text);
}

TWCStore::TWCStore() : TPinFile(std::string()) {}

void TWCStore::SetStrings(const TStringList& Lines) {
    std::string Text;
    for (const std::string& Line : Lines) {
        Text += Line;
        Text += "\r\n";
    }
    static_cast<TPinFile&>(*this) = TPinFile::FromText(Text);
}

TStringList TWCStore::GetStrings() const { return KvSplitLines(Text()); }

bool TWCStore::IsPageSection(std::string_view Section) {
    return Section.size() >= 4 && Section.substr(0, 3) == FilterPagePrefix &&
           Section.find('*') == std::string_view::npos;
}

std::string TWCStore::PageField(std::string_view Section) {
    if (Section.size() < 3)
        return {};
    const std::string_view Rest = Section.substr(3);
    return std::string(Rest.substr(0, Rest.find(':')));
}

std::optional<int> TWCStore::PageLevel(std::string_view Section) {
    const size_t Colon = Section.find(':');
    if (Colon == std::string_view::npos)
        return 0;
    const auto Level = KvParseInt(Section.substr(Colon + 1));
    if (!Level || *Level < 0)
        return std::nullopt;
    return *Level;
}

std::string TWCStore::PageSection(std::string_view Field, int Level) {
    if (Level == 0)
        return fmt::format("{}{}", FilterPagePrefix, Field);
    return fmt::format("{}{}:{}", FilterPagePrefix, Field, Level);
}

std::string TWCStore::PredicateSection(std::string_view Page, int Index) {
    return fmt::format("{}*{}", Page, Index);
}

TStringList TWCStore::ReadPages(bool ByLevel) const {
    TStringList Pages;
    for (const std::string& Section : ReadSections())
        if (IsPageSection(Section))
            Pages.push_back(Section);
    if (ByLevel) {
        const auto Order = [](const std::string& Page) {
            return PageLevel(Page).value_or(UnreadableLevelOrder);
        };
        std::stable_sort(Pages.begin(), Pages.end(), [&](const std::string& A, const std::string& B) {
            const int La = Order(A), Lb = Order(B);
            return La != Lb ? La < Lb : LessText(A, B);
        });
    } else {
        // The pages of one field lie together whatever other fields are called.
        std::stable_sort(Pages.begin(), Pages.end(), [](const std::string& A, const std::string& B) {
            const int Field = KvCompareText(PageField(A), PageField(B));
            return Field != 0 ? Field < 0 : LessText(A, B);
        });
    }
    return Pages;
}

TWCForm TWCStore::ReadForm() const {
    TWCForm Form;
    Form.Top = ReadInteger(SecFilterForm, KeyTop, Form.Top);
    Form.Left = ReadInteger(SecFilterForm, KeyLeft, Form.Left);
    Form.Width = ReadInteger(SecFilterForm, KeyWidth, Form.Width);
    Form.Height = ReadInteger(SecFilterForm, KeyHeight, Form.Height);
    Form.Sql = ReadBool(SecFilterForm, KeySql, Form.Sql);
    Form.Max = ReadBool(SecFilterForm, KeyMax, Form.Max);
    return Form;
}

void TWCStore::WriteForm(const TWCForm& Form) {
    WriteInteger(SecFilterForm, KeyTop, Form.Top);
    WriteInteger(SecFilterForm, KeyLeft, Form.Left);
    WriteInteger(SecFilterForm, KeyWidth, Form.Width);
    WriteInteger(SecFilterForm, KeyHeight, Form.Height);
    WriteBool(SecFilterForm, KeySql, Form.Sql);
    WriteBool(SecFilterForm, KeyMax, Form.Max);
}

TStringList TWCStore::ReadSpares(std::string_view Field) const {
    TStringList Values = ParseCommaList(ReadString(FilterSparesPrefix + std::string(Field), KeySpares, "0"));
    for (std::string& Value : Values)
        Value = TypedText(Value);
    return Values;
}

void TWCStore::AddSpares(std::string_view Field, const TStringList& Values) {
    TStringList List = Values;
    for (const std::string& Item : ReadSpares(Field)) {
        if (List.size() > static_cast<size_t>(FilterMaxSpares))
            break;
        const auto At = std::lower_bound(List.begin(), List.end(), Item, LessText);
        if (At == List.end() || KvCompareText(*At, Item) != 0)
            List.insert(At, Item);
    }
    if (List.size() > static_cast<size_t>(FilterMaxSpares))
        List.erase(List.begin(), List.end() - FilterMaxSpares);
    for (std::string& Value : List)
        Value = StoredText(Value);
    WriteString(FilterSparesPrefix + std::string(Field), KeySpares, CommaListText(List));
}

bool TWCStore::ReadActive(std::string_view Page) const { return ReadBool(Page, KeyActive, false); }
void TWCStore::WriteActive(std::string_view Page, bool Value) { WriteBool(Page, KeyActive, Value); }
int TWCStore::ReadType(std::string_view Page) const { return ReadInteger(Page, KeyType, FilterTypeText); }
void TWCStore::WriteType(std::string_view Page, int Value) { WriteInteger(Page, KeyType, Value); }
void TWCStore::WriteField(std::string_view Page, std::string_view Field) {
    WriteString(Page, KeyField, Field);
}
bool TWCStore::ReadNot(std::string_view Line) const { return ReadBool(Line, KeyNot, false); }
void TWCStore::WriteNot(std::string_view Line, bool Value) { WriteBool(Line, KeyNot, Value); }
int TWCStore::ReadOperator(std::string_view Line) const { return ReadInteger(Line, KeyOperator, OprNone); }
void TWCStore::WriteOperator(std::string_view Line, int Value) { WriteInteger(Line, KeyOperator, Value); }
std::string TWCStore::ReadValueA(std::string_view Line) const {
    return TypedText(ReadString(Line, KeyValueA, ""));
}
void TWCStore::WriteValueA(std::string_view Line, std::string_view Value) {
    WriteString(Line, KeyValueA, StoredText(Value));
}
std::string TWCStore::ReadValueB(std::string_view Line) const {
    return TypedText(ReadString(Line, KeyValueB, ""));
}
void TWCStore::WriteValueB(std::string_view Line, std::string_view Value) {
    WriteString(Line, KeyValueB, StoredText(Value));
}

TStringList TWCStore::ReadPatterns(std::string_view Line) const {
    TStringList Patterns;
    for (std::string& Item : ParseCommaList(ReadString(Line, KeyPatterns, ""))) {
        Item.resize(KvTrimRight(Item).size());
        if (!Item.empty())
            Patterns.push_back(TypedText(Item));
    }
    return Patterns;
}

void TWCStore::WritePatterns(std::string_view Line, const TStringList& Patterns) {
    TStringList Stored;
    for (const std::string& Pattern : Patterns)
        Stored.push_back(StoredText(Pattern));
    WriteString(Line, KeyPatterns, PatternsText(Stored));
}

std::string TWCStore::PatternsText(const TStringList& Patterns) {
    TStringList Trimmed;
    for (const std::string& Pattern : Patterns)
        Trimmed.emplace_back(KvTrimRight(Pattern));
    return KvJoinLines(Trimmed, ",", KvEmptyLines::SkipBlank);
}

void TWCStore::ErasePredicate(std::string_view Page, int Index) {
    EraseSection(PredicateSection(Page, Index));
}
