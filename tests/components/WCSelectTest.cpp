// The job filter model: filter files compiled and asked per row, the SQL-like
// texts of the editor, and the store's pages, lines and history.
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/filter/WCSelect.h"

namespace {

// Filter-file lines from one text with "|" between lines.
TStringList LinesOf(std::string_view Text) {
    TStringList Lines;
    size_t Start = 0;
    for (;;) {
        const size_t Bar = Text.find('|', Start);
        Lines.emplace_back(Text.substr(Start, Bar - Start));
        if (Bar == std::string_view::npos)
            return Lines;
        Start = Bar + 1;
    }
}

// 2024-03-15 12:00:00, the moment the tests compile their filters.
const double Now = *FilterMomentOf("20240315120000");

struct TRow {
    std::string User, Pages = {}, Queue = {}, Age = {};
};

bool Accepts(const TStringList& Lines, const TRow& Row) {
    TWCSelect Filter;
    if (!Filter.Compile(Lines, Now))
        return false;
    TFilterValues Values{};
    Values[FldUser] = Row.User;
    Values[FldPages] = Row.Pages;
    Values[FldQueue] = Row.Queue;
    Values[FldAge] = Row.Age;
    return FilterAccepts(Filter, BuildFilterParse(Filter), Values);
}

struct FilterCase {
    const char* Name;
    const char* Filter;
    TRow Row;
    bool Accepted;
};

const char* const Users = "[99_USER]|ACT=1|TYP=0|[99_USER*0]|O=1|A=ALICE|[99_USER*1]|O=1|A=BOB";
const char* const NotA = "[99_USER]|ACT=1|[99_USER*0]|N=1|O=3|L=A%";
const char* const NotAButAnna = "[99_USER]|ACT=1|[99_USER*0]|N=1|O=3|L=A%|[99_USER*1]|O=1|A=ANNA";
const char* const BobsBigOrPrt1 = "[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"
                                  "|[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=6|A=10"
                                  "|[99_QUEUE:1]|ACT=1|[99_QUEUE:1*0]|O=1|A=PRT1";
const char* const RangeCD = "[99_USER]|ACT=1|[99_USER*0]|O=2|A=C|B=D";
const char* const RangeDC = "[99_USER]|ACT=1|[99_USER*0]|O=2|A=d|B=c";
const char* const Pages5To1 = "[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=2|A=5|B=1";
const char* const OlderThan7 = "[99_AGE]|ACT=1|TYP=1|[99_AGE*0]|O=6|A=7";
const char* const LikeAZ = "[99_USER]|ACT=1|[99_USER*0]|O=3|L=A%,%Z";
const char* const LikeAxC = "[99_USER]|ACT=1|[99_USER*0]|O=3|L=A_C";
const char* const Like50 = "[99_USER]|ACT=1|[99_USER*0]|O=3|L=50\\%";
const char* const NaWithValue = "[99_USER]|ACT=1|[99_USER*0]|O=0|A=ALICE|[99_USER*1]|O=1|A=BOB";
const char* const UnknownField =
    "[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB|[99_COLOUR]|ACT=1|[99_COLOUR*0]|O=1|A=RED";

const FilterCase Cases[] = {
    {"equal: alice", Users, {"alice"}, true},
    {"equal: Bob", Users, {"Bob"}, true},
    {"equal: carol", Users, {"carol"}, false},
    {"not like A%: bob", NotA, {"bob"}, true},
    {"not like A%: Anna", NotA, {"Anna"}, false},
    {"the NOT line wins over equal ANNA", NotAButAnna, {"ANNA"}, false},
    {"level 0: Bob with 11 pages", BobsBigOrPrt1, {"Bob", "11", "PRT9"}, true},
    {"level 0: Bob with 10 pages", BobsBigOrPrt1, {"Bob", "10", "PRT9"}, false},
    {"level 0: carol with 50 pages", BobsBigOrPrt1, {"carol", "50", "PRT9"}, false},
    {"level 1: any job of PRT1", BobsBigOrPrt1, {"carol", "1", "PRT1"}, true},
    {"range C-D: CAT", RangeCD, {"CAT"}, true},
    {"range C-D: D", RangeCD, {"D"}, true},
    {"range C-D: DOG", RangeCD, {"DOG"}, true},
    {"range C-D: BIRD", RangeCD, {"BIRD"}, false},
    {"range C-D: E", RangeCD, {"E"}, false},
    {"range d-c swapped: dog", RangeDC, {"dog"}, true},
    {"range d-c swapped: E", RangeDC, {"E"}, false},
    {"pages 5 to 1: 1", Pages5To1, {"", "1"}, true},
    {"pages 5 to 1: 5", Pages5To1, {"", "5"}, true},
    {"pages 5 to 1: 6", Pages5To1, {"", "6"}, false},
    {"pages 5 to 1: no number is 0", Pages5To1, {"", "many"}, false},
    {"age: 8 days", OlderThan7, {"", "", "", "20240307115959"}, true},
    {"age: exactly 7 days", OlderThan7, {"", "", "", "20240308120000"}, false},
    {"age: yesterday", OlderThan7, {"", "", "", "20240314120000"}, false},
    {"age: malformed date is 0", OlderThan7, {"", "", "", "2024030X120000"}, false},
    {"age: 30 February is no date", OlderThan7, {"", "", "", "20230230120000"}, false},
    {"age: too short", OlderThan7, {"", "", "", "2023"}, false},
    {"like A%,%Z: ABZ", LikeAZ, {"abz"}, true},
    {"like A%,%Z: ABC", LikeAZ, {"ABC"}, false},
    {"like A_C: ABC", LikeAxC, {"ABC"}, true},
    {"like A_C: AC", LikeAxC, {"AC"}, false},
    {"like A_C: ABBC", LikeAxC, {"ABBC"}, false},
    {"like 50\\%: 50%", Like50, {"50%"}, true},
    {"like 50\\%: 500", Like50, {"500"}, false},
    {"n/a line takes no part", NaWithValue, {"ALICE"}, false},
    {"n/a line beside equal BOB", NaWithValue, {"BOB"}, true},
    {"a page of an unknown field never passes its level", UnknownField, {"BOB"}, false},
};

} // namespace

TEST(WCSelect, RowsPassAsThePagesAndLevelsSay) {
    for (const FilterCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Accepts(LinesOf(C.Filter), C.Row), C.Accepted);
    }
}

// A filter compares names as the job list shows them: a host's name in
// Windows-1252 and the same name in UTF-8 are one name, in any script, in
// upper case, and "_" stands for one character however many bytes it takes.
// Each file holds its values as the store writes them: "Ä" in
// Windows-1252, "Д" in UTF-8.
TEST(WCSelect, NamesBeyondAsciiMatchAsTheListShowsThem) {
    const char* const LikeAe = "[99_FILE]|ACT=1|[99_FILE*0]|O=3|L=\xC4%";
    const char* const LikeDe = "[99_FILE]|ACT=1|[99_FILE*0]|O=3|L=\xD0\x94%";
    const char* const LikeSmallDe = "[99_FILE]|ACT=1|[99_FILE*0]|O=3|L=\xD0\xB4%";
    const char* const LikeOneOm = "[99_FILE]|ACT=1|[99_FILE*0]|O=3|L=_\xD0\xBE\xD0\xBC%";
    const char* const EqualAerger = "[99_FILE]|ACT=1|[99_FILE*0]|O=1|A=\xC4rger.txt";
    const struct {
        const char* Name;
        const char* Filter;
        std::string File;
        bool Accepted;
    } Names[] = {
        {"Ä%: Latin-1 Änderung", LikeAe, "\xC4nderung.txt", true},
        {"Ä%: UTF-8 Ärger", LikeAe, "\xC3\x84rger.txt", true},
        {"Ä%: Latin-1 ärger", LikeAe, "\xE4rger.txt", true},
        {"Ä%: UTF-8 ärger", LikeAe, "\xC3\xA4rger.txt", true},
        {"Ä%: Arger", LikeAe, "Arger.txt", false},
        {"Ä%: UTF-8 Отчёт", LikeAe, "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.scs", false},
        {"Д%: UTF-8 Дом", LikeDe, "\xD0\x94\xD0\xBE\xD0\xBC.txt", true},
        {"Д%: UTF-8 дом", LikeDe, "\xD0\xB4\xD0\xBE\xD0\xBC.txt", true},
        {"Д%: Latin-1 Änderung", LikeDe, "\xC4nderung.txt", false},
        {"д%: UTF-8 Дом", LikeSmallDe, "\xD0\x94\xD0\xBE\xD0\xBC.txt", true},
        {"_ом%: Дом, one character", LikeOneOm, "\xD0\x94\xD0\xBE\xD0\xBC.txt", true},
        {"_ом%: ДДом", LikeOneOm, "\xD0\x94\xD0\x94\xD0\xBE\xD0\xBC.txt", false},
        {"equal Ärger.txt: UTF-8", EqualAerger, "\xC3\x84rger.txt", true},
        {"equal Ärger.txt: Latin-1 ÄRGER.TXT", EqualAerger, "\xC4RGER.TXT", true},
    };
    for (const auto& C : Names) {
        SCOPED_TRACE(C.Name);
        TWCSelect Filter;
        ASSERT_TRUE(Filter.Compile(LinesOf(C.Filter), Now));
        TFilterValues Values{};
        Values[FldFile] = C.File;
        EXPECT_EQ(FilterAccepts(Filter, BuildFilterParse(Filter), Values), C.Accepted);
    }
}

TEST(WCSelect, FilesWithoutAnActivePageOrWithAnUnreadableLevelDoNotCompile) {
    const struct {
        const char* Name;
        const char* Filter;
        bool Warned;
    } Files[] = {
        {"only FORM", "[FORM]|TOP=10|LEFT=20", false},
        {"empty", "", false},
        {"page not active", "[99_USER]|ACT=0|[99_USER*0]|O=1|A=BOB", false},
        {"active page without operator", "[99_USER]|ACT=1|[99_USER*0]|O=0|A=BOB", false},
        {"level no number", "[99_USER:x]|ACT=1|[99_USER:x*0]|O=1|A=BOB", true},
        {"negative level", "[99_USER:-1]|ACT=1|[99_USER:-1*0]|O=1|A=BOB", true},
    };
    for (const auto& F : Files) {
        SCOPED_TRACE(F.Name);
        TWCSelect Filter;
        EXPECT_FALSE(Filter.Compile(LinesOf(F.Filter), Now));
        EXPECT_EQ(Filter.Warning().empty(), !F.Warned) << Filter.Warning();
    }
    TWCSelect Filter;
    EXPECT_FALSE(Filter.Compile(LinesOf("[99_USER:x]|ACT=1|[99_USER:x*0]|O=1|A=BOB"), Now));
    EXPECT_NE(Filter.Warning().find("99_USER:x"), std::string::npos);
}

TEST(WCSelect, SelectOnAnswersZeroForNoFieldAndThrowsForAnIndexNeverLookedUp) {
    TWCSelect Filter;
    ASSERT_TRUE(Filter.Compile(LinesOf(Users), Now));
    const TFilterParse Parse = BuildFilterParse(Filter);
    EXPECT_EQ(Parse[FldUser], 0);
    EXPECT_EQ(Parse[FldPages], -1);
    Filter.Reset();
    EXPECT_EQ(Filter.SelectOn(-1, "BOB"), 0);
    EXPECT_EQ(Filter.SelectOn(0, "BOB"), 1);
    try {
        Filter.SelectOn(9, "BOB");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& E) {
        EXPECT_STREQ(E.what(), "An invalid number has been passed to: TWcparse:SelectOn");
    }
}

TEST(WCSelect, ARowUndecidedAtTheEndIsRejected) {
    // Level 0 needs USER and PAGES; a row offering only USER stays undecided.
    TWCSelect Filter;
    ASSERT_TRUE(Filter.Compile(LinesOf("[99_USER]|ACT=1|[99_USER*0]|O=1|A=BOB"
                                       "|[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=4|A=1"),
                               Now));
    const int User = Filter.LookUp("USER");
    Filter.Reset();
    EXPECT_EQ(Filter.SelectOn(User, "BOB"), 0);
    EXPECT_EQ(Filter.SelectOn(Filter.LookUp("PAGES"), "3"), 1);
    EXPECT_EQ(Filter.LookUp("USER"), User);
    EXPECT_EQ(Filter.LookUp("QUEUE"), -1);
}

TEST(WCPrguList, SqlTextOfAPageAndOfItsLines) {
    const struct {
        const char* Name;
        const char* Page;
        const char* Sql;
        // clang-format off
    } Pages[] = {
        {"equal and not greater", "[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=1|A=1|[99_PAGES*1]|N=1|O=6|A=5",
         "PAGES = '1' and not PAGES > '5'"},
        {"range and empty value", "[99_PAGES]|ACT=1|TYP=2|[99_PAGES*0]|O=2|A=1|B=", "(PAGES >= '1'  and PAGES <= ' ' )"},
        {"or of two", "[99_PAGES]|ACT=1|[99_PAGES*0]|O=4|A= 7 |[99_PAGES*1]|O=7|A=2", "PAGES >= '7' or PAGES < '2'"},
        {"like of two patterns", "[99_PAGES]|ACT=1|[99_PAGES*0]|O=3|L=A%,%Z", "(PAGES like 'A%' and PAGES like '%Z')"},
        {"like without patterns", "[99_PAGES]|ACT=1|[99_PAGES*0]|O=3", "PAGES like ' '"},
        {"n/a line left out", "[99_PAGES]|ACT=1|[99_PAGES*0]|O=0|A=3|[99_PAGES*1]|O=5|A=9", "PAGES <= '9'"},
    };
    // clang-format on
    for (const auto& P : Pages) {
        SCOPED_TRACE(P.Name);
        TWCStore Store;
        Store.SetStrings(LinesOf(P.Page));
        TWCPrguList Page("PAGES", 0);
        Page.Load(Store);
        EXPECT_EQ(Page.SqlText("PAGES"), P.Sql);
    }
}

TEST(WCStore, PagesSortByNameOrByLevelAndNameKeepingEachFieldTogether) {
    TWCStore Store;
    Store.SetStrings(LinesOf("[FORM]|[99_USERDATA]|[99_USER:1]|[01_USER]|[99_PAGES]|[99_USER]|[99_USER*0]"
                             "|[99_QUEUE:x]|[99_USER0]|[99_]|[98_USER]"));
    EXPECT_EQ(Store.ReadPages(false),
              (TStringList{"99_PAGES", "99_QUEUE:x", "99_USER", "99_USER:1", "99_USER0", "99_USERDATA"}));
    EXPECT_EQ(Store.ReadPages(true),
              (TStringList{"99_PAGES", "99_USER", "99_USER0", "99_USERDATA", "99_USER:1", "99_QUEUE:x"}));
    EXPECT_EQ(TWCStore::PageField("99_USER:12"), "USER");
    EXPECT_EQ(TWCStore::PageLevel("99_USER:12"), 12);
    EXPECT_EQ(TWCStore::PageLevel("99_USER"), 0);
    EXPECT_EQ(TWCStore::PageLevel("99_USER:1x"), std::nullopt);
    EXPECT_EQ(TWCStore::PageSection("QUEUE", 1), "99_QUEUE:1");
    EXPECT_EQ(TWCStore::PredicateSection("99_QUEUE:1", 24), "99_QUEUE:1*24");
}

TEST(WCStore, ASavedPageIsRenumberedWithNumbersAsNumbersAndItsValuesInTheHistory) {
    TWCStore Store;
    Store.SetStrings(LinesOf("[99_PAGES]|ACT=1|TYP=2|[99_PAGES*3]|O=2|A=05.50|B=x|[99_PAGES*7]|O=0|A=9"
                             "|[99_PAGES*9]|O=1|A=|[01_PAGES]|SPARES=3,\"1 2\""));
    TWCPrguList Page("PAGES", 0, FilterTypeNumber);
    Page.Load(Store);
    ASSERT_EQ(Page.Lines.size(), 3u);
    Page.Save(Store, true);
    EXPECT_TRUE(Page.Lines.empty());
    EXPECT_EQ(Page.Sql, "(PAGES >= '5.5'  and PAGES <= '0') or PAGES = '0'");
    EXPECT_EQ(Store.ReadValueA("99_PAGES*0"), "5.5");
    EXPECT_EQ(Store.ReadValueB("99_PAGES*0"), "0");
    EXPECT_EQ(Store.ReadValueA("99_PAGES*1"), "9");
    EXPECT_EQ(Store.ReadOperator("99_PAGES*2"), OprEqual);
    EXPECT_FALSE(Store.SectionExists("99_PAGES*3"));
    EXPECT_TRUE(Store.ReadActive("99_PAGES"));
    EXPECT_EQ(Store.ReadString("99_PAGES", "FLD", ""), "PAGES");
    EXPECT_EQ(Store.ReadString("01_PAGES", "SPARES", ""), "0,\"1 2\",3,5.5,9");

    // Without a line that has an operator the page is stored inactive.
    TWCPrguList Hidden("USER", 0);
    Hidden.Lines.push_back(std::make_unique<TWCPredicate>(FilterTypeText));
    Hidden.Lines.back()->A = "BOB";
    Hidden.Save(Store, true);
    EXPECT_FALSE(Store.ReadActive("99_USER"));
    EXPECT_EQ(Store.ReadValueA("99_USER*0"), "BOB");
}

TEST(WCStore, PatternsAreWrittenUnquotedSoABlankSplitsThem) {
    TWCStore Store;
    TWCPredicate Line(FilterTypeText);
    Line.Operator = OprLike;
    Line.L = {"A B  ", "", "%Z"};
    Line.Save(Store, "99_USER*0");
    EXPECT_EQ(Store.ReadString("99_USER*0", "L", ""), "A B,%Z");
    EXPECT_EQ(Store.ReadPatterns("99_USER*0"), (TStringList{"A", "B", "%Z"}));
}

// Values are typed text in UTF-8; the file keeps each one in Windows-1252
// where that reads back the same, so older readers read it too, else in
// UTF-8, and every value reads back as it was typed.
TEST(WCStore, ValuesInAnyScriptReadBackAsTyped) {
    TWCStore Store;
    TWCPredicate Line(FilterTypeText);
    Line.Operator = OprLike;
    Line.A = "\xC3\x84rger";                                      // Ärger
    Line.B = "\xD0\x96urnal";                                     // Журнал's Ж
    Line.L = {"\xC3\x84%", "\xD0\x94%", "\xC3\x83\xE2\x80\x9E%"}; // Ä%, Д%, Ã„%
    Line.Save(Store, "99_FILE*0");
    EXPECT_EQ(Store.ReadString("99_FILE*0", "A", ""), "\xC4rger");
    EXPECT_EQ(Store.ReadString("99_FILE*0", "B", ""), "\xD0\x96urnal");
    // "Ã„" in Windows-1252 would read back as "Ä": it stays UTF-8.
    EXPECT_EQ(Store.ReadString("99_FILE*0", "L", ""), "\xC4%,\xD0\x94%,\xC3\x83\xE2\x80\x9E%");
    TWCPredicate Back(FilterTypeText);
    Back.Load(Store, "99_FILE*0");
    EXPECT_EQ(Back.A, Line.A);
    EXPECT_EQ(Back.B, Line.B);
    EXPECT_EQ(Back.L, Line.L);

    Store.AddSpares("FILE", {"\xC3\x84rger", "\xD0\x94om"});
    EXPECT_EQ(Store.ReadString("01_FILE", "SPARES", ""), "0,\xC4rger,\xD0\x94om");
    EXPECT_EQ(Store.ReadSpares("FILE"), (TStringList{"0", "\xC3\x84rger", "\xD0\x94om"}));
}

TEST(WCStore, HistoryKeepsTheLast99ValuesInOrder) {
    TWCStore Store;
    EXPECT_EQ(Store.ReadSpares("USER"), (TStringList{"0"}));
    TStringList Values;
    for (int I = 100; I < 200; ++I)
        Values.push_back("U" + std::to_string(I));
    Store.AddSpares("USER", Values);
    const TStringList Kept = Store.ReadSpares("USER");
    ASSERT_EQ(Kept.size(), 99u);
    EXPECT_EQ(Kept.front(), "U101");
    EXPECT_EQ(Kept.back(), "U199");
}

TEST(WCStore, FormKeepsTheEditorWindow) {
    TWCStore Store;
    const TWCForm Default = Store.ReadForm();
    EXPECT_EQ(
        std::make_tuple(Default.Top, Default.Left, Default.Width, Default.Height, Default.Sql, Default.Max),
        std::make_tuple(0, 0, 600, 400, false, false));
    Store.WriteForm({10, 20, 700, 500, true, false});
    EXPECT_EQ(Store.GetStrings(),
              (TStringList{"[FORM]", "TOP=10", "LEFT=20", "WIDTH=700", "HEIGHT=500", "SQL=1", "MAX=0", ""}));
}
