// Mistakes in settings files and markups that the readers would pass over
// in silence: each is named with its section and key, and what a file
// holds correctly gives no word.

#include "settings/IniCheck.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/IniDesc.h"
#include "tests/support/TestSupport.h"

namespace {

// One input text and the exact list of messages expected for it, in the checker's order. An empty
// list means the text holds no mistake.
struct MistakeCase {
    const char* Name;
    std::string Text;
    TStringList Mistakes;
};

} // namespace

TEST(IniCheck, SettingsFileMistakes) {
    // Section and key names match regardless of case, and an empty value stands for the default.
    // Numbered keys count only in two-digit form from 01, so BODY7 and BODY00 are named. A window
    // section such as [StatusForm] takes any key. Each message quotes the default the reader falls
    // back to in its own format, such as 792.00 for a measure. A decimal comma still counts as a
    // number.
    const MistakeCase Cases[] = {
        {"keys as the readers read them",
         "[SMTP]\r\nPORT=25\r\n[keep]\r\ncreatefolders=1\r\n[LPD]\r\nPORT=5515\r\n",
         {}},
        {"an empty value stands for the default",
         "[KEEP]\r\nCREATEFOLDERS=\r\n[OTHER]\r\nLUAPAGES= \r\n",
         {}},
        {"numbered lines of a text", "[ONERROR]\r\nBODY01=one\r\nBODY99=last\r\n[PCL]\r\nCMD02=x\r\n", {}},
        {"the desktop programs' own keys and window sections",
         "[PDF]\r\nUOM=1\r\n[LPD]\r\nAUTO=1\r\n[StatusForm]\r\nTOP=3\r\nWHATEVER=1\r\n[LoggerForm]\r\nCW0="
         "40\r\n",
         {}},
        {"a mistyped section",
         "[LDP]\r\nPORT=5515\r\n",
         {"[LDP] is no section of the settings; nobody reads its keys."}},
        {"a mistyped key",
         "[LPD]\r\nPROT=5515\r\n",
         {"[LPD] PROT is no key of the settings; nobody reads it."}},
        {"a line number out of its form",
         "[MAIL]\r\nBODY01=Hello\r\nBODY7=x\r\nBODY00=y\r\n",
         {"[MAIL] BODY7 is no key of the settings; nobody reads it.",
          "[MAIL] BODY00 is no key of the settings; nobody reads it."}},
        {"a markup key in the settings",
         "[SIGN]\r\nSIGNING=1\r\nPAGE=1\r\n",
         {"[SIGN] PAGE is read from markups only; nobody reads it here."}},
        {"a flag in words",
         "[KEEP]\r\nCREATEFOLDERS=yes\r\n",
         {"[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1); the default 0 is used."}},
        {"a flag read as a number",
         "[PDF]\r\nDARKFONT=on\r\n",
         {"[PDF] DARKFONT=on is not a whole number; the default 0 is used."}},
        {"a whole number with a unit",
         "[OTHER]\r\nLUAPAGES=1 page\r\n",
         {"[OTHER] LUAPAGES=1 page is not a whole number; the default 1 is used."}},
        {"a measure with a unit",
         "[LANDSCAPE]\r\nPAGELENGTH=11in\r\n",
         {"[LANDSCAPE] PAGELENGTH=11in is not a number; the default 792.00 is used."}},
        {"a decimal comma is a number", "[PORTRAIT]\r\nPAGELENGTH=841,5\r\n", {}},
        // A number with a range of its own is named once, by the range's check.
        {"a checked range", "[SMTP]\r\nPORT=abc\r\n", {}},
        // A key written twice is named once, as a duplicate, with the first
        // value, the one read; a mistake is named for that value alone.
        {"a key written twice",
         "[KEEP]\r\nCREATEFOLDERS=yes\r\nGENPREFIX=a\r\ncreatefolders=1\r\n",
         {"[KEEP] CREATEFOLDERS is written 2 times; the first, CREATEFOLDERS=yes, is used and the others are "
          "passed over.",
          "[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1); the default 0 is used."}},
        {"a key written three times",
         "[LPD]\r\nLOG=1\r\nLOG=0\r\nLOG=1\r\n",
         {"[LPD] LOG is written 3 times; the first, LOG=1, is used and the others are passed over."}},
        {"a password written twice",
         "[ZIP]\r\nPASSWORD=abc\r\nPASSWORD=def\r\n",
         {"[ZIP] PASSWORD is written 2 times; the first is used and the others are passed over."}},
        // A reader finds the first section of a name alone: every key of a
        // later one is passed over, one the first lacks too, and the
        // section is named once, with its mistakes named once.
        {"a section appended again at the end",
         "[KEEP]\r\nGENPREFIX=a\r\nCREATEFOLDERS=yes\r\n[LPD]\r\nLOG=1\r\n[keep]\r\nGENPREFIX=b\r\n"
         "GENERATIONS=3\r\n",
         {"[KEEP] is written 2 times; only the first [KEEP] is read, and the keys of the later ones are "
          "passed over: GENPREFIX=b, GENERATIONS=3 (where the first has the key, its value holds; where it "
          "lacks it, the default). Join them into one section.",
          "[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1); the default 0 is used."}},
        {"a section written three times, a password among its keys",
         "[POP3]\r\nSERVER=a\r\n[POP3]\r\nPASS=0123456789ABCDEF\r\n[POP3]\r\nUSER=bob\r\n",
         {"[POP3] is written 3 times; only the first [POP3] is read, and the keys of the later ones are "
          "passed over: PASS, USER=bob (where the first has the key, its value holds; where it lacks it, the "
          "default). Join them into one section."}},
        {"a later section without keys",
         "[LPD]\r\nLOG=1\r\n[LPD]\r\n; nothing yet\r\n",
         {"[LPD] is written 2 times; only the first [LPD] is read, and the later ones hold no key."}},
        {"an unknown section written twice",
         "[LDP]\r\nPORT=1\r\n[LDP]\r\nPORT=2\r\n",
         {"[LDP] is no section of the settings; nobody reads its keys."}},
    };
    // The checker is given the TPinFile built from the text, which keeps repeated keys and
    // sections. Passwords are never quoted: the PASSWORD duplicate message and the [POP3] list
    // name the key alone, while other keys appear as key=value.
    for (const MistakeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(SettingsFileMistakes(TPinFile::FromText(C.Text)), C.Mistakes);
    }
}

TEST(IniCheck, MarkupFileMistakes) {
    // A markup accepts markup keys of settings sections, such as [SMTP] DEFAULTADDRESS and [PDF]
    // KEEPPDF, and the numbered IMAGE and EXTRACT sections up to IMAGE19 and EXTRACT20. IMAGE20,
    // EXTRACT0, all of [LPD] and the settings-only [SMTP] SERVER are named. A value no reader can
    // take is reported as passed over instead of naming a default.
    const MistakeCase Cases[] = {
        {"settings and markup keys",
         "[SMTP]\r\nDEFAULTADDRESS=a@example.com\r\n[PDF]\r\nCPI=3\r\nKEEPPDF=1\r\n",
         {}},
        {"overlay and extraction sections",
         "[IMAGE]\r\nFILE=logo.jpg\r\n[IMAGE19]\r\nTOP=10,5\r\n[EXTRACT1]\r\nROW=2\r\n[EXTRACT20]\r\nREPTEXT="
         "x\r\n",
         {}},
        {"the locators",
         "[FILTER]\r\nBURSTCODELEN=4\r\nBURSTCODLEN=4\r\n",
         {"[FILTER] BURSTCODLEN is no key of a markup; nobody reads it."}},
        {"slots past the last",
         "[IMAGE20]\r\nFILE=x.jpg\r\n[EXTRACT0]\r\nROW=1\r\n",
         {"[IMAGE20] is no section of a markup; nobody reads its keys.",
          "[EXTRACT0] is no section of a markup; nobody reads its keys."}},
        {"settings only the service reads",
         "[LPD]\r\nPORT=5515\r\n[SMTP]\r\nSERVER=mail.example.com\r\n",
         {"[LPD] is no section of a markup; nobody reads its keys.",
          "[SMTP] SERVER is no key of a markup; nobody reads it."}},
        {"values no reader takes",
         "[IMAGE3]\r\nTOP=1cm\r\n[KEEP]\r\nCREATEFOLDERS=yes\r\n",
         {"[IMAGE3] TOP=1cm is not a number; the markup's key is passed over.",
          "[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1); the markup's key is passed over."}},
        {"a section written twice",
         "[SMTP]\r\nDEFAULTADDRESS=a@example.com\r\n[SMTP]\r\nDEFAULTADDRESS=b@example.com\r\n",
         {"[SMTP] is written 2 times; only the first [SMTP] is read, and the keys of the later ones are "
          "passed over: DEFAULTADDRESS=b@example.com (where the first has the key, its value holds; where it "
          "lacks it, the default). Join them into one section."}},
    };
    for (const MistakeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A section written twice is reported the same way for markups as for settings, listing
        // the later keys with their values.
        EXPECT_EQ(MarkupFileMistakes(TPinFile::FromText(C.Text)), C.Mistakes);
    }
}

// The mistakes reach the description's warnings, which the hosts log, and
// the settings stay valid; the delivered settings have none.
TEST(IniCheck, MistakesAreWarningsOfAValidDescription) {
    // [SMTP] with an entry makes the text acceptable, so the misspelt [LDP] only adds a warning.
    // The LPD port stays 515 because no real [LPD] section exists.
    const TIniDesc Desc =
        TIniDesc::FromPinFile(TPinFile::FromText("[SMTP]\r\nHOLD=0\r\n[LDP]\r\nPORT=5515\r\n"));
    ASSERT_TRUE(Desc.Valid) << Desc.ErrorText;
    EXPECT_EQ(Desc.LpdPort, 515);
    EXPECT_EQ(Desc.Warnings, TStringList{"[LDP] is no section of the settings; nobody reads its keys."});

    // The staged delivered settings must give no warning at all, so every key put into that file
    // must also be known to the checker.
    const TIniDesc Delivered = TIniDesc::FromPinFile(TPinFile(KvStagedBase().DeliveredSettingsFile()));
    ASSERT_TRUE(Delivered.Valid) << Delivered.ErrorText;
    EXPECT_EQ(Delivered.Warnings, TStringList{});
}

TEST(IniCheck, ValuesBeforeTheyAreWritten) {
    struct Case {
        const char* Section;
        const char* Key;
        const char* Value;
        bool Markup;
        std::string Mistake;
    };
    // SettingsValueMistake checks one value before it is written, given its section, its key, the
    // value, and whether it is for a markup. It returns an empty text when the value is
    // acceptable. Unlike the file checks, the message stops after the fault and names no default.
    // A port outside 1 to 65535 quotes that range, and an empty value or lower-case names pass.
    const Case Cases[] = {
        {"LPD", "PORT", "5515", false, ""},
        {"lpd", "port", "", false, ""},
        {"LPD", "PORT", "55l5", false, "[LPD] PORT=55l5 is not a whole number."},
        {"LPD", "PORT", "70000", false, "[LPD] PORT=70000 is not a whole number from 1 to 65535."},
        // Outside its range a retry count takes its default with a warning when
        // read; only what keeps the service from starting is refused.
        {"SMTP", "RETRY", "500", false, ""},
        {"SMTP", "RETRY", "many", false, "[SMTP] RETRY=many is not a whole number."},
        {"KEEP", "CREATEFOLDERS", "yes", false, "[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1)."},
        {"KEEP", "CREATEFOLDERS", "yes", true, "[KEEP] CREATEFOLDERS=yes is not a flag (0 or 1)."},
        {"LANDSCAPE", "PAGEWIDTH", "8.5in", false, "[LANDSCAPE] PAGEWIDTH=8.5in is not a number."},
        {"SMTP", "SERVER", "mail.example.com", false, ""},
        {"IMAGE4", "SCALE", "big", true, "[IMAGE4] SCALE=big is not a number."},
        // Keys nobody reads are no business of this check.
        {"LDP", "PORT", "55l5", false, ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Section) + " " + C.Key + "=" + C.Value);
        EXPECT_EQ(SettingsValueMistake(C.Section, C.Key, C.Value, C.Markup), C.Mistake);
    }
}

// The markups of doc/examples hold only keys a markup's reader reads.
TEST(IniCheck, TheGuidesExampleMarkupsHaveNoMistakes) {
    int Markups = 0;
    // The examples are found under the source folder, so the test does not depend on the working
    // folder.
    for (const auto& Entry : std::filesystem::directory_iterator(KvSourceFolder() + "/doc/examples")) {
        if (Entry.path().extension() != ".mku")
            continue;
        ++Markups;
        SCOPED_TRACE(Entry.path().filename().string());
        EXPECT_EQ(MarkupFileMistakes(TPinFile(Entry.path().string())), TStringList{});
    }
    // Counting the markups makes the test fail when the folder holds none, instead of passing
    // without checking anything.
    EXPECT_GT(Markups, 0);
}
