#include "settings/PinFile.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/KvError.h"
#include "settings/AnsiText.h"

#include "tests/support/TestSupport.h"

TEST(PinFile, TextFormReadsAndRewrites) {
    KvTempDir Dir;
    const std::string Path = Dir.Write("a.ini", "lost=1\n; comment\n\n[ Smtp ]\n  key  =  value  \r\n"
                                                "bare line\rKEY2=\n[Other]\nX=1\n");
    TPinFile In(Path);
    EXPECT_EQ(In.ReadString("SMTP", "KEY", "d"), "value");
    EXPECT_EQ(In.ReadString("smtp", "key2", "d"), "");
    EXPECT_EQ(In.ReadString("smtp", "lost", "d"), "d");
    EXPECT_TRUE(In.SectionExists("other"));
    // Written back as it was, but for the line ends and a blank line after
    // each section.
    In.UpdateFile();
    EXPECT_EQ(KvReadAll(Path), "lost=1\r\n; comment\r\n\r\n[ Smtp ]\r\n  key  =  value  \r\nbare line\r\n"
                               "KEY2=\r\n\r\n[Other]\r\nX=1\r\n\r\n");
}

// An administrator's settings file keeps its notes, blank lines, order and
// spelling: a write changes only the line of its key.
TEST(PinFile, WritesKeepTheFileAsItWas) {
    const std::string File = "; Korvel settings of the print room\r\n"
                             "\r\n"
                             "[SMTP]\r\n"
                             "; the relay of the second floor\r\n"
                             "SERVER = mail.example.org\r\n"
                             "PORT=25\r\n"
                             "\r\n"
                             ";[LPD] below is for the AS/400\r\n"
                             "[LPD]\r\n"
                             "  PORT=515   ; not 5515\r\n"
                             "\r\n";
    struct Case {
        const char* Name;
        std::function<void(TPinFile&)> Change;
        std::string Text;
    };
    const Case Cases[] = {
        {"no change", [](TPinFile&) {}, File},
        {"the same value again", [](TPinFile& F) { F.WriteString("smtp", "server", "mail.example.org"); },
         File},
        {"a changed key", [](TPinFile& F) { F.WriteString("SMTP", "SERVER", "127.0.0.1"); },
         "; Korvel settings of the print room\r\n\r\n[SMTP]\r\n; the relay of the second floor\r\n"
         "SERVER=127.0.0.1\r\nPORT=25\r\n\r\n;[LPD] below is for the AS/400\r\n[LPD]\r\n"
         "  PORT=515   ; not 5515\r\n\r\n"},
        {"a new key after the last of its section",
         [](TPinFile& F) { F.WriteString("SMTP", "AUTOACTIVE", "1"); },
         "; Korvel settings of the print room\r\n\r\n[SMTP]\r\n; the relay of the second floor\r\n"
         "SERVER = mail.example.org\r\nPORT=25\r\nAUTOACTIVE=1\r\n\r\n;[LPD] below is for the AS/400\r\n"
         "[LPD]\r\n  PORT=515   ; not 5515\r\n\r\n"},
        {"a deleted key", [](TPinFile& F) { F.DeleteKey("SMTP", "PORT"); },
         "; Korvel settings of the print room\r\n\r\n[SMTP]\r\n; the relay of the second floor\r\n"
         "SERVER = mail.example.org\r\n\r\n;[LPD] below is for the AS/400\r\n[LPD]\r\n"
         "  PORT=515   ; not 5515\r\n\r\n"},
        {"a new section at the end", [](TPinFile& F) { F.WriteString("POP3", "SERVER", "pop.example.org"); },
         File + "[POP3]\r\nSERVER=pop.example.org\r\n\r\n"},
        {"numbered lines",
         [](TPinFile& F) {
             F.WriteLines({"a", "b"}, "LPD", "ALLOW", false);
         },
         "; Korvel settings of the print room\r\n\r\n[SMTP]\r\n; the relay of the second floor\r\n"
         "SERVER = mail.example.org\r\nPORT=25\r\n\r\n;[LPD] below is for the AS/400\r\n[LPD]\r\n"
         "  PORT=515   ; not 5515\r\nALLOW01=a\r\nALLOW02=b\r\n\r\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        const std::string Path = Dir.Write("Korvel.ini", File);
        TPinFile F(Path);
        C.Change(F);
        F.UpdateFile();
        EXPECT_EQ(KvReadAll(Path), C.Text);
    }
}

// Byte-order marks at the start, one or as many as editors left, are no
// part of the first line: the text reads the same and is written back once
// without them.
TEST(PinFile, ByteOrderMarksAreNoPartOfTheText) {
    for (const std::string Marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
        const TPinFile File = TPinFile::FromText(Marks + "[LPD]\r\nPORT=5515\r\n\r\n");
        EXPECT_EQ(File.ReadString("LPD", "PORT", ""), "5515");
        EXPECT_EQ(File.Text(), "[LPD]\r\nPORT=5515\r\n\r\n");
        EXPECT_EQ(TPinFile::FromText(Marks + Marks).Text(), "");
    }
}

TEST(PinFile, NotesAreNoEntries) {
    const TPinFile F = TPinFile::FromText("[A]\n; only a note\n\n[B]\n; a note\nbare\nK = v\n");
    EXPECT_FALSE(F.SectionExists("A"));
    EXPECT_EQ(F.ReadSectionValues("A"), TStringList{});
    EXPECT_EQ(F.ReadSectionValues("B"), (TStringList{"bare", "K=v"}));
    EXPECT_EQ(F.ReadSection("B"), TStringList{"K"});
}

TEST(PinFile, IntegersAndBooleans) {
    TPinFile F = TPinFile::FromText("[S]\nE=\nT=2\nH=0x1F\nD=$10\nN=-7\nBad=12a\nBig=99999999999\n");
    EXPECT_FALSE(F.ReadBool("S", "E", false));
    EXPECT_TRUE(F.ReadBool("S", "E", true));
    EXPECT_TRUE(F.ReadBool("S", "T", false));
    EXPECT_EQ(F.ReadInteger("S", "H", 0), 31);
    EXPECT_EQ(F.ReadInteger("S", "D", 0), 16);
    EXPECT_EQ(F.ReadInteger("S", "N", 0), -7);
    EXPECT_EQ(F.ReadInteger("S", "Bad", 5), 5);
    EXPECT_EQ(F.ReadInteger("S", "Big", 5), 5);
    EXPECT_EQ(F.ReadInteger("S", "Missing", 9), 9);
}

TEST(PinFile, Floats) {
    TPinFile F = TPinFile::FromText("[S]\nA=12,5\nB=12.5\nC=\nD=1.2.3\nE=-3e2\n");
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "A", 0), 12.5f);
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "B", 0), 12.5f);
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "C", 7), 7.0f);
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "D", 7), 7.0f);
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "E", 0), -300.0f);
    EXPECT_FLOAT_EQ(F.ReadFloat("S", "Missing", 0.123456f), 0.1235f);
    F.WriteFloat("S", "W", 950.4);
    EXPECT_EQ(F.ReadString("S", "W", ""), "950.40");
}

TEST(PinFile, FloatsByPicture) {
    struct Case {
        const char* Name;
        double Value;
        const char* Picture;
        const char* Text;
    };
    const Case Cases[] = {
        {"two decimals at least", 841.68f, "####0.00##;-####0.00", "841.68"},
        {"four at most", 841.8762f, "####0.00##;-####0.00", "841.8762"},
        {"rounded", 5.080076, "####0.00##", "5.0801"},
        {"trailing zeros dropped", 29.7f, "####0.00##", "29.70"},
        {"negative section", -10.123456, "####0.00##;-####0.00", "-10.12"},
        {"no negative section", -10.5, "####0.00##", "-10.50"},
        {"zero", 0, "####0.00##;-####0.00", "0.00"},
        {"rounds to zero: no sign", -0.00001, "####0.00##;-####0.00", "0.00"},
        {"whole digits", 7.26, "000.0", "007.3"},
        {"literals kept", 3.5, "0.00 pt", "3.50 pt"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(KvFormatFloat(C.Value, C.Picture), C.Text);
    }
    TPinFile F = TPinFile::FromText("");
    F.WriteFloat("S", "W", "####0.00##", 841.8762f);
    F.WriteUrlEncoded("S", "U", "50% off *today* + more");
    EXPECT_EQ(F.Text(), "[S]\r\nW=841.8762\r\nU=50%25+off+%2Atoday%2A+%2B+more\r\n\r\n");
    EXPECT_EQ(F.ReadUrlEncoded("S", "U", ""), "50% off *today* + more");
}

TEST(PinFile, MultiLineValues) {
    TPinFile F = TPinFile::FromText("");
    F.WriteLines({"a", "", "b", "", ""}, "S", "L", false);
    EXPECT_EQ(F.ReadSection("S"), (TStringList{"L01", "L03"}));
    TStringList Back;
    F.ReadLines(Back, "S", "L", false);
    EXPECT_EQ(Back, (TStringList{"a", "", "b"}));

    TStringList Many;
    for (int I = 0; I < 120; ++I)
        Many.push_back("x" + std::to_string(I));
    F.WriteLines(Many, "S", "M", false);
    EXPECT_EQ(F.ReadString("S", "M99", ""), "x98");
    EXPECT_FALSE(F.ValueExists("S", "M100"));
    F.WriteText("S", "M", "x\r\ny\n", false);
    EXPECT_EQ(F.ReadText("S", "M", false), "x\r\ny\r\n");
    EXPECT_EQ(F.ReadSection("S").size(), 4u);

    F.WriteText("S", "U", "a b+c%", true);
    EXPECT_EQ(F.ReadString("S", "U01", ""), "a+b%2Bc%25");
    EXPECT_EQ(F.ReadText("S", "U", true), "a b+c%\r\n");
}

TEST(PinFile, MultiLineValuesAmongOtherKeys) {
    // Numbered keys in any case; only <Ident> with two digits from 01 is a
    // line, and of a key written twice the first counts.
    TPinFile F = TPinFile::FromText("[S]\r\nL=plain\r\nl02=two\r\nL1=short\r\nL001=long\r\nL00=zero\r\n"
                                    "LX01=other\r\nL02=second two\r\nL05=five\r\n");
    TStringList Back;
    F.ReadLines(Back, "S", "L", false);
    EXPECT_EQ(Back, (TStringList{"", "two", "", "", "five"}));

    // Line 2 written over the first l02, line 1 appended, the first L05
    // deleted; the second L02 and the keys that are no lines stay.
    F.WriteLines({"one", "TWO"}, "S", "L", false);
    EXPECT_EQ(F.ReadSectionValues("S"), (TStringList{"L=plain", "l02=TWO", "L1=short", "L001=long",
                                                     "L00=zero", "LX01=other", "L02=second two", "L01=one"}));
    Back.clear();
    F.ReadLines(Back, "S", "L", false);
    EXPECT_EQ(Back, (TStringList{"one", "TWO"}));
}

TEST(PinFile, EscapedText) {
    EXPECT_EQ(UrlEncodeText("a b+c%"), "a+b%2Bc%25");
    EXPECT_EQ(UrlEncodeText(std::string("\xE9*#<>=;\x01\0z", 10)), "%E9%2A%23%3C%3E=;\x01z");
    EXPECT_EQ(UrlDecodeText("a+b%2Bc%25"), "a b+c%");
    EXPECT_EQ(UrlDecodeText("%zz!"), "!");
    EXPECT_EQ(UrlDecodeText("x%4"), "x\x04");
    EXPECT_EQ(UrlDecodeText("x%"), "x");
    TPinFile F = TPinFile::FromText("[S]\nE=\nV=a+b\n");
    EXPECT_EQ(F.ReadUrlEncoded("S", "E", "d+x"), "d+x");
    EXPECT_EQ(F.ReadUrlEncoded("S", "V", ""), "a b");
}

TEST(PinFile, HexCharsAndChar) {
    TPinFile F = TPinFile::FromText("[S]\nH=40B9F88EEB\nG=4G41\nO=414\nE=\nC=xyz\n");
    EXPECT_EQ(F.ReadHexChars("S", "H", ""), "\x40\xB9\xF8\x8E\xEB");
    EXPECT_EQ(F.ReadHexChars("S", "G", ""), "\xFF\x41");
    EXPECT_EQ(F.ReadHexChars("S", "O", ""), "A");
    EXPECT_EQ(F.ReadHexChars("S", "Missing", "A"), "");
    EXPECT_EQ(F.ReadHexChars("S", "Missing", "4142"), "AB");
    EXPECT_EQ(F.ReadHexChars("S", "E", "41"), "");
    EXPECT_EQ(F.ReadChar("S", "Missing", ""), ' ');
    EXPECT_EQ(F.ReadChar("S", "C", ""), 'x');
}

TEST(PinFile, ScrambledValues) {
    TPinFile F = TPinFile::FromText("[S]\nE=\nTen=0123456789\n");
    EXPECT_EQ(F.ReadCrypt("S", "E", "d"), "d");
    EXPECT_EQ(F.ReadCrypt("S", "Missing", "d"), "d");
    // A value that does not unscramble is never taken as an empty password.
    EXPECT_THROW(F.ReadCrypt("S", "Ten", "d"), KvError);
    F.WriteCrypt("S", "P", "s3cret");
    EXPECT_EQ(F.ReadString("S", "P", "").size(), 22u);
    EXPECT_EQ(F.ReadCrypt("S", "P", ""), "s3cret");
    F.WriteCrypt("S", "P", "");
    EXPECT_TRUE(F.ValueExists("S", "P"));
    EXPECT_EQ(F.ReadString("S", "P", "x"), "");
}

struct BlankCase {
    const char* Name;
    std::string In;
    std::string Out;
};
const BlankCase BlankCases[] = {
    {"plain", "Sales", "Sales"},
    {"CR LF inside", "a\r\n[WORK]", "a  [WORK]"},
    {"NUL", std::string("a\0b", 3), "a b"},
};

TEST(PinFile, HostTextStaysOnOneLine) {
    for (const auto& C : BlankCases) {
        SCOPED_TRACE(C.Name);
        KvTempDir Dir;
        TPinFile Out(Dir.Path("x.ini"));
        Out.WriteString("LPD", "TITLE", C.In);
        Out.UpdateFile();
        TPinFile In(Dir.Path("x.ini"));
        EXPECT_EQ(In.ReadString("LPD", "TITLE", ""), C.Out);
        EXPECT_FALSE(In.SectionExists("WORK"));
    }
}

TEST(PinFile, DeleteAndErase) {
    TPinFile F = TPinFile::FromText("[A]\nk=1\nk=2\n[B]\nx=1\n");
    EXPECT_EQ(F.ReadString("a", "K", ""), "1");
    F.DeleteKey("A", "k");
    EXPECT_EQ(F.ReadString("a", "K", ""), "2");
    F.EraseSection("b");
    EXPECT_EQ(F.ReadSections(), (TStringList{"A"}));
    F.WriteString("New", "K", "v");
    EXPECT_EQ(F.Text(), "[A]\r\nk=2\r\n\r\n[New]\r\nK=v\r\n\r\n");
}

// A settings file or markup an editor saved in UTF-8 reads as the same
// letters as one saved in Windows-1252, and is written back in UTF-8; one
// with a letter Windows-1252 lacks is no settings text, and its line is
// named. A Windows-1252 file with umlauts reads byte for byte as it did,
// and a job's control file is never read as an edited file.
TEST(PinFile, AnEditedFileInUtf8ReadsAsWritten) {
    KvTempDir Dir;
    struct Case {
        const char* Name;
        std::string File, Bytes;
        std::string Author; // as read, Windows-1252
        bool Utf8;
        std::string Fault;
    };
    const Case Cases[] = {
        {"markup in UTF-8", "a.mku", "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n", "M\xFCller", true, ""},
        {"settings in UTF-8 with a mark", "Korvel.ini",
         "\xEF\xBB\xBF[PDF]\nAUTHOR=J\xC3\xBCrgen \xE2\x82\xAC\n", "J\xFCrgen \x80", true, ""},
        {"markup in Windows-1252", "b.mku", "[PDF]\r\nAUTHOR=M\xFCller\r\n", "M\xFCller", false, ""},
        {"markup of ASCII", "c.mku", "[PDF]\r\nAUTHOR=Miller\r\n", "Miller", false, ""},
        {"markup with Cyrillic", "d.MKU", "[PDF]\r\nTITLE=ok\r\n\r\nAUTHOR=\xD0\x94\xD0\xBC\xC3\xBC\r\n",
         "??\xFC", true,
         "it is saved in UTF-8, and line 4 holds \"\xD0\x94\" (U+0414) and \"\xD0\xBC\" (U+043C), which "
         "Windows-1252 lacks"},
        {"control file in UTF-8", "LP000001.Con", "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n", "M\xC3\xBCller", false,
         ""},
        {"a program's own file in UTF-8", "KorvelConfig.ini", "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n",
         "M\xC3\xBCller", false, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir.Write(C.File, C.Bytes);
        TPinFile File(Path);
        EXPECT_EQ(File.ReadString("PDF", "AUTHOR", ""), C.Author);
        EXPECT_EQ(File.SavedInUtf8(), C.Utf8);
        EXPECT_EQ(File.TextFault(), C.Fault);
        EXPECT_EQ(File.UnkeptLine(), C.Fault.empty() ? 0u : 4u);
        EXPECT_EQ(TPinFile::FromText(C.Bytes, Path).ReadString("PDF", "AUTHOR", ""), C.Author);
    }

    // Written back in the form it was read in, a new value too.
    const std::string Utf8 =
        Dir.Write("e.mku", "; f\xC3\xBCr die Buchhaltung\r\n[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n");
    TPinFile Edited(Utf8);
    Edited.WriteString("PDF", "TITLE", "K\xE4se");
    Edited.UpdateFile();
    EXPECT_EQ(KvReadAll(Utf8),
              "; f\xC3\xBCr die Buchhaltung\r\n[PDF]\r\nAUTHOR=M\xC3\xBCller\r\nTITLE=K\xC3\xA4se\r\n\r\n");
    const std::string Ansi = Dir.Write("f.mku", "[PDF]\r\nAUTHOR=M\xFCller\r\n");
    TPinFile Kept(Ansi);
    Kept.WriteString("PDF", "TITLE", "K\xE4se");
    Kept.UpdateFile();
    EXPECT_EQ(KvReadAll(Ansi), "[PDF]\r\nAUTHOR=M\xFCller\r\nTITLE=K\xE4se\r\n\r\n");
    // Windows-1252 letters whose bytes would read as UTF-8 ("Ã¼") are
    // written in UTF-8, and read back as the same letters.
    const std::string Ascii = Dir.Write("g.mku", "[PDF]\r\nAUTHOR=Miller\r\n");
    TPinFile Odd(Ascii);
    Odd.WriteString("PDF", "TITLE", "Gr\xC3\xBCn");
    Odd.UpdateFile();
    EXPECT_EQ(KvReadAll(Ascii), "[PDF]\r\nAUTHOR=Miller\r\nTITLE=Gr\xC3\x83\xC2\xBCn\r\n\r\n");
    EXPECT_EQ(TPinFile(Ascii).ReadString("PDF", "TITLE", ""), "Gr\xC3\xBCn");
    // A job's control file keeps its bytes, a name a sender sent in UTF-8 too.
    const std::string Con = Dir.Write("LP000002.Con", "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n");
    TPinFile Job(Con);
    Job.WriteString("PDF", "TITLE", "Report");
    Job.UpdateFile();
    EXPECT_EQ(KvReadAll(Con), "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\nTITLE=Report\r\n\r\n");
}
