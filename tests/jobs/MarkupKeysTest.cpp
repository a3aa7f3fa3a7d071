// The settings reference against the markup reader: every key the
// conversion reads from a markup is described as one a markup may carry,
// and every key described as a markup's own is read.

#include <gtest/gtest.h>

#include "jobs/JdescConv.h"
#include "settings/IniHelp.h"
#include "tests/support/JdescFixture.h"

TEST(MarkupKeys, TheReferenceDescribesWhatTheMarkupReaderReads) {
    TJobBase Base;
    auto Job = Described<TJdescConv>(Base.Context, Base.Con("[LPD]\r\nQUEUE=PRT1\r\nSTREAMTYPE=EBCDIC\r\n"));
    // An empty markup, and one that opens the keys read only behind others:
    // the free pitches, the ZIP password, the workbook template.
    std::vector<TPinFile::TKeyRead> Reads;
    for (const char* Text : {"", "[PDF]\r\nCPI=9\r\nLPI=8\r\nCREATEEXL=1\r\n[ZIP]\r\nREQUIRED=1\r\n"}) {
        const TPinFile Markup = TPinFile::FromText(Text, Base.Dir.Path("Markup/X.mku"));
        Markup.RecordReads(&Reads);
        Job->ReadMarkup(Markup);
        Markup.RecordReads(nullptr);
    }

    for (const TPinFile::TKeyRead& R : Reads) {
        SCOPED_TRACE("[" + R.Section + "] " + R.Ident);
        const TKeyHelp* Help = FindKeyHelp(R.Section, R.Ident);
        ASSERT_NE(Help, nullptr)
            << "the markup reader reads this key; describe it in settings/IniHelp_table.cpp";
        EXPECT_TRUE(Help->InMarkup) << "described as a key markups do not carry";
    }
    // The last overlay slot and the last extraction rule are among them.
    auto WasRead = [&](std::string_view Section, std::string_view Key) {
        for (const TPinFile::TKeyRead& R : Reads)
            if (R.Section == Section && R.Ident == Key)
                return true;
        return false;
    };
    EXPECT_TRUE(WasRead("IMAGE19", "ALTNAME"));
    EXPECT_TRUE(WasRead("EXTRACT20", "HOLD"));

    for (const TKeyHelp& Help : KeyHelpTable()) {
        if (Help.Takes != TKeyTakes::Markup)
            continue;
        SCOPED_TRACE(std::string(Help.Section) + " " + std::string(Help.Key));
        bool Read = false;
        for (const TPinFile::TKeyRead& R : Reads)
            Read = Read || FindKeyHelp(R.Section, R.Ident) == &Help;
        EXPECT_TRUE(Read) << "described as a markup key, but the markup reader does not read it";
    }
}
