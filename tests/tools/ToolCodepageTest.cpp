// The delivered code-page tables, their generator, and korvel-tool codepage
// and dest, run as separate processes on the staged installation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "platform/KvFile.h"
#include "settings/TransTable.h"
#include "tests/support/TestSupport.h"

namespace {

std::string StageRes() { return KvStagedBase().Res(); }

} // namespace

TEST(DeliveredCodePages, FifteenValidTablesAndTheDefault) {
    TTransTable Tables(StageRes());
    EXPECT_TRUE(Tables.Warnings().empty());
    std::set<std::string> Languages;
    std::stringstream List(Tables.Languages());
    for (std::string One; std::getline(List, One, ',');)
        Languages.insert(One);
    const std::set<std::string> Expected = {"37",   "1140", "1141", "1142", "1143", "1144", "1145", "1146",
                                            "1147", "1148", "1149", "870",  "875",  "1025", "1026"};
    EXPECT_EQ(Languages, Expected);
    for (const auto& L : Expected) {
        SCOPED_TRACE(L);
        EXPECT_NO_THROW(Tables.GetTable(std::stoi(L)));
    }
    EXPECT_EQ(Tables.DefaultLanguage(), 37);
    EXPECT_EQ(Tables.GetTable(0), Tables.GetTable(37));
}

TEST(DeliveredCodePages, CharactersOfThePublishedPages) {
    TTransTable Tables(StageRes());
    struct Case {
        int Language;
        int Code;
        int Char;
    };
    const Case Cases[] = {
        {37, 0xC1, 'A'},    {37, 0x5B, '$'},    {37, 0x4A, 0xA2},   {37, 0x9F, 0xA4},
        {37, 0x40, ' '},    {37, 0x81, 'a'},    {1140, 0x9F, 0x80}, // euro sign of the euro pages
        {1141, 0x4A, 0xC4}, {1141, 0x5A, 0xDC}, {1141, 0x7C, 0xA7}, {1141, 0x9F, 0x80},
        {1148, 0x9F, 0x80}, {875, 0x41, 0xC1}, // Greek capital alpha in Windows-1253
        {37, 0x15, 0},      {37, 0xFF, 0},     // controls are no characters
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Language << " " << std::hex << C.Code);
        EXPECT_EQ(Tables.GetTable(C.Language)[C.Code], C.Char);
    }
    EXPECT_EQ(Tables.EncodingName(37), "host");
    EXPECT_EQ(Tables.EncodingName(870), "1250");
    EXPECT_EQ(Tables.EncodingName(1025), "1251");
    EXPECT_EQ(Tables.EncodingName(875), "1253");
    EXPECT_EQ(Tables.EncodingName(1026), "1254");
    EXPECT_TRUE(Tables.EmbedFont(1025));
    EXPECT_TRUE(Tables.EmbedFont(875));
    EXPECT_FALSE(Tables.EmbedFont(870));
    EXPECT_EQ(Tables.NormalFont(1141), "Courier");
    // The font a Cyrillic or Greek table embeds is delivered beside it.
    for (int Language : {1025, 875}) {
        EXPECT_TRUE(KvFileExists(StageRes() + "/" + Tables.NormalFont(Language) + ".ttf"));
        EXPECT_TRUE(KvFileExists(StageRes() + "/" + Tables.BoldFont(Language) + ".ttf"));
    }
}

TEST(CodepageGenerator, MakesAnyEbcdicPageOnRequest) {
    KvTempDir Dir;
    const std::string Gen = KvStageProgram("korvel-codepage-gen");
    auto Made = KvRun(Gen, {"1047", Dir.Path("Ebcdic01047.txt")});
    ASSERT_EQ(Made.Status, 0) << Made.Err;
    TTransTable Tables(Dir.Root());
    EXPECT_EQ(Tables.Languages(), "1047");
    EXPECT_EQ(Tables.GetTable(1047)[0xAD], '[');
    EXPECT_EQ(Tables.GetTable(1047)[0xBD], ']');
    EXPECT_EQ(KvReadAll(Dir.Path("Ebcdic01047.txt")).find('\n'),
              KvReadAll(Dir.Path("Ebcdic01047.txt")).find("\r\n") + 1);

    auto Greek = KvRun(Gen, {"--ansi", "1253", "4971", Dir.Path("g.txt")});
    EXPECT_EQ(Greek.Status, 0) << Greek.Err;
    EXPECT_THAT(KvReadAll(Dir.Path("g.txt")), testing::HasSubstr(":ENC1253\r\n"));

    EXPECT_EQ(KvRun(Gen, {"99999", Dir.Path("x.txt")}).Status, 1);
    auto Ascii = KvRun(Gen, {"850", Dir.Path("x.txt")});
    EXPECT_EQ(Ascii.Status, 1);
    EXPECT_THAT(Ascii.Err, testing::HasSubstr("not a single-byte EBCDIC code page"));
    EXPECT_EQ(KvRun(Gen, {"37"}).Status, 2);
    auto Help = KvRun(Gen, {"--help"});
    EXPECT_EQ(Help.Status, 0);
    EXPECT_THAT(Help.Out, testing::HasSubstr(TTransTable::NumberedFileRule()));
    EXPECT_THAT(Help.Out, testing::HasSubstr(TTransTable::NumberedFileName(1141)));
    auto Version = KvRun(Gen, {"--version"});
    EXPECT_EQ(Version.Status, 0);
    EXPECT_EQ(Version.Out.rfind("korvel-codepage-gen ", 0), 0u) << Version.Out;
    EXPECT_EQ(Version.Out.find("usage"), std::string::npos) << Version.Out;
}

// A table is written as the installation's files are, readable by every
// account the umask leaves it to (0644 under 022): the service's account
// reads a table root made. A table written again over a narrower one, and
// one written under a narrower umask, follow the umask as well.
TEST(CodepageGenerator, WritesTablesEveryAccountReads) {
    KvTempDir Dir;
    const std::string Gen = KvStageProgram("korvel-codepage-gen");
    const struct {
        const char* Umask;
        const char* Page;
        const char* Name;
        unsigned Mode;
    } Cases[] = {
        {"022", "273", "Ebcdic0273.txt", 0644},
        {"022", "273", "Ebcdic0273.txt", 0644}, // again, over the first
        {"022", "37", "Ebcdic.txt", 0644},
        {"022", "37", "other.txt", 0644},
        {"027", "500", "Ebcdic0500.txt", 0640},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Umask) + " " + C.Name);
        const std::string Path = Dir.Path(C.Name);
        const KvRunResult R =
            KvRun("sh", {"-c", std::string("umask ") + C.Umask + "; exec \"$0\" \"$@\"", Gen, C.Page, Path});
        ASSERT_EQ(R.Status, 0) << R.Err;
        struct stat St {};
        ASSERT_EQ(::stat(Path.c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 07777, C.Mode);
    }
}

TEST(CodepageGenerator, RefusesATableThatWouldNotLoadOrPushAnotherOut) {
    // The delivered tables fill every numbered slot.
    KvTempDir Dir;
    KvLinkEachStagedResource(KvBaseFolder(Dir.Root()));
    const std::string Res = KvBaseFolder(Dir.Root()).Res();
    const std::string Before = TTransTable(Res).Languages();
    const std::string Gen = KvStageProgram("korvel-codepage-gen");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Says; // what the refusal names
    };
    const Case Cases[] = {
        // A sixteenth table would load, and the last in order would not.
        {"a sixteenth language", {"273", Res + "/Ebcdic0273.txt"}, "language 875 (Ebcdic0875.txt)"},
        {"one that sorts last", {"1047", Res + "/Ebcdic09999.txt"}, "gives language 9999, not 1047"},
        {"a name without a language", {"1141", Res + "/Ebcdic1141.txt"}, "name it Ebcdic01141.txt"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const KvRunResult R = KvRun(Gen, C.Args);
        EXPECT_EQ(R.Status, 1);
        EXPECT_THAT(R.Err, testing::HasSubstr(C.Says));
        EXPECT_THAT(R.Err, testing::HasSubstr("Nothing was written"));
        EXPECT_FALSE(KvFileExists(C.Args[1]));
        EXPECT_EQ(TTransTable(Res).Languages(), Before);
    }
    // A new table that sorts after the fifteen would be the one lost.
    const KvRunResult Last = KvRun(Gen, {"905", Res + "/Ebcdic0905.txt"});
    EXPECT_EQ(Last.Status, 1);
    EXPECT_THAT(Last.Err, testing::HasSubstr("language 905 (Ebcdic0905.txt, the new table)"));
    EXPECT_FALSE(KvFileExists(Res + "/Ebcdic0905.txt"));

    // A language's table made again replaces its own file, as does the default.
    const KvRunResult Again = KvRun(Gen, {"1141", Res + "/Ebcdic01141.txt"});
    EXPECT_EQ(Again.Status, 0) << Again.Err;
    EXPECT_EQ(KvRun(Gen, {"1141", Res + "/Ebcdic.txt"}).Status, 0);
    EXPECT_EQ(TTransTable(Res).Languages(), Before);
    EXPECT_EQ(TTransTable(Res).DefaultLanguage(), 1141);

    // With one table removed, the new one takes its slot.
    std::filesystem::remove(Res + "/Ebcdic0875.txt");
    const KvRunResult Swapped = KvRun(Gen, {"273", Res + "/Ebcdic0273.txt"});
    EXPECT_EQ(Swapped.Status, 0) << Swapped.Err;
    EXPECT_FALSE(TTransTable(Res).FileOfLanguage(273).empty());
}

TEST(ToolCodepage, TranslateAndLanguages) {
    EXPECT_EQ(KvRunTool({"codepage", StageRes(), "translate", "37", "C1F0F95B"}).Out, "A09$\n");
    EXPECT_EQ(KvRunTool({"codepage", StageRes(), "translate", "1141", "9f 4A"}).Out, "\x80\xC4\n");
    EXPECT_EQ(KvRunTool({"codepage", StageRes(), "translate", "0", "C1"}).Out, "A\n");

    auto Missing = KvRunTool({"codepage", StageRes(), "translate", "99", "C1"});
    EXPECT_EQ(Missing.Status, 1);
    EXPECT_THAT(Missing.Err, testing::HasSubstr("error 2: Missing Translation table for Language: 99"));
    EXPECT_EQ(KvRunTool({"codepage", StageRes(), "translate", "37", "C1F"}).Status, 2);
    EXPECT_EQ(KvRunTool({"codepage", StageRes(), "translate", "37", "XY"}).Status, 2);

    auto Languages = KvRunTool({"codepage", StageRes(), "languages"});
    EXPECT_EQ(Languages.Status, 0);
    EXPECT_THAT(Languages.Out, testing::HasSubstr("\n37\n"));
    EXPECT_THAT(Languages.Out, testing::EndsWith("\ndefault=37\n"));
    EXPECT_EQ(std::count(Languages.Out.begin(), Languages.Out.end(), '\n'), 16);

    KvTempDir Dir;
    Dir.Write("Ebcdic0500.txt", "ZZ 41\nF0 0\n");
    auto Warned = KvRunTool({"codepage", Dir.Root(), "languages"});
    EXPECT_EQ(Warned.Out, "500\ndefault=37\n");
    EXPECT_THAT(Warned.Err, testing::HasSubstr("Ebcdic0500.txt: line 1"));
}

TEST(ToolDest, ItemsAndAnswers) {
    KvTempDir Dir;
    Dir.Write("Markup/Sales.mka", "12                       a@example.com\r\n"
                                  "12                       *PRINT*3Laser\r\n"
                                  "13                       \\\\srv\\share\\out\r\n"
                                  "// 0 2 I\r\n");
    // A book outside the markup folder must stay out of reach.
    Dir.Write("Secret.mka", "                         thief@example.com\r\n// 0 0 I\r\n");
    const std::string Markup = Dir.Path("Markup");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Out;
    };
    // clang-format off
    const Case Cases[] = {
        {"print prefix", {"*PRINT*2Laser"}, "115\t-p2Laser\nmail=\nfile=\nprint=2,Laser\n"},
        {"two addresses", {"b@x.org; A@x.org"}, "110\tA@x.org\n110\tb@x.org\nmail=110,A@x.org;b@x.org\nfile=\nprint=\n"},
        {"none", {"*null*"}, "0\t-n\nmail=0,\nfile=0,\nprint=\n"},
        {"book by code",
         {"--markup", Markup, "*LIST*sales:12"},
         "115\t-p3Laser\n110\ta@example.com\nmail=110,a@example.com\nfile=\nprint=3,Laser\n"},
        {"network keep as keep", {"\\\\KEEP\\Invoices"}, "100\t*KEEP*Invoices\nmail=\nfile=100,*KEEP*Invoices\nprint=\n"},
        {"network keep as path",
         {"--unc-keep-is-path", "\\\\KEEP\\Invoices"},
         "101\t\\\\KEEP\\Invoices\nmail=\nfile=101,\\\\KEEP\\Invoices\nprint=\n"},
        {"text after --", {"--", "--x@y.z"}, "110\t--x@y.z\nmail=110,--x@y.z\nfile=\nprint=\n"},
        {"book outside the folder", {"--markup", Markup, "*LIST*../Secret"}, "mail=\nfile=\nprint=\n"},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::string> Args = {"dest"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        auto Result = KvRunTool(Args);
        EXPECT_EQ(Result.Status, 0) << Result.Err;
        EXPECT_EQ(Result.Out, C.Out);
    }
    EXPECT_EQ(KvRunTool({"dest"}).Status, 2);
    EXPECT_EQ(KvRunTool({"dest", "--bogus", "x"}).Status, 2);
}
