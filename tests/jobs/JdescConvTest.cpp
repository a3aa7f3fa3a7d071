#include "jobs/JdescConv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "jobs/JobControl.h"
#include "platform/KvError.h"
#include "platform/KvFile.h"
#include "platform/KvPath.h"
#include "settings/Addresses.h"
#include "settings/CryptBase.h"
#include "tests/support/FailsWith.h"
#include "tests/support/JdescFixture.h"

namespace {

std::string Scrambled(std::string_view Plain) {
    TCryptBase C;
    C.FSetPlain(Plain);
    return C.Crypt();
}

// A received job: its control file is [LPD] Lpd (lines "KEY=value\r\n"),
// then Rest.
std::string Received(std::string_view Lpd = {}, std::string_view Rest = {}) {
    return "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nUSER=OPS\r\n" + std::string(Lpd) +
           "[WORK]\r\nSTATCODE=1C\r\n" + std::string(Rest);
}

std::unique_ptr<TJdescConv> Build(TJobBase& B, std::string_view Con, std::string_view Job = "LP000123") {
    auto J = Described<TJdescConv>(B.Context, B.Con(Con, Job));
    EXPECT_TRUE(J->Locked);
    return J;
}

// The 96-byte formatted-stream header with the geometry fields set.
// A stream's geometry with the host-attribute flag and an orientation.
TStreamGeometry FromHost(int32_t Orientation) {
    TStreamGeometry G;
    G.Flags = FmtHeaderAttributes;
    G.Orientation = Orientation;
    return G;
}

} // namespace

// ---------------------------------------------------------------- control file

// The conversion reads a job's control file once it holds its lock: a job
// whose file is gone by then is left without a description, unlocked.
TEST(JdescConvFile, AControlFileGoneBeforeTheJobIsLockedIsNoControlData) {
    TJobBase B;
    const auto Missing = TJdescConv::Describe(B.Context, B.Dir.Path("Queue/Lpd/LP000999.Con"));
    ASSERT_FALSE(Missing);
    EXPECT_EQ(Missing.Fault(), TDescribeFault::NoControlData);
    EXPECT_EQ(Missing.Error().Code(), 999);
    EXPECT_EQ(Missing.Error().Text(), "No control data");
    EXPECT_FALSE(KvFileExists(B.Dir.Path("Temp/Lock/LP000999.lck")));
    EXPECT_FALSE(B.Context.JdescUnit().IsLocked("LP000999"));
}

// While the job is locked and no script or program has run, the control
// file is what the conversion last wrote, and is read from there; the
// record's file age is that write's. Once a script or program is about to
// run, what it writes is what is read.
TEST(JdescConvFile, TheControlFileIsTheOneWrittenUntilAScriptRuns) {
    TJobBase B;
    auto J = Build(B, Received());
    const std::string Con = J->ConPath;
    TPinFile Mine = J->ReadControlFile();
    EXPECT_EQ(Mine.ReadString("WORK", "DEBUG", ""), "1");
    Mine.WriteString("WORK", "STATCODE", "2C");
    J->UpdateControlFile(Mine, KvWriteSync::File);
    EXPECT_EQ(B.Read().ReadString("WORK", "STATCODE", ""), "2C");
    EXPECT_EQ(J->ReadControlFile().ReadString("WORK", "STATCODE", ""), "2C");
    EXPECT_EQ(J->ControlFileAge(), KvFileAge(Con));

    J->ForgetJobFiles();
    KvWriteFile(Con, "[WORK]\r\nSTATCODE=3C\r\n[LUA]\r\nRUN=1\r\n", KvWriteSync::File);
    EXPECT_EQ(J->ReadControlFile().ReadString("WORK", "STATCODE", ""), "3C");
    Mine = J->ReadControlFile();
    Mine.WriteString("WORK", "STATCODE", "4C");
    J->UpdateControlFile(Mine, KvWriteSync::File);
    KvOverwriteFile(Con, "[WORK]\r\nSTATCODE=5C\r\nX=1\r\n");
    EXPECT_EQ(J->ReadControlFile().ReadString("WORK", "STATCODE", ""), "5C");
    EXPECT_EQ(J->ControlFileAge(), KvFileAge(Con));
}

// ---------------------------------------------------------------- layers

TEST(JdescConvLayers, SettingsMarkupTagsAndScriptEachWin) {
    TJobBase B("[PDF]\r\nTITLE=settings\r\nSUBJECT=settings\r\nKEYWORDS=settings\r\nAUTHOR=settings\r\n");
    B.Markup("M1", "[PDF]\r\nTITLE=markup\r\nSUBJECT=markup\r\nKEYWORDS=markup\r\n");
    auto J = Build(B, Received("EDM=M1\r\nEDT=tag\r\nEDS=tag\r\n", "[LUA]\r\nDOCTITLE=script\r\nRUN=1\r\n"));
    EXPECT_EQ(J->DocAuthor, "settings");
    EXPECT_EQ(J->DocKeywords, "markup");
    EXPECT_EQ(J->DocSubject, "tag");
    EXPECT_EQ(J->DocTitle, "tag");
    EXPECT_EQ(B.Read().ReadString("WORK", "DEBUG", ""), "1");
    J->ApplyScriptResults();
    EXPECT_EQ(J->DocTitle, "script");
    EXPECT_EQ(J->DocSubject, "tag");
    const TPinFile F = B.Read();
    EXPECT_EQ(F.ReadString("LUA", "RUN", ""), "1");
    EXPECT_EQ(F.ReadString("WORK", "DEBUG", ""), "2");
}

TEST(JdescConvLayers, ScriptThatSwitchesTheMarkupRebuildsTheLayers) {
    TJobBase B("[PDF]\r\nSUBJECT=settings\r\nKEYWORDS=settings\r\n");
    B.Markup("M1", "[PDF]\r\nSUBJECT=m1\r\n[EXTRACT1]\r\nPAGE=1\r\nROW=1\r\nCOL=1\r\nLEN=2\r\n");
    B.Markup("M2", "[PDF]\r\nKEYWORDS=m2\r\nTITLE=m2\r\n");
    auto J = Build(B, Received("EDM=M1\r\nEDT=tag\r\n", "[LUA]\r\nMARKUP=M2\r\nDOCAUTHOR=script\r\n"));
    ASSERT_NE(J->GetExtraSpec(0), nullptr);
    J->ApplyScriptResults();
    EXPECT_EQ(J->Markup, "M2");
    EXPECT_TRUE(J->MarkupValid);
    EXPECT_EQ(J->DocSubject, "settings"); // M1 is gone
    EXPECT_EQ(J->DocKeywords, "m2");
    EXPECT_EQ(J->DocTitle, "tag");          // the job's tags again over the new markup
    EXPECT_EQ(J->DocAuthor, "script");      // then the other script keys
    EXPECT_NE(J->GetExtraSpec(0), nullptr); // M2's (empty) rules
    EXPECT_FALSE(J->GetExtraSpec(0)->IsValid());
}

TEST(JdescConvLayers, ScriptMarkupStarRemovesTheMarkup) {
    TJobBase B("[PDF]\r\nSUBJECT=settings\r\n");
    B.Markup("M1", "[PDF]\r\nSUBJECT=m1\r\n[IMAGE]\r\nALTNAME=/x/logo.jpg\r\n");
    auto J = Build(B, Received("EDM=M1\r\n", "[BURST]\r\nBRST=b1\r\n[LUA]\r\nMARKUP=*\r\n"));
    ASSERT_NE(J->GetGraphSpec(0), nullptr);
    J->ApplyScriptResults();
    EXPECT_EQ(J->Markup, "");
    EXPECT_FALSE(J->MarkupValid);
    EXPECT_EQ(J->DocSubject, "settings");
    EXPECT_EQ(J->Brst, "b1");
    EXPECT_EQ(J->GetGraphSpec(0), nullptr);
    TPinFile F(J->ConPath);
    J->WritePageSection(F);
    EXPECT_FALSE(F.ValueExists("PAGE", "MARKUP"));
}

TEST(JdescConvLayers, ScriptNamingTheSameMarkupChangesNothing) {
    TJobBase B;
    B.Markup("M1", "[PDF]\r\nSUBJECT=m1\r\n");
    auto J = Build(B, Received("EDM=M1\r\nEDS=tag\r\n", "[LUA]\r\nMARKUP=M1\r\n"));
    J->ApplyScriptResults();
    EXPECT_EQ(J->DocSubject, "tag");
    EXPECT_TRUE(J->MarkupValid);
}

TEST(JdescConvLayers, MarkupDocumentNameCarriesTheJobName) {
    TJobBase B("[PDF]\r\nSPECIALNAME=settings\r\n");
    B.Markup("CHK", "[PDF]\r\nSPECIALNAME=%SST(&J 3 4)\r\n");
    auto J = Build(B, Received("EDM=CHK\r\n"));
    EXPECT_TRUE(J->MarkupValid);
    J->SetPageCount(7);
    EXPECT_EQ(J->DocName, "0001");
    EXPECT_EQ(J->PageCount, 7);
}

TEST(JdescConvLayers, MissingMarkupIsMarkedAndTheSettingsStay) {
    TJobBase B("[PDF]\r\nTITLE=settings\r\n[OTHER]\r\nAUTOMARK=AUTO\r\n");
    B.Markup("AUTO", "[PDF]\r\nTITLE=auto\r\n");
    auto J = Build(B, Received("EDM=NOPE\r\n"));
    EXPECT_FALSE(J->MarkupValid);
    EXPECT_EQ(J->Markup, "NOPE");
    EXPECT_EQ(J->DocTitle, "settings"); // AUTOMARK is not tried
    TPinFile F(J->ConPath);
    J->WritePageSection(F);
    EXPECT_EQ(F.ReadString("PAGE", "MARKUP", ""), "*invalid: NOPE");
}

TEST(JdescConvLayers, MarkupNamesThatAreNotBareAreNotFound) {
    TJobBase B;
    B.Markup("OK", "[PDF]\r\nTITLE=ok\r\n");
    B.Dir.Write("Outside.mku", "[PDF]\r\nTITLE=outside\r\n");
    for (const char* Name : {"../Outside", "sub/OK", "sub\\OK", "..", "/etc/x"}) {
        SCOPED_TRACE(Name);
        auto J = Build(B, Received("EDM=" + std::string(Name) + "\r\n"));
        EXPECT_FALSE(J->MarkupValid);
        EXPECT_EQ(J->DocTitle, "");
        TPinFile F(J->ConPath);
        J->WritePageSection(F);
        EXPECT_EQ(F.ReadString("PAGE", "MARKUP", ""), std::string("*invalid: ") + Name);
    }
    // The same from a script.
    auto J = Build(B, Received({}, "[LUA]\r\nMARKUP=../Outside\r\n"));
    J->ApplyScriptResults();
    EXPECT_FALSE(J->MarkupValid);
    EXPECT_EQ(J->DocTitle, "");
}

TEST(JdescConvLayers, AutomaticAndQueueMarkups) {
    TJobBase B("[OTHER]\r\nAUTOMARK=A&J\r\nAUTOMARK2=SECOND\r\n");
    B.Markup("INVOICE", "[PDF]\r\nTITLE=queue\r\n");
    B.Markup("SECOND", "[PDF]\r\nTITLE=second\r\n");
    {
        auto J = Build(B, Received());
        EXPECT_EQ(J->Markup, "SECOND"); // ALP000123 does not exist
        EXPECT_TRUE(J->MarkupValid);
    }
    B.Use({});
    {
        auto J = Build(B, "[LPD]\r\nQUEUE=INVOICE:PRT\r\n[WORK]\r\n");
        EXPECT_EQ(J->Markup, "INVOICE");
        EXPECT_EQ(J->DocTitle, "queue");
    }
    {
        auto J = Build(B, "[LPD]\r\nQUEUE=:PRT\r\n[WORK]\r\n");
        EXPECT_EQ(J->Markup, "");
        EXPECT_TRUE(J->MarkupValid);
    }
}

// A markup the job names (EDM, its queue, a script) that is not in the
// markup folder: the job goes on without it, and says so in its log and its
// warnings. The settings' own markups are only tried.
TEST(JdescConvLayers, AMarkupTheJobNamesThatIsNotThereIsAWarning) {
    TJobBase B("[OTHER]\r\nAUTOMARK=AUTO\r\n");
    B.Markup("INVOICE", "[PDF]\r\nTITLE=queue\r\n");
    // A file whose name no markup may have, and a markup saved empty.
    B.Markup("Q4..FINAL", "[PDF]\r\nTITLE=refused\r\n");
    B.Markup("EMPTY", "");
    const std::string Folder = B.Dir.Path("Markup/");
    const auto Text = [&](const std::string& Name, const std::string& Whose) {
        return "Markup " + Name + Whose + " not found (no file " + Folder + Name +
               ".mku): the job is converted without a markup.";
    };
    const auto Refused = [&](const std::string& Name, const std::string& Whose) {
        return "Markup " + Name + Whose + " refused: a markup's name is the bare name of a file in " +
               Folder + ", without \"/\", \"\\\", \"..\" or NUL; the job is converted without a markup.";
    };
    const std::string Empty = "Markup EMPTY is empty (no bytes in " + Folder +
                              "EMPTY.mku): the job is converted with the settings alone.";
    struct TCase {
        std::string Lpd;
        std::string Lua;
        std::string Warning; // empty: none
    };
    const TCase Cases[] = {
        {"QUEUE=PRT1\r\nEDM=NOPE\r\n", "", Text("NOPE", "")},
        {"QUEUE=INVOIC:PRT\r\n", "", Text("INVOIC", " of queue INVOIC:PRT")},
        {"QUEUE=INVOICE:PRT\r\n", "", ""},
        {"QUEUE=:PRT\r\n", "", ""},
        {"QUEUE=PRT1\r\n", "", ""}, // AUTOMARK's markup AUTO is not there: passed over
        {"QUEUE=ONLINEFAX:x\r\n", "", ""},
        {"QUEUE=INVOICE:PRT\r\n", "[LUA]\r\nMARKUP=GONE\r\n", Text("GONE", "")},
        {"QUEUE=INVOIC:PRT\r\n", "[LUA]\r\nMARKUP=INVOICE\r\n", ""},
        {"QUEUE=PRT1\r\nEDM=Q4..FINAL\r\n", "", Refused("Q4..FINAL", "")},
        {"QUEUE=Q4..FINAL:PRT\r\n", "", Refused("Q4..FINAL", " of queue Q4..FINAL:PRT")},
        {"QUEUE=INVOICE:PRT\r\n", "[LUA]\r\nMARKUP=Q4..FINAL\r\n", Refused("Q4..FINAL", "")},
        {"QUEUE=PRT1\r\nEDM=EMPTY\r\n", "", Empty},
        {"QUEUE=EMPTY:PRT\r\n", "", Empty},
    };
    int Number = 200;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Lpd + C.Lua);
        const std::string Job = "LP000" + std::to_string(++Number);
        auto J = Build(B, "[LPD]\r\n" + C.Lpd + "[WORK]\r\nSTATCODE=1C\r\n" + C.Lua, Job);
        J->ApplyScriptResults();
        EXPECT_EQ(J->WarningCode, C.Warning.empty() ? 0 : 1101);
        EXPECT_EQ(J->WarningText, C.Warning);
        const std::string Log = KvReadAll(B.Dir.Path("Queue/Lpd/" + Job + ".Log"));
        if (!C.Warning.empty()) {
            EXPECT_NE(Log.find("Warning 1101: " + C.Warning + "\r\n"), std::string::npos) << Log;
        } else if (C.Lua.empty()) {
            EXPECT_EQ(Log.find("Warning"), std::string::npos) << Log;
        }
    }
}

// A markup file that cannot be a text of sections and keys (saved as
// UTF-16, a picture under its name, keys without a section) is not laid
// over the settings, wherever the job names it from; the job goes on with
// a warning that names the markup and why.
TEST(JdescConvLayers, AMarkupThatIsNoSettingsTextIsAWarning) {
    TJobBase B("[SMTP]\r\nDEFAULTADDRESS=ops@example.com\r\n");
    const std::string Keys = "[SMTP]\r\nDEFAULTADDRESS=alice@example.com\r\n[PDF]\r\nTITLE=markup\r\n";
    std::string Utf16 = "\xFF\xFE";
    for (const char C : Keys)
        Utf16 += std::string{C, '\0'};
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Lpd, Lua;
        const char* Reason;
    };
    const TCase Cases[] = {
        {"UTF-16, by EDM", Utf16, "QUEUE=PRT1\r\nEDM=INVOICE\r\n", "",
         "it is saved as UTF-16, with the byte-order mark FF FE"},
        {"UTF-16, by queue", Utf16, "QUEUE=INVOICE:PRT\r\n", "",
         "it is saved as UTF-16, with the byte-order mark FF FE"},
        {"cut short by NUL bytes, by script", Keys + std::string(64, '\0'), "QUEUE=PRT1\r\n",
         "[LUA]\r\nMARKUP=INVOICE\r\n", "it holds NUL bytes, the first at offset 63"},
        {"no section", "DEFAULTADDRESS=alice@example.com\r\n", "QUEUE=PRT1\r\nEDM=INVOICE\r\n", "",
         "it has no section line such as [SMTP]"},
    };
    int Number = 300;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        B.Markup("INVOICE", C.Bytes);
        const std::string Job = "LP000" + std::to_string(++Number);
        auto J = Build(B, "[LPD]\r\n" + C.Lpd + "[WORK]\r\nSTATCODE=1C\r\n" + C.Lua, Job);
        J->ApplyScriptResults();
        EXPECT_EQ(J->DefaultAddress, "ops@example.com");
        EXPECT_EQ(J->DocTitle, "");
        const std::string Warning = "Markup INVOICE is no settings text (" +
                                    B.Dir.Path("Markup/INVOICE.mku") + ": " + C.Reason +
                                    "): the job is converted without a markup.";
        EXPECT_EQ(J->WarningCode, 1101);
        EXPECT_EQ(J->WarningText, Warning);
        EXPECT_NE(
            KvReadAll(B.Dir.Path("Queue/Lpd/" + Job + ".Log")).find("Warning 1101: " + Warning + "\r\n"),
            std::string::npos);
        TPinFile F(J->ConPath);
        J->WritePageSection(F);
        EXPECT_EQ(F.ReadString("PAGE", "MARKUP", ""), "*invalid: INVOICE");
    }
}

// A markup an editor saved in UTF-8 is read as such ("Müller" as author,
// never "MÃ¼ller"); one with a letter Windows-1252 lacks is not read, and
// the warning names the line that holds it.
TEST(JdescConvLayers, AMarkupSavedInUtf8IsReadAsWrittenOrNamesItsLine) {
    TJobBase B("[SMTP]\r\nDEFAULTADDRESS=ops@example.com\r\n");
    B.Markup("INVOICE", "[SMTP]\r\nDEFAULTADDRESS=alice@example.com\r\n[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n"
                        "TITLE=K\xC3\xA4se f\xC3\xBCr &U\r\n");
    auto J = Build(B, "[LPD]\r\nQUEUE=INVOICE:PRT\r\nUSER=j\xF6rg\r\n[WORK]\r\nSTATCODE=1C\r\n", "LP000351");
    J->ApplyScriptResults();
    J->ResolveDocTexts();
    EXPECT_EQ(J->DefaultAddress, "alice@example.com");
    EXPECT_EQ(J->DocAuthor, "M\xFCller");
    EXPECT_EQ(J->DocTitle, "K\xE4se f\xFCr j\xF6rg");
    EXPECT_EQ(J->WarningCode, 0);

    B.Markup(
        "INVOICE",
        "[SMTP]\r\nDEFAULTADDRESS=alice@example.com\r\n[PDF]\r\nAUTHOR=\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0\r\n");
    auto R = Build(B, "[LPD]\r\nQUEUE=INVOICE:PRT\r\n[WORK]\r\nSTATCODE=1C\r\n", "LP000352");
    R->ApplyScriptResults();
    EXPECT_EQ(R->DefaultAddress, "ops@example.com");
    EXPECT_EQ(R->WarningCode, 1101);
    EXPECT_EQ(R->WarningText,
              "Markup INVOICE is no settings text (" + B.Dir.Path("Markup/INVOICE.mku") +
                  ": it is saved in UTF-8, and line 4 holds \"\xD0\x94\" (U+0414), \"\xD0\xB8\" "
                  "(U+0438), \"\xD0\xBC\" (U+043C) and \"\xD0\xB0\" (U+0430), which Windows-1252 "
                  "lacks): the job is converted without a markup.");
}

// A markup every account may write is not read, whether the job or its
// script names it: the job keeps the settings, no warning stands for it,
// and the job fails with why and how to mend it (its conversion, or the
// reading of its script's results).
TEST(JdescConvLayers, AMarkupOthersMayWriteIsNotReadAndFailsTheJob) {
    TJobBase B("[SMTP]\r\nDEFAULTADDRESS=ops@example.com\r\n");
    const std::string Path = B.Markup("INVOICE", "[SMTP]\r\nDEFAULTADDRESS=alice@example.com\r\n");
    ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
    const std::string Why = "The markup INVOICE (" + Path +
                            ") is not loaded: it may be written by every account (mode 0666), so any account "
                            "could change what the service runs. It is loaded again once that is mended: "
                            "chmod o-w " +
                            Path;
    auto J = Build(B, Received("EDM=INVOICE\r\n"), "LP000401");
    EXPECT_EQ(J->DefaultAddress, "ops@example.com");
    EXPECT_EQ(J->MarkupUnusable, Why);
    EXPECT_EQ(J->WarningCode, 0);
    auto S = Build(B, Received({}, "[LUA]\r\nMARKUP=INVOICE\r\n"), "LP000402");
    EXPECT_EQ(S->MarkupUnusable, "");
    EXPECT_THAT([&] { S->ApplyScriptResults(); }, FailsWith(9999, Why));
    EXPECT_EQ(S->DefaultAddress, "ops@example.com");
}

TEST(JdescConvLayers, DuplicateGetsOnlyTheMarkupItNames) {
    TJobBase B("[OTHER]\r\nAUTOMARK=AUTO\r\n");
    B.Markup("AUTO", "[PDF]\r\nTITLE=auto\r\n");
    B.Markup("OWN", "[PDF]\r\nTITLE=own\r\n");
    auto Clone = Build(B, Received({}, "[BURST]\r\nDUPLICATE=1\r\n"));
    EXPECT_EQ(Clone->DocTitle, "");
    EXPECT_EQ(Clone->Markup, "");
    auto Named = Build(B, Received("EDM=OWN\r\n", "[BURST]\r\nDUPLICATE=1\r\n"), "LP000124");
    EXPECT_EQ(Named->DocTitle, "own");
}

TEST(JdescConvLayers, PageRangeIsDroppedUnlessHonoured) {
    const std::string Os400 = "[OS400]\r\nRANGESTR=2\r\nRANGEEND=3\r\n";
    {
        TJobBase B;
        Build(B, Received({}, Os400));
        EXPECT_FALSE(B.Read().ValueExists("OS400", "RANGESTR"));
        EXPECT_FALSE(B.Read().ValueExists("OS400", "RANGEEND"));
    }
    {
        TJobBase B("[OTHER]\r\nHONORRANGE=1\r\n");
        auto J = Build(B, Received({}, Os400));
        EXPECT_EQ(J->RangeStart, 2);
        EXPECT_TRUE(B.Read().ValueExists("OS400", "RANGESTR"));
    }
    {
        TJobBase B("[OTHER]\r\nHONORRANGE=1\r\n");
        Build(B, Received({}, Os400 + "[BURST]\r\nSEQUENCE=0\r\n"));
        EXPECT_FALSE(B.Read().ValueExists("OS400", "RANGESTR"));
    }
}

TEST(JdescConvLayers, RasterAndMacroFileLists) {
    TJobBase B("[OTHER]\r\nRASTER=QSYSPRT,PRT\r\nMACROS=MAC1\r\n");
    auto Sysprt = Build(B, "[LPD]\r\nFILE=SYSPRT\r\n[WORK]\r\n");
    EXPECT_TRUE(Sysprt->RasterFile);
    auto Print = Build(B, "[LPD]\r\nFILE=PRINT\r\n[WORK]\r\n", "LP000124");
    EXPECT_FALSE(Print->RasterFile);
    auto Macro = Build(B, "[LPD]\r\nFILE=MAC1\r\n[WORK]\r\n", "LP000125");
    EXPECT_EQ(Macro->MacroNumber, 1);
    auto Tagged = Build(B, "[LPD]\r\nFILE=MAC1\r\nEHP=5\r\n[WORK]\r\n", "LP000126");
    EXPECT_EQ(Tagged->MacroNumber, 5);
}

TEST(JdescConvLayers, DropMarkupGoesBackToSettingsAndTags) {
    TJobBase B("[PDF]\r\nTITLE=settings\r\n");
    B.Markup(
        "M1",
        "[PDF]\r\nTITLE=markup\r\nSUBJECT=markup\r\n[EXTRACT1]\r\nPAGE=1\r\nROW=1\r\nCOL=1\r\nLEN=1\r\n");
    auto J = Build(B, Received("EDM=M1\r\nEDK=tag\r\n"));
    EXPECT_EQ(J->DocTitle, "markup");
    J->DropMarkup();
    EXPECT_EQ(J->DocTitle, "settings");
    EXPECT_EQ(J->DocSubject, "");
    EXPECT_EQ(J->DocKeywords, "tag");
    EXPECT_EQ(J->GetExtraSpec(0), nullptr);
    EXPECT_EQ(B.Read().ReadString("WORK", "REJECTMARK", ""), "1");
}

// ---------------------------------------------------------------- markup keys

TEST(JdescConvMarkup, OverrideForms) {
    struct TCase {
        const char* Name;
        std::string Markup;
        std::function<void(const TJdescConv&)> Check;
    };
    const std::string Settings = "[PRINT]\r\nCOPIES=4\r\n[SMTP]\r\nSERVER=x\r\nHOLD=1\r\nEXTRAADDRESS=extra@"
                                 "x\r\n[KEEP]\r\nRENAMELATEST=1\r\n";
    // clang-format off
    const TCase Cases[] = {
        {"copies 1", "[PRINT]\r\nCOPIES=1\r\n", [](auto& J) { EXPECT_EQ(J.PrintCopies, 0); }},
        {"copies 3", "[PRINT]\r\nCOPIES=3\r\n", [](auto& J) { EXPECT_EQ(J.PrintCopies, 2); }},
        {"copies 0", "[PRINT]\r\nCOPIES=0\r\n", [](auto& J) { EXPECT_EQ(J.PrintCopies, 4); }},
        {"hold 2", "[SMTP]\r\nHOLD=2\r\n", [](auto& J) { EXPECT_TRUE(J.Mail.Hold); }},
        {"hold absent", "[PDF]\r\nX=1\r\n", [](auto& J) { EXPECT_TRUE(J.Mail.Hold); }},
        {"hold -1", "[SMTP]\r\nHOLD=-1\r\n", [](auto& J) { EXPECT_FALSE(J.Mail.Hold); }},
        {"extra one char", "[SMTP]\r\nEXTRAADDRESS=*\r\n", [](auto& J) { EXPECT_EQ(J.ExtraAddress, ""); }},
        {"extra two chars", "[SMTP]\r\nEXTRAADDRESS=ab\r\n", [](auto& J) { EXPECT_EQ(J.ExtraAddress, "ab"); }},
        {"rename 3", "[KEEP]\r\nRENAMELATEST=3\r\n",
         [](auto& J) { EXPECT_TRUE(J.MergeDupFiles); EXPECT_TRUE(J.RenameLatest); }},
        {"rename 0", "[KEEP]\r\nRENAMELATEST=0\r\n", [](auto& J) { EXPECT_FALSE(J.RenameLatest); }},
        {"correction absent", "[PDF]\r\nX=1\r\n", [](auto& J) { EXPECT_TRUE(J.Correction); }},
        {"correction 0", "[PDF]\r\nCORRECTION=0\r\n", [](auto& J) { EXPECT_FALSE(J.Correction); }},
        {"cpi free default", "[PDF]\r\nCPI=9\r\n", [](auto& J) { EXPECT_FLOAT_EQ(J.Geometry.CharWidth, 144.0f); }},
        {"cpi 13.3", "[PDF]\r\nCPI=4\r\n",
         [](auto& J) { EXPECT_FLOAT_EQ(J.Geometry.CharWidth, 1440.0f / 13.3f); }},
        {"lpi free", "[PDF]\r\nLPI=8\r\nLPIFREE=8\r\n", [](auto& J) { EXPECT_FLOAT_EQ(J.Geometry.LineHeight, 180.0f); }},
        {"lpi past the table", "[PDF]\r\nLPI=9\r\n", [](auto& J) { EXPECT_EQ(J.Geometry.LineHeight, 0.0f); }},
        {"page size with comma", "[PDF]\r\nPAGELENGTH=595,44\r\n",
         [](auto& J) { EXPECT_FLOAT_EQ(J.Geometry.PageLength, 595.44f); }},
        {"compress 10 keeps", "[PDF]\r\nCOMPRESS=10\r\n", [](auto& J) { EXPECT_EQ(J.Compress, 0); }},
        {"compress 3", "[PDF]\r\nCOMPRESS=3\r\n", [](auto& J) { EXPECT_EQ(J.Compress, 3); }},
        {"generations -1", "[KEEP]\r\nGENERATIONS=-1\r\n", [](auto& J) { EXPECT_EQ(J.Generations, 0); }},
        {"zip password only with zip", "[ZIP]\r\nPASSWORD=pw\r\n", [](auto& J) { EXPECT_EQ(J.ZipPassword, ""); }},
        {"zip password", "[ZIP]\r\nREQUIRED=1\r\nPASSWORD=pw\r\n", [](auto& J) { EXPECT_EQ(J.ZipPassword, "pw"); }},
        {"master one char clears", "[ENCRYPT]\r\nMASTER=" + Scrambled("x") + "\r\n",
         [](auto& J) { EXPECT_EQ(J.Encrypt.Master, ""); }},
        {"master", "[ENCRYPT]\r\nMASTER=" + Scrambled("boss") + "\r\n",
         [](auto& J) { EXPECT_EQ(J.Encrypt.Master, "boss"); }},
        {"signature place", "[SIGN]\r\nSIGNING=2\r\nLEFT=100.7\r\nTOP=200\r\nSCALE=0.5\r\n",
         [](auto& J) {
             EXPECT_EQ(J.Sign.Store, 2);
             EXPECT_EQ(J.Sign.Left, 100);
             EXPECT_EQ(J.Sign.Top, 200);
             EXPECT_FLOAT_EQ(J.Sign.Scale, 0.5f);
         }},
        {"simple filter, no row", "[FILTER]\r\nADVANCED=0\r\nADDRFROMROW=0\r\nADDRFROMCOL=5\r\n",
         [](auto& J) { EXPECT_EQ(J.AddressLocator.Pattern, ""); EXPECT_FALSE(J.AddressAdvanced); }},
        {"simple filter, fixed", "[FILTER]\r\nADVANCED=0\r\nADDRFROMROW=2\r\nADDRFROMCOL=5\r\nADDRBEGCOD=<\r\n",
         [](auto& J) {
             EXPECT_EQ(J.AddressLocator.Pattern, " ");
             EXPECT_EQ(J.AddressLocator.ToRow, 2);
             EXPECT_EQ(J.AddressLocator.CodeLen, 0);
             EXPECT_EQ(J.AddressLocator.BegChar, '<');
             EXPECT_EQ(J.AddressLocator.EndChar, ' ');
         }},
        {"advanced filter", "[FILTER]\r\nADDRPATTERN=To:\r\nBOOKPATTERN=Inv\r\nADDRBOOK=BOOK1\r\n",
         [](auto& J) {
             EXPECT_EQ(J.AddressLocator.Pattern, "To:");
             EXPECT_EQ(J.AddressLocator.CodeLen, 1);
             EXPECT_EQ(J.BurstLocator.CodeLen, 0);
             EXPECT_EQ(J.BookmarkLocator.CodeLen, 1);
             EXPECT_EQ(J.AddrBook, "BOOK1");
             EXPECT_EQ(J.HoldNoAddr, 1);
             EXPECT_TRUE(J.SkipAfterBurst);
         }},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJobBase B(Settings);
        B.Markup("M", C.Markup);
        auto J = Build(B, Received("EDM=M\r\n"));
        ASSERT_TRUE(J->MarkupValid);
        C.Check(*J);
    }
}

TEST(JdescConvMarkup, BurstPartKeepsItsAddressBook) {
    TJobBase B;
    B.Markup("M", "[FILTER]\r\nADDRBOOK=MARKUPBOOK\r\nHOLDNOADDR=4\r\n");
    auto J =
        Build(B, Received("EDM=M\r\n", "[BURST]\r\nSEQUENCE=1\r\nADDRBOOK=PARTBOOK\r\nHOLDNOADDR=2\r\n"));
    EXPECT_EQ(J->AddrBook, "PARTBOOK");
    EXPECT_EQ(J->HoldNoAddr, 2);
}

TEST(JdescConvMarkup, CloneTagLines) {
    TJobBase B;
    B.Markup("INV",
             "[OTHER]\r\nCOPYTAGS01=INV2\r\nCOPYTAGS02=*EMA=x\r\nCOPYTAGS03=  \r\nCOPYTAGS04=EMA=y\r\n");
    auto J = Build(B, Received("EDM=INV\r\n"));
    ASSERT_TRUE(J->CloneTags);
    EXPECT_EQ(*J->CloneTags, (TStringList{"EDM=INV2 ", "EDM=INV EMA=x", "EMA=y"}));
}

TEST(JdescConvMarkup, SpreadsheetTemplates) {
    TJobBase B("[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=NOSUCH\r\n");
    B.Dir.Write("Markup/T1.xls", "x");
    B.Dir.Write("Outside.xls", "x");
    B.Markup("M1", "[PDF]\r\nEXLTEMPLATE=T1.xls\r\n");
    B.Markup("M2", "[PDF]\r\nEXLTEMPLATE=MISSING\r\n");
    B.Markup("M3", "[PDF]\r\nEXLTEMPLATE=../Outside\r\n");
    B.Markup("T1", "[PDF]\r\nX=1\r\n");
    // An .xlsx template serves where there is no .xls of its name; its
    // workbook keeps the Excel 2007 format.
    B.Dir.Write("Markup/T2.xlsx", "x");
    B.Dir.Write("Markup/T1.xlsx", "x");
    B.Markup("M4", "[PDF]\r\nEXLTEMPLATE=T2\r\n");
    struct TCase {
        const char* Markup;
        bool CreateExl;
        const char* Template;
        const char* TemplateFile; // below Markup/
        const char* Workbook;     // the workbook's extension
    };
    const TCase Cases[] = {
        {"M1", true, "T1", "T1.xls", ".xls"},
        {"M2", true, "*MISSING", "", ".xls"},
        {"M3", true, "*../Outside", "", ".xls"},
        {"T1", true, "T1", "T1.xls", ".xls"}, // the markup's own name
        {"M4", true, "T2", "T2.xlsx", ".xlsx"},
        {"NOPE", false, "", "", ".xls"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Markup);
        auto J = Build(B, Received("EDM=" + std::string(C.Markup) + "\r\n"));
        EXPECT_EQ(J->CreateExl, C.CreateExl);
        EXPECT_EQ(J->ExcelTemplate, C.Template);
        const std::string File = TJdescWrite::SheetTemplateFile(J->MarkupFolder, J->ExcelTemplate);
        EXPECT_EQ(File, *C.TemplateFile ? J->MarkupFolder + C.TemplateFile : "");
        EXPECT_EQ(J->WorkbookFile(), KvChangeExtension(J->ConPath, C.Workbook));
    }
}

// ---------------------------------------------------------------- user-data tags

TEST(JdescConvTags, TagForms) {
    struct TCase {
        const char* Tags;
        std::function<void(const TJdescConv&)> Check;
    };
    const std::string Settings =
        "[PDF]\r\nCREATEEXL=1\r\nEXLTEMPLATE=SET\r\n[ZIP]\r\nREQUIRED=1\r\nPASSWORD=12345\r\n"
        "[SMTP]\r\nSERVER=x\r\nDEFAULTADDRESS=dest@x\r\n[ENCRYPT]\r\nCOPY=1\r\nFIELDS=1\r\n";
    // clang-format off
    const TCase Cases[] = {
        {"ECA=01", [](auto& J) { EXPECT_TRUE(J.CreateAsc); }},
        {"ECA=yes", [](auto& J) { EXPECT_FALSE(J.CreateAsc); }},
        // The tag's template is taken as written; it is missing when the
        // step comes to make the workbook.
        {"ECX=INVOICE", [](auto& J) {
             EXPECT_TRUE(J.CreateExl);
             EXPECT_EQ(J.ExcelTemplate, "INVOICE");
             EXPECT_EQ(J.MissingSheetTemplate(), "INVOICE");
         }},
        {"ECX=0", [](auto& J) { EXPECT_FALSE(J.CreateExl); EXPECT_EQ(J.ExcelTemplate, ""); }},
        {"ECX=-1", [](auto& J) { EXPECT_FALSE(J.CreateExl); EXPECT_EQ(J.ExcelTemplate, ""); }},
        {"ECX=../../x", [](auto& J) {
             EXPECT_FALSE(J.CreateExl);
             EXPECT_EQ(J.ExcelTemplate, "*../../x");
             EXPECT_EQ(J.MissingSheetTemplate(), "../../x");
         }},
        {"ECZ=1", [](auto& J) { EXPECT_TRUE(J.CreateZip); EXPECT_EQ(J.ZipPassword, ""); }},
        {"ECZ=0", [](auto& J) { EXPECT_FALSE(J.CreateZip); }},
        {"EDC=7", [](auto& J) { EXPECT_EQ(J.Compress, 7); }},
        {"EDC=x", [](auto& J) { EXPECT_EQ(J.Compress, 0); }},
        {"EMA=*", [](auto& J) { EXPECT_EQ(J.DefaultAddress, "dest@x"); }},
        {"EMA=", [](auto& J) { EXPECT_EQ(J.DefaultAddress, ""); }},
        {"EPN=PRN1", [](auto& J) { EXPECT_EQ(J.PrinterName, "PRN1"); EXPECT_EQ(J.PrintCopies, 1); }},
        {"EPC=0", [](auto& J) { EXPECT_EQ(J.PrinterName, ""); EXPECT_EQ(J.PrintCopies, 0); }},
        {"EET=10",
         [](auto& J) {
             EXPECT_TRUE(J.Encrypt.AllowPrint);
             EXPECT_FALSE(J.Encrypt.AllowChange);
             EXPECT_TRUE(J.Encrypt.AllowCopy);
             EXPECT_TRUE(J.Encrypt.AllowFields);
         }},
        {"EHP=abc", [](auto& J) { EXPECT_EQ(J.MacroNumber, -2); }},
        {"EMT=two+words%0D%0Anext", [](auto& J) { EXPECT_EQ(J.Mail.Body, "two words\r\nnext"); }},
        // No store is a host's to choose unless the settings or the markup say so.
        {"EEC=3", [](auto& J) { EXPECT_EQ(J.Sign.Store, 0); }},
        {"EEC=0", [](auto& J) { EXPECT_EQ(J.Sign.Store, 0); }},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Tags);
        TJobBase B(Settings);
        auto J = Build(B, Received(std::string(C.Tags) + "\r\n"));
        C.Check(*J);
    }
    // Without an ECZ tag a password of digits from the settings stays.
    TJobBase B(Settings);
    auto J = Build(B, Received());
    EXPECT_EQ(J->ZipPassword, "12345");
}

// A host's EEC chooses only a store its queue may sign with: the markup's
// own, or one that [SIGN] HOSTSTORES of the settings or the markup lists;
// EEC=0 asks for no signature only where none is asked for. A tag refused
// (another store, 0 on a signing queue, a value that is no store number)
// keeps what the markup or the settings gave, and the job's log says what
// was refused and why.
TEST(JdescConvTags, HostChoosesOnlyTheStoresItsQueueMaySignWith) {
    struct TCase {
        const char* Name;
        std::string Settings, Markup, Tag; // Settings: further [SIGN] lines
        int32_t Store;
        std::string Log; // the job log's line, empty when none
    };
    const std::string Refused = "Warning: EEC=7 refused: the host may not choose certificate store 7 for "
                                "this queue ([SIGN] HOSTSTORES of the settings or the markup); ";
    const TCase Cases[] = {
        {"markup's own store", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=2", 2, ""},
        {"store the markup does not sign with", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=7", 2,
         Refused + "signing with store 2."},
        {"queue that does not sign", "", "", "EEC=7", 0, Refused + "the document is not signed."},
        {"store the settings allow", "HOSTSTORES=5, 7\r\n", "", "EEC=7", 7, ""},
        {"store the markup allows", "", "[SIGN]\r\nSIGNING=2\r\nHOSTSTORES=7\r\n", "EEC=7", 7, ""},
        {"no signature on a queue that does not sign", "", "", "EEC=0", 0, ""},
        {"no signature on a signing queue", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=0", 2,
         "Warning: EEC=0 refused: the host may not switch off the signature this queue asks for; signing "
         "with store 2."},
        {"not a number", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=x", 2,
         "Warning: EEC=x refused: not a certificate store number; signing with store 2."},
        {"negative", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=-1", 2,
         "Warning: EEC=-1 refused: not a certificate store number; signing with store 2."},
        {"list", "", "[SIGN]\r\nSIGNING=2\r\nHOSTSTORES=1\r\n", "EEC=1,2", 2,
         "Warning: EEC=1,2 refused: not a certificate store number; signing with store 2."},
        {"beyond any number", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=99999999999", 2,
         "Warning: EEC=99999999999 refused: not a certificate store number; signing with store 2."},
        {"empty", "", "[SIGN]\r\nSIGNING=2\r\n", "EEC=", 2,
         "Warning: EEC= refused: not a certificate store number; signing with store 2."},
        {"negative on a queue that does not sign", "", "", "EEC=-1", 0,
         "Warning: EEC=-1 refused: not a certificate store number; the document is not signed."},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJobBase B("[SIGN]\r\nSIGNING=1\r\n" + C.Settings);
        // A markup without a [SIGN] section still holds a section: an empty
        // file is a warning of its own.
        B.Markup("M1", C.Markup.empty() ? "[PDF]\r\n" : C.Markup);
        auto J = Build(B, Received("EDM=M1\r\n" + C.Tag + "\r\n"));
        EXPECT_EQ(J->Sign.Store, C.Store);
        const std::string Log = KvReadAll(B.Dir.Path("Queue/Lpd/LP000123.Log"));
        EXPECT_EQ(Log, C.Log.empty() ? "" : C.Log + "\r\n");
    }
}

// A tag no step knows (a typing error such as EDI for EDT) stays in the
// job's [LPD] section, and the job's log names it as a warning; the known
// tags, their long names and the receipt's own keys give no word.
TEST(JdescConvTags, UnknownTagsAreNamedInTheJobsLog) {
    const struct {
        const char* Name;
        std::string Tags;
        std::string Log;
    } Cases[] = {
        {"known tags", "EDT=Monthly\r\nEML=37\r\nEDR=1\r\nEGD=Default\r\n", ""},
        {"an unknown tag", "EXX=1\r\n",
         "Warning: unknown tag EXX: kept in the job's [LPD] section, and no step acts on it.\r\n"},
        {"a typing error beside known tags", "EDT=Monthly\r\nEDI=Monthly\r\nEXX=1\r\n",
         "Warning: unknown tags EDI, EXX: kept in the job's [LPD] section, and no step acts on them.\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJobBase B;
        auto J = Build(B, Received(C.Tags));
        EXPECT_EQ(KvReadAll(B.Dir.Path("Queue/Lpd/LP000123.Log")), C.Log);
        if (C.Tags.find("EXX") != std::string::npos) {
            EXPECT_EQ(TPinFile(B.Dir.Path("Queue/Lpd/LP000123.Con")).ReadString("LPD", "EXX", ""), "1");
        }
    }
}

TEST(JdescConvTags, ScrambledTags) {
    TJobBase B;
    auto J = Build(B, Received("ECZ=" + Scrambled("zippy") + "\r\nEEM=" + Scrambled("own") + "\r\n"));
    EXPECT_TRUE(J->CreateZip);
    EXPECT_EQ(J->ZipPassword, "zippy");
    EXPECT_EQ(J->Encrypt.Master, "own");
    EXPECT_TRUE(J->UnreadableSecret.empty());
    // A value that fails the scrambler's check is kept as the job's failure,
    // never taken as an empty password.
    for (const char* Bad : {"EEU=0011\r\n", "ECZ=ZZ0102030405060708\r\n"}) {
        TJobBase Other;
        auto K = Build(Other, Received(Bad));
        EXPECT_NE(K->UnreadableSecret.find("cannot be read"), std::string::npos) << Bad;
    }
}

TEST(JdescConvTags, TagsWinOverTheMarkup) {
    TJobBase B;
    B.Markup("M", "[PDF]\r\nTITLE=markup\r\nKEEPPDF=0\r\n");
    auto J = Build(B, Received("EDM=M\r\nEDT=tag\r\nECP=1\r\n"));
    EXPECT_EQ(J->DocTitle, "tag");
    EXPECT_TRUE(J->CreatePdf);
}

// ---------------------------------------------------------------- script results

TEST(JdescConvScript, KeyForms) {
    struct TCase {
        const char* Lua;
        std::function<void(const TJdescConv&)> Check;
    };
    // clang-format off
    const TCase Cases[] = {
        {"MAILBODY01=*", [](auto& J) { EXPECT_EQ(J.Mail.Body, ""); }},
        {"MAILBODY01=a+b\r\nMAILBODY02=c", [](auto& J) { EXPECT_EQ(J.Mail.Body, "a b\r\nc\r\n"); }},
        {"MAILEXTRA=*", [](auto& J) { EXPECT_EQ(J.ExtraAddress, ""); }},
        {"MAILSUBJECT=*", [](auto& J) { EXPECT_EQ(J.Mail.Subject, "*"); }},
        {"MAILDESTLIST=LIST1", [](auto& J) { EXPECT_EQ(J.DefaultAddress, "*LIST*LIST1"); }},
        {"MAILDESTLIST=LIST1\r\nMAILDESTINATION=a@x", [](auto& J) { EXPECT_EQ(J.DefaultAddress, "a@x"); }},
        {"NOADDRESSACTION=1", [](auto& J) { EXPECT_EQ(J.HoldNoAddr, 0); }},
        {"NOADDRESSACTION=15", [](auto& J) { EXPECT_EQ(J.HoldNoAddr, 10); }},
        {"NOADDRESSACTION=0", [](auto& J) { EXPECT_EQ(J.HoldNoAddr, -1); }},
        {"NOADDRESSACTION=x", [](auto& J) { EXPECT_EQ(J.HoldNoAddr, 0); }},
        {"BURSTCOUNT=3\r\nADDRCODE=A1",
         [](auto& J) { EXPECT_EQ(J.Code, ""); EXPECT_EQ(J.Brst, ""); EXPECT_EQ(J.BurstCount, 3); }},
        {"ADDRCODE=A1",
         [](auto& J) {
             EXPECT_EQ(J.Code, "A1");
             EXPECT_EQ(J.Brst, "A1");
             EXPECT_EQ(J.BurstCount, 1);
             EXPECT_EQ(J.AddrBook, "M");
         }},
        {"ADDRBOOK=*\r\nADDRCODE=A1", [](auto& J) { EXPECT_EQ(J.AddrBook, "*NONE*"); }},
        {"DOCSIGNATURE=x", [](auto& J) { EXPECT_EQ(J.Sign.Store, 0); }},
        {"MACRO=x", [](auto& J) { EXPECT_EQ(J.MacroNumber, -2); }},
        {"CREATEPDF=0", [](auto& J) { EXPECT_FALSE(J.CreatePdf); }},
        {"CREATEPDF=", [](auto& J) { EXPECT_TRUE(J.CreatePdf); }},
        {"CREATEEXL=1\r\nEXLTEMPLATE=NONE", [](auto& J) { EXPECT_FALSE(J.CreateExl); EXPECT_EQ(J.ExcelTemplate, "*NONE"); }},
        {"CREATEEXL=1\r\nEXLTEMPLATE=../T", [](auto& J) { EXPECT_FALSE(J.CreateExl); EXPECT_EQ(J.ExcelTemplate, "*../T"); }},
        {"CREATEEXL=1\r\nEXLTEMPLATE=T", [](auto& J) {
             EXPECT_TRUE(J.CreateExl);
             EXPECT_EQ(J.ExcelTemplate, "T");
             EXPECT_EQ(J.MissingSheetTemplate(), "");
         }},
        // The script hands back the template the job had marked missing.
        {"CREATEEXL=1\r\nEXLTEMPLATE=*NONE", [](auto& J) {
             EXPECT_FALSE(J.CreateExl);
             EXPECT_EQ(J.ExcelTemplate, "*NONE");
             EXPECT_EQ(J.MissingSheetTemplate(), "NONE");
         }},
        {"CLONETAGS01=X1\r\nCLONETAGS02=*EMA=z", [](auto& J) {
             ASSERT_TRUE(J.CloneTags);
             EXPECT_EQ(*J.CloneTags, (TStringList{"EDM=X1 ", "EDM=M EMA=z"}));
         }},
        {"USERLOGNAME=/logs/&J.Con", [](auto& J) { EXPECT_EQ(J.UserLogName, "/logs/LP000123.Con"); }},
        {"QUEUE=OTHER\r\nCREATEDATE=2026", [](auto& J) { EXPECT_EQ(J.HostDateShort, ""); }},
    };
    // clang-format on
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Lua);
        TJobBase B("[PDF]\r\nKEEPPDF=1\r\n");
        B.Markup("M", "[PDF]\r\nX=1\r\n");
        B.Dir.Write("Markup/T.xls", "x");
        auto J = Build(B, Received("EDM=M\r\n", "[LUA]\r\n" + std::string(C.Lua) + "\r\nRUN=1\r\n"));
        J->ApplyScriptResults();
        C.Check(*J);
    }
}

TEST(JdescConvScript, PasswordsAreTakenOverAndLeaveTheFile) {
    TJobBase B;
    auto J = Build(B, Received({}, "[LUA]\r\nDOCENCRYPTOWNER=own1\r\nDOCENCRYPTUSER=usr1\r\n"
                                   "ZIPPASSWORD=zip1\r\nCREATEZIP=1\r\nRUN=1\r\n"));
    J->ApplyScriptResults();
    EXPECT_EQ(J->Encrypt.Master, "own1");
    EXPECT_EQ(J->Encrypt.User, "usr1");
    EXPECT_EQ(J->ZipPassword, "zip1");
    const std::string Text = KvReadAll(J->ConPath);
    for (const char* Secret : {"own1", "usr1", "zip1"})
        EXPECT_EQ(Text.find(Secret), std::string::npos) << Secret;
    EXPECT_EQ(B.Read().ReadString("LUA", "CREATEZIP", ""), "1");
    // What the step keeps is written scrambled.
    TPinFile F(J->ConPath);
    J->WritePageSection(F);
    J->WriteSecuritySection(F);
    F.UpdateFile();
    const TPinFile Back(J->ConPath);
    EXPECT_EQ(Back.ReadCrypt("ENCRYPT", "MASTER", ""), "own1");
    EXPECT_EQ(Back.ReadCrypt("ENCRYPT", "USER", ""), "usr1");
    EXPECT_EQ(ReadZipPassword(Back, "PAGE", "ZIPPASSWORD"), "zip1");
    const std::string After = KvReadAll(J->ConPath);
    for (const char* Secret : {"own1", "usr1", "zip1"})
        EXPECT_EQ(After.find(Secret), std::string::npos) << Secret;
}

TEST(JdescConvScript, OwnerPasswordUnderEitherNameScrambledOrPlain) {
    struct TCase {
        std::string Lua;
        const char* Master;
    };
    const TCase Cases[] = {
        {"DOCENCRYPTMASTER=" + Scrambled("m"), "m"},
        {"DOCENCRYPTMASTER=m", "m"},
        {"DOCENCRYPTOWNER=o", "o"},
        {"DOCENCRYPTOWNER=o\r\nDOCENCRYPTMASTER=" + Scrambled("m"), "m"},
        {"DOCENCRYPTMASTER=" + Scrambled("*"), ""},
        {"DOCENCRYPTMASTER=*", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Lua);
        TJobBase B("[ENCRYPT]\r\nMASTER=" + Scrambled("settings") + "\r\n");
        auto J = Build(B, Received({}, "[LUA]\r\n" + C.Lua + "\r\n"));
        J->ApplyScriptResults();
        EXPECT_EQ(J->Encrypt.Master, C.Master);
        EXPECT_FALSE(B.Read().ValueExists("LUA", "DOCENCRYPTMASTER"));
        EXPECT_FALSE(B.Read().ValueExists("LUA", "DOCENCRYPTOWNER"));
    }
}

TEST(JdescConvScript, ScrambledUserAndZipPasswordsAreTakenOver) {
    TJobBase B;
    auto J = Build(B, Received({}, "[LUA]\r\nDOCENCRYPTUSER=" + Scrambled("usr2") +
                                       "\r\nZIPPASSWORD=" + Scrambled("zip 2") + "\r\nRUN=1\r\n"));
    J->ApplyScriptResults();
    EXPECT_EQ(J->Encrypt.User, "usr2");
    EXPECT_EQ(J->ZipPassword, "zip 2");
    EXPECT_FALSE(B.Read().ValueExists("LUA", "DOCENCRYPTUSER"));
    EXPECT_FALSE(B.Read().ValueExists("LUA", "ZIPPASSWORD"));
}

TEST(JdescConvScript, NoSectionStillMarksTheScriptRun) {
    TJobBase B;
    auto J = Build(B, Received());
    J->ApplyScriptResults();
    EXPECT_EQ(B.Read().ReadString("LUA", "RUN", ""), "1");
    EXPECT_EQ(B.Read().ReadString("WORK", "DEBUG", ""), "2");
}

TEST(JdescConvScript, RawPortJobTakesHostValuesFromTheScript) {
    TJobBase B("[SMTP]\r\nSERVER=x\r\nDTFORMLONG=yyyy-mm-dd hh:nn:ss\r\n");
    const std::string Raw = "[LPD]\r\nQUEUE=*JetDirect\r\nFILE=RAW\r\nUSER=u\r\nJETDIRECT=1\r\n[WORK]\r\n";
    struct TCase {
        const char* Date;
        const char* Short;
        const char* Long;
    };
    const TCase Cases[] = {
        {"20260302 91011", "20260302091011", "2026-03-02 09:10:11"},
        {"2026", "2026", "2026-01-01 01:01:01"},
        {"20261399000000", "20261399000000", "IncorrectCreationDate"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Date);
        auto J = Build(B, Raw + "[LUA]\r\nCREATEDATE=" + C.Date + "\r\nQUEUE=*JetDirect\r\nFILE=NEWFILE\r\n");
        J->ApplyScriptResults();
        EXPECT_EQ(J->HostDateShort, C.Short);
        EXPECT_EQ(J->HostDateLong, C.Long);
        const TPinFile F = B.Read();
        EXPECT_EQ(F.ReadString("WORK", "LUADATEN", ""), C.Short);
        EXPECT_EQ(F.ReadString("WORK", "LUADATEL", ""), C.Long);
        EXPECT_EQ(F.ReadString("LPD", "FILE", ""), "NEWFILE");
        EXPECT_EQ(F.ReadString("LPD", "QUEUE", ""), "*JetDirect");
        EXPECT_EQ(J->SpoolFile, "RAW");
    }
}

TEST(JdescConvScript, MacroNamesStayInTheMarkupFolder) {
    TJobBase B;
    auto J = Build(B, Received({}, "[LUA]\r\nMACRONAME=FORM1.pcl\r\n"));
    J->ApplyScriptResults();
    EXPECT_EQ(J->GetPclMacroPath(), KvBaseFolder(B.Dir.Root()).InMarkup("FORM1.pcl"));
    for (const char* Name : {"../FORM1.pcl", "a/b", "x\\y"}) {
        SCOPED_TRACE(Name);
        J->MacroName = Name;
        try {
            J->GetPclMacroPath();
            ADD_FAILURE() << "no error";
        } catch (const KvError& E) {
            EXPECT_EQ(E.Code(), ErrBadMacroName);
            EXPECT_EQ(E.Text(), std::string("PCL macro name is not a plain file name: ") + Name);
        }
    }
    J->MacroName.clear();
    J->Queue = "INVOICES-EUROPE";
    EXPECT_EQ(J->GetPclMacroPath(), KvBaseFolder(B.Dir.Root()).Temp() + "/INVOICES-E.pcl");
    J->Queue = "../../etc/x";
    EXPECT_THROW(J->GetPclMacroPath(), KvError);
}

// ---------------------------------------------------------------- texts and geometry

TEST(JdescConvTexts, ExtractedValuesAndDisplayTexts) {
    TJobBase B("[PDF]\r\nTITLE=Report &1/&6 of &J\r\nAUTHOR=&J\r\n");
    auto J = Build(B, Received());
    for (const int K : {0, 5}) {
        auto Spec = std::make_unique<TExtraSpec>();
        Spec->FSetRow(1);
        Spec->FSetCol(1);
        Spec->FSetLen(2);
        Spec->Extract(K == 0 ? "AB" : "CD");
        J->ExtraSpecs[static_cast<size_t>(K)] = std::move(Spec);
    }
    J->ExtraSpecs[3] = std::make_unique<TExtraSpec>(); // not valid
    J->ResolveDocTexts();
    ASSERT_EQ(J->ExtractedFields.size(), 20u);
    EXPECT_EQ(J->ExtractedFields[0], "AB");
    EXPECT_EQ(J->ExtractedFields[3], "");
    EXPECT_EQ(J->ExtractedFields[5], "CD");
    EXPECT_EQ(J->DocTitle, "Report AB/CD of LP000123");
    EXPECT_EQ(J->DocAuthor, "&J");
    J->SetKeyList({"k 1", "k2"});
    EXPECT_EQ(J->BookmarkText, "\"k 1\",k2");
    EXPECT_EQ(J->ExpandText("&K"), "\"k 1\",k2");
}

TEST(JdescConvTexts, RuleSlotsOutsideTheRange) {
    TJobBase B;
    auto J = Build(B, Received());
    EXPECT_EQ(J->GetGraphSpec(-1), nullptr);
    EXPECT_EQ(J->GetGraphSpec(20), nullptr);
    EXPECT_EQ(J->GetExtraSpec(20), nullptr);
    EXPECT_EQ(J->GetExtraSpec(0), nullptr);
}

TEST(JdescConvTexts, ExplicitOverlayFileIsExpandedIntoTheMarkupFolder) {
    TJobBase B;
    B.Markup("M", "[IMAGE]\r\nALTNAME=logo&J.jpg\r\n[IMAGE1]\r\nALTNAME=/img/fixed.jpg\r\n");
    auto J = Build(B, Received("EDM=M\r\n"));
    EXPECT_EQ(J->GetGraphSpec(0)->FullPath(), KvBaseFolder(B.Dir.Root()).InMarkup("logoLP000123.jpg"));
    EXPECT_EQ(J->GetGraphSpec(1)->FullPath(), "/img/fixed.jpg");
}

// An overlay path whose tags the host fills (here &X, the free-form text a
// host sends as EMX) stays below the base folder: a value that climbs out
// or names another path fails the job; one below the markup folder is
// taken, and expanded once however often the overlay is asked for.
TEST(JdescConvTexts, AnOverlayPathFromHostDataStaysInTheBaseFolder) {
    const struct {
        const char* Emx;
        const char* Path; // below the base folder; empty: refused
    } Cases[] = {
        {"sub/logo", "Markup/sub/logo.jpg"},
        {"&J", "Markup/&J.jpg"},
        {"../../../etc/logo", ""},
        {"/etc/logo", ""},
        {"sub/../../Korvel", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Emx);
        TJobBase B;
        B.Markup("M", "[IMAGE]\r\nALTNAME=&X.jpg\r\n");
        auto J = Build(B, Received("EDM=M\r\nEMX=" + std::string(C.Emx) + "\r\n"));
        if (*C.Path) {
            EXPECT_EQ(J->GetGraphSpec(0)->FullPath(), B.Dir.Path(C.Path));
            EXPECT_EQ(J->GetGraphSpec(0)->FullPath(), B.Dir.Path(C.Path));
        } else {
            EXPECT_THAT([&] { J->GetGraphSpec(0); },
                        FailsWith(ErrBadOverlayName, "Overlay image path leaves the base folder: " +
                                                         std::string(C.Emx) + ".jpg"));
        }
    }
}

TEST(JdescConvGeometry, OrientationAndPitch) {
    TJobBase B;
    {
        // Header orientation 1 with geometry: the landscape defaults.
        auto J = Build(B, Received());
        J->SetPageGeometry(FromHost(1));
        EXPECT_FLOAT_EQ(J->Geometry.PageLength, 792.0f);
        EXPECT_FLOAT_EQ(J->Geometry.PageWidth, 950.4f);
    }
    {
        // No geometry flag: extents decide, portrait here.
        auto J = Build(B, Received(), "LP000124");
        TStreamGeometry Stream;
        Stream.HorizontalExtent = 100;
        Stream.VerticalExtent = 200;
        J->SetPageGeometry(Stream);
        EXPECT_FLOAT_EQ(J->Geometry.PageLength, 841.68f);
    }
    {
        // The orientation tag beats the header.
        auto J = Build(B, Received("EDO=P\r\n"), "LP000125");
        J->SetPageGeometry(FromHost(1));
        EXPECT_FLOAT_EQ(J->Geometry.PageLength, 841.68f);
    }
    struct TPitchCase {
        int32_t Columns;
        float Cpi;
    };
    auto J = Build(B, Received(), "LP000126");
    const TPageGeometry& L = J->Landscape;
    ASSERT_EQ(L.MinWidth, 80);
    ASSERT_EQ(L.MidWidth, 132);
    const TPitchCase Cases[] = {{80, L.MinCpi}, {81, L.MidCpi}, {132, L.MidCpi}, {133, L.MaxCpi}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Columns);
        J->Geometry = TPageLayout{};
        TStreamGeometry Stream = FromHost(1);
        Stream.Columns = C.Columns;
        J->SetPageGeometry(Stream);
        EXPECT_FLOAT_EQ(J->Geometry.CharWidth, 1440.0f / C.Cpi);
        EXPECT_GT(J->Geometry.LineHeight, 0.0f);
    }
    // Pitches from the header fill what the markup left at 0.
    J->Geometry = TPageLayout{};
    TStreamGeometry Pitched = FromHost(1);
    Pitched.CharWidth = 120;
    Pitched.LineHeight = 180;
    J->SetPageGeometry(Pitched);
    EXPECT_FLOAT_EQ(J->Geometry.CharWidth, 120.0f);
    EXPECT_FLOAT_EQ(J->Geometry.LineHeight, 180.0f);
}

TEST(JdescConvGeometry, DimensionsFromTheHost) {
    TJobBase B("[PDF]\r\nDIMOS400=1\r\n");
    auto J = Build(B, Received());
    TStreamGeometry Stream = FromHost(2);
    Stream.PageWidth = 12240;
    Stream.PageLength = 15840;
    Stream.LeftMargin = 360;
    Stream.TopMargin = 720;
    Stream.CharWidth = 144;
    Stream.LineHeight = 240;
    J->SetPageGeometry(Stream);
    EXPECT_EQ(J->Geometry, (TPageLayout{792.0f, 612.0f, 36.0f, 0, 18.0f, 0, 144.0f, 240.0f}));
}

TEST(JdescConvGeometry, SpecialQueueTurnsTheMarkupPage) {
    TJobBase B;
    B.Markup("A4", "[PDF]\r\nPAGELENGTH=595.44\r\nPAGEWIDTH=841.68\r\nCPI=2\r\nLPI=3\r\n");
    const std::string Con = "[LPD]\r\nQUEUE=ONLINEFAX:X\r\nEDM=A4\r\n[WORK]\r\n";
    {
        auto J = Build(B, Con);
        J->SetPageGeometry(FromHost(1));
        EXPECT_FLOAT_EQ(J->Geometry.PageLength, 595.44f);
        EXPECT_FLOAT_EQ(J->Geometry.PageWidth, 841.68f);
    }
    auto J = Build(B, Con);
    J->SetPageGeometry(FromHost(2));
    EXPECT_FLOAT_EQ(J->Geometry.PageLength, 841.68f);
    EXPECT_FLOAT_EQ(J->Geometry.PageWidth, 595.0f);
    EXPECT_FLOAT_EQ(J->Geometry.CharWidth, 144.0f);
    EXPECT_FLOAT_EQ(J->Geometry.LineHeight, 240.0f);
}

// ---------------------------------------------------------------- result sections

TEST(JdescConvSections, PageSection) {
    TJobBase B;
    auto J = Build(B, Received());
    J->PrinterName = "PRN";
    J->ExtractedFields = {"a b", "", "c"};
    TPinFile F = TPinFile::FromText("[PAGE]\r\nEXTRACT04=old\r\n");
    J->WritePageSection(F);
    EXPECT_FALSE(F.ValueExists("PAGE", "PRINTERNAME"));
    EXPECT_FALSE(F.ValueExists("PAGE", "PRINTERROR"));
    EXPECT_FALSE(F.ValueExists("PAGE", "PRINTLOOKUP"));
    EXPECT_FALSE(F.ValueExists("PAGE", "MARKUP"));
    EXPECT_EQ(F.ReadString("PAGE", "EXTRACT01", ""), "a+b");
    EXPECT_FALSE(F.ValueExists("PAGE", "EXTRACT02"));
    EXPECT_FALSE(F.ValueExists("PAGE", "EXTRACT04"));
    EXPECT_EQ(F.ReadString("PAGE", "EXISTS", ""), "1");
    J->PrintCopies = 1;
    J->PrintLookup = "L";
    J->MacroNumber = -3;
    J->MacroFile = "/m.pcl";
    J->WritePageSection(F);
    EXPECT_EQ(F.ReadString("PAGE", "PRINTERNAME", ""), "PRN");
    EXPECT_EQ(F.ReadString("PAGE", "PRINTLOOKUP", ""), "L");
    EXPECT_EQ(F.ReadString("PAGE", "MACROFILE", ""), "/m.pcl");
}

TEST(JdescConvSections, HostTextsStayOnOneLine) {
    TJobBase B;
    auto J = Build(B, Received("EMT=a%0D%0A%5BWORK%5D%0D%0ASTATCODE%3D3C\r\n"));
    J->DocName = J->Mail.Body;
    J->ExtractedFields = {std::string("x\r\n[ERROR]\0", 12)};
    TPinFile F = TPinFile::FromText("[WORK]\r\nSTATCODE=1C\r\n");
    J->WritePageSection(F);
    const TPinFile Back = TPinFile::FromText(F.Text());
    EXPECT_EQ(Back.ReadString("WORK", "STATCODE", ""), "1C");
    EXPECT_FALSE(Back.SectionExists("ERROR"));
    EXPECT_EQ(Back.ReadString("PAGE", "DOCNAME", ""), "a  [WORK]  STATCODE=3C");
}

TEST(JdescConvSections, SignedJobGetsNoEncryptSection) {
    TJobBase B("[SIGN]\r\nSIGNING=1\r\n");
    B.Markup("S", "[SIGN]\r\nSIGNING=1\r\nLEFT=100\r\nTOP=200\r\n[ENCRYPT]\r\nMASTER=" + Scrambled("boss") +
                      "\r\n");
    auto J = Build(B, Received("EDM=S\r\n"));
    ASSERT_TRUE(J->IsSignRequested());
    TPinFile F = TPinFile::FromText("");
    J->WriteSecuritySection(F);
    EXPECT_FALSE(F.SectionExists("ENCRYPT"));
    EXPECT_EQ(F.ReadString("SIGN", "TOP", ""), "100");
    EXPECT_EQ(F.ReadString("SIGN", "LEFT", ""), "200");
    EXPECT_FALSE(F.ValueExists("SIGN", "REASON"));
}

TEST(JdescConvSections, NextQueueByDestinationKind) {
    struct TCase {
        int Kind;
        bool Hold;
        const char* Folder;
    };
    const TCase Cases[] = {
        {DEST_KEEP, false, "Queue/Work"},   {DEST_SET, false, "Queue/Work"},
        {DEST_MAIL, false, "Queue/Mail"},   {DEST_MAIL, true, "Queue/Hold"},
        {DEST_PRINT, false, "Queue/Final"}, {DEST_NONE, false, "Queue/Final"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Folder);
        TJobBase B("[LPD]\r\nLOG=0\r\n");
        B.Context.CreateFolders();
        B.Dir.Write("Queue/Lpd/LP000123.lpr", "data");
        B.Dir.Write("Queue/Lpd/LP000123.lik", "stream");
        auto J = Build(B, Received());
        J->AddressType = C.Kind;
        J->Mail.Hold = C.Hold;
        J->MoveToNextQueue();
        EXPECT_TRUE(KvFileExists(B.Dir.Path(std::string(C.Folder) + "/LP000123.Con")));
        EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Lpd/LP000123.lik")));
        EXPECT_FALSE(KvFileExists(B.Dir.Path("Queue/Lpd/LP000123.Con")));
        // A finished job's spool data goes unless [LPD] LOG keeps it.
        const bool Finished = std::string(C.Folder) == "Queue/Final";
        EXPECT_EQ(KvFileExists(B.Dir.Path(std::string(C.Folder) + "/LP000123.lpr")), !Finished);
    }
}
