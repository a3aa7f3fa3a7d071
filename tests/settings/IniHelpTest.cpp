// The settings reference: every key the settings reader asks for is
// described, no description outlives its key, the defaults are the reader's,
// and the Markdown kept in doc/ is the one the code writes.

#include "settings/IniHelp.h"

#include <gtest/gtest.h>

#include "settings/IniDesc.h"
#include "tests/support/TestSupport.h"

namespace {

const TSettingsKey* Find(const std::vector<TSettingsKey>& Keys, std::string_view Section,
                         std::string_view Key) {
    for (const TSettingsKey& K : Keys)
        if (K.Section == Section && K.Key == Key)
            return &K;
    return nullptr;
}

} // namespace

TEST(IniHelp, EveryKeyTheReaderKnowsIsDescribed) {
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    size_t Read = 0;
    for (const TSettingsKey& K : Keys) {
        SCOPED_TRACE("[" + K.Section + "] " + K.Key);
        Read += K.Read;
        EXPECT_NE(K.Help, nullptr)
            << "the settings reader reads this key; describe it in settings/IniHelp_table.cpp";
        if (K.Help && K.Help->Takes != TKeyTakes::Markup && K.Help->Takes != TKeyTakes::Desktop) {
            EXPECT_TRUE(K.Read) << "described, but the settings reader does not read it";
        }
        if (K.Help) {
            EXPECT_FALSE(K.Help->Text.empty());
        }
    }
    EXPECT_GT(Read, 140u) << "the reader's keys were not all seen";
}

TEST(IniHelp, DefaultsAndKindsComeFromTheReader) {
    struct Case {
        const char* Section;
        const char* Key;
        const char* Kind;
        const char* Default;
    };
    const Case Cases[] = {
        {"SMTP", "PORT", "integer", "25"},
        {"SMTP", "AUTOACTIVE", "boolean", "0"},
        {"LPD", "PORT", "integer", "515"},
        {"LPD", "TIMEOUT", "integer", "10"},
        {"GENERAL", "KEEPDAYS", "integer", "999"},
        {"KEEP", "GENERATIONS", "integer", "999"},
        {"ENCRYPT", "MAXPAGES", "integer", "1000000"},
        {"ENCRYPT", "MASTER", "scrambled", ""},
        {"PDF", "COMPRESS", "integer", "0"},
        {"PORTRAIT", "PAGELENGTH", "float", "841.68"},
        {"LANDSCAPE", "PAGELENGTH", "float", "792.00"},
        {"OTHER", "REPINNAME", "hex characters", "5F"},
        {"ONERROR", "SUBJECT", "text", "Korvel Error report for job: &J"},
    };
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Section) + " " + C.Key);
        const TSettingsKey* K = Find(Keys, C.Section, C.Key);
        ASSERT_NE(K, nullptr);
        EXPECT_TRUE(K->Read);
        EXPECT_EQ(K->Kind, C.Kind);
        EXPECT_EQ(K->Default, C.Default);
    }
}

TEST(IniHelp, ExplainFindsKeysWithoutRegardToCase) {
    // The text is wrapped for a terminal; read it as one line.
    std::string One = SettingsExplainText("smtp", "autoactive");
    for (size_t At; (At = One.find("\n    ")) != std::string::npos;)
        One.replace(At, 5, " ");
    EXPECT_NE(One.find("[SMTP] AUTOACTIVE"), std::string::npos) << One;
    EXPECT_NE(One.find("next start"), std::string::npos) << One;
    EXPECT_EQ(One.find("[SMTP] SERVER"), std::string::npos) << "one key only";
    EXPECT_NE(SettingsExplainText("PORTRAIT", "MAXCPI").find("Characters per inch"), std::string::npos);
    EXPECT_NE(SettingsExplainText("FILTER").find("[FILTER] BURSTCODELEN"), std::string::npos);
    EXPECT_EQ(SettingsExplainText("SMTP", "NOSUCHKEY"), "");
}

TEST(IniHelp, TheReferenceInDocIsTheOneTheCodeWrites) {
    const std::string Kept = KvReadAll(KvSourceFolder() + "/doc/settings-reference.md");
    EXPECT_EQ(Kept, SettingsReferenceMarkdown()) << "regenerate it: build/stage/bin/korvel-tool settings "
                                                    "--reference --output doc/settings-reference.md";
}

// The overlay slots and extraction rules are explained under the names a
// markup gives them; a slot past the last is no section of a markup.
TEST(IniHelp, ExplainsTheNumberedMarkupSections) {
    struct Case {
        const char* Section;
        const char* Key;
        const char* Shown; // empty: nothing is explained
    };
    const Case Cases[] = {
        {"IMAGE", "", "[IMAGE] ALTNAME"},
        {"image7", "scale", "[IMAGE] SCALE"},
        {"IMAGE19", "BUTTON", "[IMAGE] BUTTON"},
        {"EXTRACT", "", "[EXTRACTn] REPTEXT"},
        {"EXTRACT1", "ROW", "[EXTRACTn] ROW"},
        {"EXTRACT20", "HOLD", "[EXTRACTn] HOLD"},
        {"IMAGE20", "", ""},
        {"IMAGE07", "", ""},
        {"EXTRACT0", "", ""},
        {"EXTRACT21", "PAGE", ""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Section) + " " + C.Key);
        const std::string Text = SettingsExplainText(C.Section, C.Key);
        if (*C.Shown == '\0')
            EXPECT_EQ(Text, "");
        else
            EXPECT_NE(Text.find(C.Shown), std::string::npos) << Text;
    }
}

// A whole number's range lives in its settings field alone: the
// description holds none of its own, and the reference, the explanation
// and the reader's checks all show the field's limits, or where the reader
// takes any number, the range the configuration program offers.
TEST(IniHelp, RangesAreTheFieldEntries) {
    const std::vector<TSettingsKey> Keys = SettingsKeys();
    const std::string Reference = SettingsReferenceMarkdown();
    int Limited = 0;
    for (const TIniDescField& F : TIniDesc::Fields()) {
        if (F.OfferedLimits().Empty())
            continue;
        ++Limited;
        SCOPED_TRACE("[" + std::string(F.Section) + "] " + std::string(F.Key));
        const TSettingsKey* K = Find(Keys, F.Section, F.Key);
        ASSERT_NE(K, nullptr);
        ASSERT_NE(K->Help, nullptr);
        EXPECT_TRUE(K->Help->Range.empty()) << "the range is the field's: " << K->Help->Range;
        const TIniLimits& Shown = F.Limits.Empty() ? F.Offered : F.Limits;
        const std::string Range = std::to_string(Shown.Min) + "-" + std::to_string(Shown.Max);
        const std::string Suffix = F.Check == TIniCheck::Refuses    ? " (else the service does not start)"
                                   : F.Check == TIniCheck::Defaults ? " (else the default, with a warning)"
                                                                    : "";
        EXPECT_NE(Reference.find("| " + std::string(F.Key) + " | integer | " +
                                 std::to_string(std::get<int32_t>(F.Default)) + " | " + Range + Suffix +
                                 " |"),
                  std::string::npos);
        std::string Explained = SettingsExplainText(F.Section, F.Key);
        for (size_t At; (At = Explained.find("\n    ")) != std::string::npos;)
            Explained.replace(At, 5, " ");
        EXPECT_NE(Explained.find("values " + Range + Suffix), std::string::npos) << Explained;
    }
    EXPECT_GT(Limited, 0);
    for (const TCheckedRange& R : CheckedRanges()) {
        SCOPED_TRACE("[" + std::string(R.Section) + "] " + std::string(R.Ident));
        const TIniDescField* F = FindIniField(R.Section, R.Ident);
        ASSERT_NE(F, nullptr);
        EXPECT_EQ(R.Min, F->Limits.Min);
        EXPECT_EQ(R.Max, F->Limits.Max);
        EXPECT_EQ(R.Refuses, F->Check == TIniCheck::Refuses);
    }
}
