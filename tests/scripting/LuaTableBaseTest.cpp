// Lua table binding: every type code with its texts, whole tables, binding,
// spreadsheet locations, format names and pictures.
#include <gtest/gtest.h>

#include "scripting/LuaTableBase.h"
#include "tests/scripting/ScriptTestSupport.h"

namespace {

class TTestTable : public TLuaTableBase {
public:
    explicit TTestTable(bool AcceptExtra = false) {
        FName = "Column.Source";
        FAcceptExtraKeys = AcceptExtra;
    }
};

// Pushes the value of a Lua expression.
void PushValue(lua_State* L, const std::string& Expression) {
    // The "return " prefix makes luaL_dostring leave the expression's result on the stack, so the
    // field check that follows finds the value on top; a failed ASSERT here returns only from this
    // helper, not from the calling test.
    ASSERT_EQ(luaL_dostring(L, ("return " + Expression).c_str()), LUA_OK) << Expression;
}

// One row per checked value: a Number of 0 skips the number check, an empty Text skips the text
// check except for type 'B', and Format is compared only for type '8'.
struct TFieldCase {
    char Type;
    const char* Value; // a Lua expression
    const char* Error; // "" when the value is accepted
    double Number = 0;
    const char* Text = "";
    char Format = 'Z';
};

TEST(LuaTableBase, EveryTypeCodeTestsItsValueWithItsText) {
    const TFieldCase Cases[] = {
        // Text: strings and numbers, untrimmed.
        {'0', "' a '", "", 0, " a "},
        {'0', "12", "", 0, "12"},
        {'0', "{}", "k - value should be a string."},
        // Integers: a string holding a number counts as that number.
        {'1', "'7'", "", 7},
        {'1', "2.5", "k - value should be an integer.", 2.5},
        {'1', "'x'", "value of field: k should be an integer."},
        {'2', "-3", "", -3},
        {'2', "0", "k - value should be a non-zero integer."},
        {'A', "'x'", "value of field: k should be a non-zero integer."},
        {'3', "4", "", 4},
        {'3', "0", "k - value should be a positive integer."},
        {'6', "'x'", "k - value should be a positive integer.", 0},
        {'4', "-2", "", -2},
        {'4', "1", "k - value should be a negative integer.", 1},
        {'4', "'x'", "k - value should be a negative integer.", 55},
        {'7', "3", "", 3},
        {'7', "1.5", "k - value should be an integer.", 1.5},
        {'7', "'x'", "k - value should be an integer.", 0},
        // Yes/no: 0 and 1, six words in any case, Lua's booleans.
        {'5', "1", "", 1},
        {'5', "'YES '", "", 1},
        {'5', "'n'", "", 0},
        {'5', "true", "", 1},
        {'5', "false", "", 0},
        {'5', "2", "k - value should be 0 or 1.", 2},
        {'5', "'maybe'", "k - value should be \"true\" or \"false\".", -99},
        {'5', "{}", "k - value should be a number or a string.", -99},
        // Format names: "t" is time, "TEXT" text, "alttime" none.
        {'8', "'t'", "", 0, "t", '5'},
        {'8', "' TEXT '", "", 0, "TEXT", '1'},
        {'8', "'altime'", "", 0, "altime", '8'},
        {'8', "'alttime'", "k - value should be a valid format name.", 0, "alttime"},
        {'8', "{}", "k - value should be a string."},
        {'9', "' x '", "", 0, "x"},
        {'9', "'  '", "k - value should be a string."},
        {'B', "' x '", "", 0, "x"},
        {'B', "''", "", 0, ""},
        {'B', "true", "k - value should be a string."},
        {'C', "print", ""},
        {'C', "'f'", "k - value should be a Lua function."},
        // Blank-line rules, compared with case.
        {'D', "' endpage '", "", 2},
        {'D', "'include'", "", 0},
        {'D', "'Ignore'", "k - value should be one of \"ignore\" , \"include\" , \"endpage\" or \"endtext\".",
         -99},
        {'D', "{}", "k - value should be a string.", -99},
        // Delimiters: "*tab" is the only way to a TAB.
        {'E', "'*tab'", "", 0, "\t"},
        {'E', "' ;, '", "", 0, ";,"},
        {'E', "' '", "k - value should be a string of characters."},
        {'E', "'\\t'", "k - value should be a string of characters."},
        {'X', "ReadOnly", ""},
        {'X', "{}", "k is a read-only table."},
        {' ', "1", "k - type is unknown."},
        {'Z', "{}", ""},
    };
    // The global ReadOnly table made below is the one value the 'X' field accepts, because the
    // field's Reference points at it.
    TScriptState S;
    lua_State* L = S.Lua.L();
    ASSERT_EQ(S.Run("ReadOnly = {}"), TTabrixResult::Ok);
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(1, C.Type) + " " + C.Value);
        TTestTable Table;
        // Number is preset to 55 so a failing case can show whether the check leaves it alone ('4'
        // with 'x' still expects 55) or overwrites it ('5' with 'maybe' expects -99).
        std::vector<TLuaTableBase::Field> Fields(1);
        Fields[0].Name = "k";
        Fields[0].Type = C.Type;
        Fields[0].Number = 55;
        // The reference is taken inside Protected because the Lua calls may raise, and raised
        // errors must come back as a result rather than escape the test.
        if (C.Type == 'X') {
            ASSERT_EQ(S.Lua.Protected([&] {
                lua_getglobal(L, "ReadOnly");
                Fields[0].Reference = LuaRef(L);
            }),
                      TTabrixResult::Ok);
        }
        bool Failed = false;
        // The test requires Ok here, so CheckField must report a bad value through
        // TLuaCheck::Failed and the error text, not by raising a Lua error.
        ASSERT_EQ(S.Lua.Protected([&] {
            PushValue(L, C.Value);
            Failed = Table.CheckField(L, Fields, "k") == TLuaCheck::Failed;
        }),
                  TTabrixResult::Ok);
        // A case counts as failed exactly when it has error text, so an empty Error means the
        // value must be accepted.
        EXPECT_EQ(Failed, *C.Error != '\0');
        EXPECT_EQ(Table.GetErrorText(), C.Error);
        // Set becomes true even when the value is rejected, for every type except the unknown ' '
        // and 'Z'.
        EXPECT_EQ(Fields[0].Set, C.Type != ' ' && C.Type != 'Z');
        // Only these type codes store a number, and a zero in the case means no check; so {'5',
        // "'n'"} expecting 0 is not compared.
        if (std::string_view("12345A67D").find(C.Type) != std::string_view::npos && C.Number != 0) {
            EXPECT_EQ(Fields[0].Number, C.Number);
        }
        // Type 'B' accepts the empty string, so its text is compared even when the expected text
        // is "".
        if (*C.Text || C.Type == 'B') {
            EXPECT_EQ(Fields[0].Text, C.Text);
        }
        if (C.Type == '8') {
            EXPECT_EQ(Fields[0].Format, C.Format);
        }
        if (C.Type == 'C') {
            // A Lua function is kept by reference only when accepted; 'f' leaves Reference at
            // LuaNoRef.
            EXPECT_EQ(Fields[0].Reference != LuaNoRef, !Failed);
        }
    }
}

struct TTableCase {
    const char* Name;
    const char* Value;
    bool AcceptExtra;
    const char* Error;
};

TEST(LuaTableBase, WholeTablesNeedKnownKeysAndTheirRequiredFields) {
    const TTableCase Cases[] = {
        {"valid", "{from = 2, name = 'x'}", false, ""},
        {"not a table", "'x'", false, " - assigned value must be a non-empty table."},
        {"empty", "{}", false, "from - value must be specified."},
        {"key in other case", "{From = 2}", false, "From - field name not recognised"},
        {"extra key accepted", "{from = 2, Other = 1}", true, ""},
        {"bad value", "{from = 0}", false, "from - value should be a positive integer."},
    };
    TScriptState S;
    lua_State* L = S.Lua.L();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTestTable Table(C.AcceptExtra);
        // 'from' is a required positive integer and 'name' a trimmed string, so an empty table
        // fails on 'from' before any value is looked at.
        std::vector<TLuaTableBase::Field> Fields(2);
        Fields[0].Name = "from";
        Fields[0].Type = '3';
        Fields[0].Required = 'Y';
        Fields[1].Name = "name";
        Fields[1].Type = '9';
        bool Failed = false;
        ASSERT_EQ(S.Lua.Protected([&] {
            PushValue(L, C.Value);
            // Set flags start cleared so the required check on 'from' sees only what this table
            // supplied.
            TLuaTableBase::ClearSetFlags(Fields);
            Failed = Table.CheckTable(L, Fields) == TLuaCheck::Failed;
            // CheckTable must leave the stack as it found it, with the checked value still in
            // place, whether it accepts the table or rejects it.
            EXPECT_EQ(lua_gettop(L), 2); // the stack as it was found, value included
        }),
                  TTabrixResult::Ok);
        EXPECT_EQ(Failed, *C.Error != '\0');
        EXPECT_EQ(Table.GetErrorText(), C.Error);
        // The full text puts the table's FName and a dot in front, e.g. "Column.Source. - assigned
        // value must be a non-empty table." for a non-table.
        EXPECT_EQ(Table.GetFullErrorText(), *C.Error ? std::string("Column.Source.") + C.Error : "");
    }
}

TEST(LuaTableBase, BindingStoresTheTableUnderItsNameAndRangeAlsoAsSource) {
    TScriptState S;
    lua_State* L = S.Lua.L();
    TTestTable Parent, Range;
    ASSERT_EQ(S.Lua.Protected([&] {
        // With LuaNoRef as parent the table is bound under the global name "Column", which the
        // script below reaches directly.
        Parent.Bind(L, "Column", nullptr, nullptr, nullptr, nullptr, LuaNoRef);
        // Binding under Parent's reference makes Range reachable as Column.Range, and the script
        // shows Column.Source reaches the same table.
        Range.Bind(L, "Range", nullptr, nullptr, nullptr, nullptr, Parent.TableRef());
        // Both binds together leave the stack as it was found.
        EXPECT_EQ(lua_gettop(L), 1);
    }),
              TTabrixResult::Ok);
    EXPECT_NE(Parent.Tag(), Range.Tag());
    // Writing frompage through Column.Range and reading it through Column.Source checks that both
    // names lead to one table.
    ASSERT_EQ(S.Run("Column.Range.frompage = 3 print(Column.Source.frompage, Column.Range == Column.Source)"),
              TTabrixResult::Ok)
        << S.Error();
    EXPECT_EQ(S.Printed(), "3cannot-print");
}

struct TLocationCase {
    const char* Text;
    bool Valid;
    int Column;
    int Row;
};

TEST(LuaTableBase, LocationsAreOneOrTwoLettersAndAPlainRow) {
    const TLocationCase Cases[] = {
        {"A1", true, 0, 0},     {"IV65536", true, 255, 65535}, {"AB12", true, 27, 11},
        {"Z", true, 25, -1},    {"AA", true, 26, -1},          {"IV", true, 255, -1},
        {"IW", false, 256, -1}, {"A65537", false, 0, 65536},   {"A0", false, 0, -1},
        {"A05", false, 0, -1},  {"A-1", false, 0, -1},         {"A 1", false, 0, -1},
        {"a1", false, -1, 0},   {"", false, -1, -1},           {"1", false, -1, -1},
    };
    // Letters map to columns by their place in this alphabet; without it no location parses, as
    // the last check shows.
    TLuaTableBase::SetAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Column and Row start at 0 so each case shows what the parser writes even on failure,
        // e.g. -1 for a missing part.
        int Column = 0, Row = 0;
        // "AB12" gives column 1*26+1 = 27 and row 11, both zero-based; "IW" computes column 256,
        // past the last valid column 255, and is rejected.
        EXPECT_EQ(TLuaTableBase::ParseLocation(C.Text, Column, Row), C.Valid);
        EXPECT_EQ(Column, C.Column);
        EXPECT_EQ(Row, C.Row);
    }
    int Column = 0, Row = 0;
    // A cell location needs a row, while a column location must have none.
    EXPECT_TRUE(TLuaTableBase::ParseCellLocation("B7", Column, Row));
    EXPECT_FALSE(TLuaTableBase::ParseCellLocation("B", Column, Row));
    EXPECT_TRUE(TLuaTableBase::ParseColumnLocation("B", Column));
    EXPECT_FALSE(TLuaTableBase::ParseColumnLocation("B7", Column));
    // Until the sheet job sets the alphabet no location is valid.
    TLuaTableBase::SetAlphabet("");
    EXPECT_FALSE(TLuaTableBase::ParseLocation("A1", Column, Row));
}

TEST(LuaTableBase, FormatNamesMatchLongOrShortInAnyCase) {
    const std::pair<const char*, char> Cases[] = {
        {"general", '0'}, {"G", '0'},  {"TEXT", '1'}, {"n", '2'},     {"AltNumber", '3'}, {"b", 'A'},
        {"ab", 'B'},      {"d", '4'},  {"t", '5'},    {"T", '5'},     {"dt", '6'},        {"ad", '7'},
        {"altime", '8'},  {"at", '8'}, {"adt", '9'},  {"float", 'C'}, {"alttime", 'Z'},   {"", 'Z'},
    };
    for (const auto& [Name, Code] : Cases)
        EXPECT_EQ(TLuaTableBase::FormatCodeOf(Name), Code) << Name;
}

TEST(LuaTableBase, NumberPicturesNeedASeparatorAndASignAffix) {
    TLuaTableBase::NumbParse P;
    // Surrounding spaces are trimmed; '.' between digits is the decimal separator and the leading
    // "-" is the sign affix, placed before the number.
    ASSERT_TRUE(TLuaTableBase::ParseNumberPicture(" -9.99 ", P));
    EXPECT_EQ(P.Picture, "-9.99");
    EXPECT_EQ(P.DecimalSeparator, '.');
    EXPECT_EQ(P.SignAffix, "-");
    EXPECT_EQ(P.AffixLength, 1);
    EXPECT_FALSE(P.AffixIsSuffix);
    // ',' as separator and a sign affix after the digits, so AffixIsSuffix is true.
    ASSERT_TRUE(TLuaTableBase::ParseNumberPicture("9,9-", P));
    EXPECT_EQ(P.DecimalSeparator, ',');
    EXPECT_EQ(P.SignAffix, "-");
    EXPECT_TRUE(P.AffixIsSuffix);
    ASSERT_TRUE(TLuaTableBase::ParseNumberPicture("ab 9.9", P));
    EXPECT_EQ(P.SignAffix, "ab ");
    EXPECT_EQ(P.AffixLength, 3);
    ASSERT_TRUE(TLuaTableBase::ParseNumberPicture("9.99 CR", P));
    EXPECT_EQ(P.SignAffix, "R");
    EXPECT_TRUE(P.AffixIsSuffix);
    // "99.99" has no sign affix and "-999" no separator, so neither is a number picture.
    EXPECT_FALSE(TLuaTableBase::ParseNumberPicture("99.99", P));
    EXPECT_FALSE(TLuaTableBase::ParseNumberPicture("-999", P));
}

TEST(LuaTableBase, BooleanDateAndTimePictures) {
    TLuaTableBase::BoolParse B;
    // The picture is trimmed and lowercased, and a word is not numeric.
    ASSERT_TRUE(TLuaTableBase::ParseBooleanPicture(" YES ", B));
    EXPECT_EQ(B.Picture, "yes");
    EXPECT_EQ(B.Length, 3);
    EXPECT_FALSE(B.Numeric);
    ASSERT_TRUE(TLuaTableBase::ParseBooleanPicture("1", B));
    EXPECT_TRUE(B.Numeric);
    ASSERT_TRUE(TLuaTableBase::ParseBooleanPicture("-999", B));
    EXPECT_FALSE(B.Numeric);
    // A picture of blanks only is rejected.
    EXPECT_FALSE(TLuaTableBase::ParseBooleanPicture("  ", B));

    TLuaTableBase::DateParse D;
    // Positions are 1-based: in "dd/mm/yyyy" the day starts at 1, the month at 4 and the year at 7
    // with length 4.
    ASSERT_TRUE(TLuaTableBase::ParseDatePicture("DD/MM/YYYY", D));
    EXPECT_EQ(D.Picture, "dd/mm/yyyy");
    EXPECT_EQ(D.Length, 10);
    EXPECT_EQ(D.Day.Position, 1);
    EXPECT_EQ(D.Day.Length, 2);
    EXPECT_EQ(D.Month.Position, 4);
    EXPECT_EQ(D.Year.Position, 7);
    EXPECT_EQ(D.Year.Length, 4);
    EXPECT_FALSE(D.MonthName);
    // A four-letter month field sets MonthName.
    ASSERT_TRUE(TLuaTableBase::ParseDatePicture("dd-mmmm-yy", D));
    EXPECT_TRUE(D.MonthName);
    // A date picture without a year is rejected.
    EXPECT_FALSE(TLuaTableBase::ParseDatePicture("dd/mm", D));
    // D is reused here, and Month.Position reads 0, so a time picture leaves no date fields
    // behind.
    ASSERT_TRUE(TLuaTableBase::ParseTimePicture("hh:nn:ss", D));
    EXPECT_EQ(D.Second.Position, 7);
    EXPECT_EQ(D.Month.Position, 0);
    EXPECT_FALSE(TLuaTableBase::ParseTimePicture("hh", D));
    ASSERT_TRUE(TLuaTableBase::ParseDateTimePicture("dd/mm/yy hh:nn", D));
    // In "dd/mm/yy hh:nn" the minutes start at 13, after eight date characters, a space, "hh" and
    // ':'.
    EXPECT_EQ(D.Minute.Position, 13);
    // A date-time picture needs a time part as well as a date part.
    EXPECT_FALSE(TLuaTableBase::ParseDateTimePicture("dd/mm/yy", D));
}

} // namespace
