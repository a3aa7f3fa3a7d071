#include "jobs/JdescWrite.h"

#include <gtest/gtest.h>

#include "tests/support/JdescFixture.h"

namespace {

// The job LP000123 with three extracted fields and a host's attributes.
struct TTagJob {
    TJobBase Base{"[OTHER]\r\nNOTINATTR=2F\r\nREPINATTR=5F\r\n"};
    std::unique_ptr<TJdescWrite> Owned = Described<TJdescWrite>(Base.Context, Base.Con("[WORK]\r\n"));
    TJdescWrite& Job = *Owned;
    TTagJob() {
        Job.ExtractedFields = {"first", "second", "third"};
        Job.DateLong = "Monday, March 02, 2026 10:11:12";
        Job.DateNum = "20260302101112";
        Job.HostDateLong = "March 1, 2026";
        Job.HostDateShort = "260301";
        Job.User = "ops/eu";
        Job.Queue = "PRT/1";
        Job.SpoolFile = "QSYSPRT";
        Job.Brst = "B7";
        Job.Code = "C9";
        Job.PageCount = 12;
        Job.Duplicate = 2;
        Job.FreeForm = "has &J inside";
    }
    std::string Expand(std::string_view Text, bool FileNameForm = true,
                       const TStringList* Files = nullptr) const {
        return Job.ExpandTags(Text, Files, FileNameForm);
    }
};

struct TTagCase {
    const char* Text;
    const char* Result;
};

} // namespace

TEST(JobTextTags, TableOfCasesInEitherForm) {
    const TTagCase Cases[] = {
        {"Invoice &J", "Invoice LP000123"},
        {"&&J", "&J"},
        {"ends in &", "ends in &"},
        {"&Z and &0", "&Z and &0"},
        {"&2", "second"},
        {"&5", ""},
        {"&25", "&25"},
        {"&2x", "secondx"},
        {"&05", ""},
        {"%SST(&J 3 4)", "0001"},
        {"%SST(&J 3)", "000123"},
        {"%SST(&J 9 2)", "3"},
        {"%SST(&J,3,4)", "%SST(LP000123,3,4)"},
        {"%SST(&J 0 4)", "%SST(LP000123 0 4)"},
        {"%SST(&J 3 4", "%SST(LP000123 3 4"},
        {"%SST( &J 3 4)", "%SST( LP000123 3 4)"},
        {"a%SST(&2 2 3)b", "aecob"},
        {"%SST(&J 3\r\n4)", "%SST(LP000123 3\r\n4)"},
        {"&B &C &P &W", "B7 C9 12 2"},
        {"&X", "has &J inside"}, // a value is not expanded again
        {"&A &E &G &I &M &Y &a &z", "&A &E &G &I &M &Y &a &z"},
    };
    TTagJob T;
    for (const bool FileNameForm : {true, false})
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::string(C.Text) + (FileNameForm ? " (file name)" : " (display)"));
            EXPECT_EQ(T.Expand(C.Text, FileNameForm), C.Result);
        }
}

TEST(JobTextTags, FormsDifferInDatesAndCleanedValues) {
    TTagJob T;
    EXPECT_EQ(T.Expand("&D", false), "Monday, March 02, 2026 10:11:12");
    EXPECT_EQ(T.Expand("&D", true), "20260302101112");
    EXPECT_EQ(T.Expand("&d", false), "March 1, 2026");
    EXPECT_EQ(T.Expand("&d", true), "260301");
    EXPECT_EQ(T.Expand("&U", false), "ops/eu");
    EXPECT_EQ(T.Expand("&U", true), "ops_eu");
    EXPECT_EQ(T.Expand("&Q", true), "PRT_1");
    EXPECT_EQ(T.Expand("&F", true), "QSYSPRT");
    EXPECT_EQ(T.Expand(std::string("a\0b", 3), true), "ab");
}

// A name a sender wrote in UTF-8 beyond Windows-1252 (a Cyrillic user) makes
// the text it goes into UTF-8 as a whole, so the markup's "für" and the
// name read right together; a substring counts its characters. Names in
// Windows-1252 leave the text as it was.
TEST(JobTextTags, NamesInUtf8MakeTheWholeTextUtf8) {
    TTagJob T;
    const std::string Dima = "\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0";
    T.Job.User = Dima;
    T.Job.SpoolFile = "J\xFCrgen";
    EXPECT_EQ(T.Expand("&F f\xFCr &U", false), "J\xC3\xBCrgen f\xC3\xBCr " + Dima);
    EXPECT_EQ(T.Expand("%SST(&U 2 2)!", false), "\xD0\xB8\xD0\xBC!");
    EXPECT_EQ(T.Expand("%SST(&U 9 2) &F", false), "\xD0\xB0 J\xC3\xBCrgen");
    T.Job.User = "j\xF6rg";
    EXPECT_EQ(T.Expand("&F f\xFCr &U", false), "J\xFCrgen f\xFCr j\xF6rg");
}

TEST(JobTextTags, LargestFileInKilobytes) {
    TTagJob T;
    EXPECT_EQ(T.Expand("&S"), "0.0");
    T.Job.MaxFileSize = 1536;
    EXPECT_EQ(T.Expand("&S"), "1.5");
}

TEST(JobTextTags, FileListsAndLinks) {
    TTagJob T;
    const TStringList Files = {"a b.pdf", "c.txt"};
    EXPECT_EQ(T.Expand("&N", false, &Files), "\"a b.pdf\",c.txt");
    EXPECT_EQ(T.Expand("&N", false), "");
    EXPECT_EQ(T.Expand("&R", false, &Files), ""); // no link address
    T.Job.NotifyUrl = "U";
    T.Job.Mail.QuoteType = 0;
    EXPECT_EQ(T.Expand("&R", false, &Files), "U/a%20b.pdf U/c.txt ");
    T.Job.Mail.QuoteType = 2;
    EXPECT_EQ(T.Expand("&R", false, &Files),
              "<a href=\"U/a%20b.pdf\">a b.pdf</a> <a href=\"U/c.txt\">c.txt</a> ");
    EXPECT_EQ(T.Expand("&R", false), "");
}

TEST(JobTextTags, SubstringArguments) {
    struct TArgCase {
        const char* Text;
        bool Ok;
        int Start, Length;
    };
    const TArgCase Cases[] = {
        {" 3 4)", true, 3, 4},     {" 3)", true, 3, 999},    {"  3   4 x)", true, 3, 4},
        {" 0 4)", false, 0, 999},  {" 3 0)", false, 3, 0},   {" 3 4", false, 0, 999},
        {" 3\n4)", false, 0, 999}, {",3,4)", false, 0, 999}, {" x 4)", false, 0, 999},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        int Start = -7, Length = -7;
        EXPECT_EQ(TJdescWrite::ParseSubstringArgs(C.Text, 1, Start, Length), C.Ok);
        EXPECT_EQ(Start, C.Start);
        EXPECT_EQ(Length, C.Length);
    }
    EXPECT_EQ(TJdescWrite::EncodeBlanks(" a b "), "%20a%20b%20");
}
