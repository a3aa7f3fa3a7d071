// korvel-opt as a program: a markup named on the command line is created,
// the delivered settings are moved into place, and SIGTERM, SIGINT or SIGHUP
// close the window as if the save question were answered No.
#include <signal.h>

#include <gtest/gtest.h>

#include <QTest>

#include "configurator/OptRules.h"
#include "settings/IniDesc.h"
#include "tests/configurator/OptOwnRes.h"
#include "tests/configurator/OptTestBase.h"

namespace {

// korvel-opt on a base folder, its standard output in a file.
class TOptProgram : public KvChildProcess {
public:
    TOptProgram(const TOptBase& Base, std::vector<std::string> Args)
        : KvChildProcess(KvStageProgram("korvel-opt"), WithBase(Base, std::move(Args)),
                         Base.Dir.Path("out.txt")) {}

private:
    static std::vector<std::string> WithBase(const TOptBase& Base, std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"--base", Base.Base()});
        return Args;
    }
};

bool Appears(const std::string& Path) {
    return QTest::qWaitFor([&] { return std::filesystem::exists(Path); }, 30000);
}

} // namespace

TEST(OptProgram, NamedMarkupIsCreatedAndRemovedOnSigterm) {
    struct Case {
        const char* Name;
        const char* Markup;
        bool BookBefore; // the address book existed before the markup was made
        bool BookAfter;
    };
    const Case Cases[] = {
        {"a book that was there stays", "NEWMK", true, true},
        {"a book made meanwhile goes with the markup", "NEWBK", false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptBase Base;
        const std::string Book = std::string("Markup/") + C.Markup + ".mka";
        if (C.BookBefore)
            Base.Write(Book, "book");
        TOptProgram Opt(Base, {"1", C.Markup});
        const std::string Markup = Base.Path(std::string("Markup/") + C.Markup + ".mku");
        ASSERT_TRUE(Appears(Markup)) << Opt.Output();
        EXPECT_EQ(Base.Read(std::string("Markup/") + C.Markup + ".mku"), MarkupSkeletonText());
        // The name is remembered after the markup is written: wait for it.
        const auto LastMarkup = [&] {
            return TPinFile(Base.Dir.Path("config/Korvel/KorvelConfig.ini"))
                .ReadString("KorvelConfig", "lastmarkup", "");
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !LastMarkup().empty(); }, 30000)) << Opt.Output();
        EXPECT_EQ(LastMarkup(), std::string(C.Markup) + ".mku");
        if (!C.BookBefore)
            Base.Write(Book, "book");
        EXPECT_EQ(Opt.Finish(SIGTERM), 0) << Opt.Output();
        EXPECT_FALSE(std::filesystem::exists(Markup));
        EXPECT_EQ(std::filesystem::exists(Base.Path(Book)), C.BookAfter);
    }
}

TEST(OptProgram, DeliveredSettingsAreCopiedAndLeftAsTheyAre) {
    for (const int Signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(Signal);
        TOptBase Base("");
        const std::string Delivered = KvReadAll(KvStagedBase().DeliveredSettingsFile());
        ASSERT_FALSE(Delivered.empty());
        Base.Write("Korvel.inx", Delivered);
        TOptProgram Opt(Base, {"0"});
        ASSERT_TRUE(Appears(Base.Path("Korvel.ini"))) << Opt.Output();
        EXPECT_EQ(Opt.Finish(Signal), 0) << Opt.Output();
        EXPECT_EQ(Base.Read("Korvel.ini"), Delivered);
        EXPECT_EQ(Base.Read("Korvel.inx"), Delivered) << "the delivered file stays";
    }
}

TEST(OptProgram, SystemPagesLeaveTheirFilesOnSigterm) {
    // Every key of the security, mail-server, listener and logging pages,
    // written as an administrator's editor leaves them: LF line ends,
    // blanks around "=", a comment.
    const std::string Settings =
        "; site settings\n"
        "[ENCRYPT]\nMASTER=6A3F\nUSER=7B40\nPRINT=0\nCHANGE=0\nCOPY=0\nFIELDS=0\nBIT128=1\n"
        "[SIGN]\nSIGNING=1\nREASON=Approved\nAUTHOR=Accounts\nCONTACT=accounts@example.com\nLOCATE=Hamburg\n"
        "[SMTP]\nSERVER = "
        "smtp.example.org\nAUTOACTIVE=1\nUSEDOMAINADDRESS=0\nPORT=587\nTIMEOUT=10\nMINWAIT=10\n"
        "DELAY=7\nRETRY=4\nFROMADDRESS=print@example.org\nAUTHENTICATE=2\nALWDOLLSEPR=0\nLOGFILE=/var/log/"
        "k.log\n"
        "[POP3]\nUSER=printer\nPASS=5C21\nSERVER=pop.example.org\nPORT=995\nTIMEOUT=30\nSECURE=1\n"
        "[OTHER]\nTCPCODEPAGE=0\nHONORRANGE=1\nLUAPAGES=50\nNEWNOTIFY=1\nUSEREXTENSIONS=.csv,.xml\n"
        "CASESENSITIVE=0\nBOOST=1\nHOLDNOADDR=1\nREBUILD=1\nFILTERSAVE=1\nMACROS=FORM1\nRASTER=A,B\n"
        "[LPD]\nAUTO=1\nPORT=9100\nRDFUL=1\nTIMEOUT=30\nDELAY=2\nLOG=0\n"
        "[GENERAL]\nKEEPATT=0\nKEEPDAYS=30\n"
        "[NTEVENT]\nLPDLOG=0\nCVTLOG=0\nKEEPLOG=0\nMAILLOG=0\n"
        "[ONERROR]\nMAIL=1\nTO=ops@example.org\nSUBJECT=Failed &J\nBODY01=Job+&J:\nBODY02=&E\n";
    TOptBase Base("");
    MakeOwnRes(Base, {"Ebcdic037.txt", "Ebcdic01141.txt", "libKorvelSign.so"});
    const std::string Table = KvReadAll(KvStagedBase().Resources().File("Ebcdic01141.txt"));
    Base.Write("Res/Ebcdic.txt", Table);
    // The settings are copied into place once the program runs.
    Base.Write("Korvel.inx", Settings);
    TOptProgram Opt(Base, {"0"});
    ASSERT_TRUE(Appears(Base.Path("Korvel.ini"))) << Opt.Output();
    EXPECT_EQ(Opt.Finish(SIGTERM), 0) << Opt.Output();
    EXPECT_EQ(Base.Read("Korvel.ini"), Settings);
    EXPECT_EQ(Base.Read("Res/Ebcdic.txt"), Table);
    EXPECT_FALSE(std::filesystem::exists(Base.Path("Admin"))) << "no certificate store made";
}

TEST(OptProgram, RefusesAnInstallationThatIsNoBase) {
    // The staged installation holds the delivered Korvel.inx only: without
    // --base there is no base folder to edit, and the delivered file stays.
    const KvBaseFolder Stage = KvStagedBase();
    if (std::filesystem::exists(Stage.SettingsFile()))
        GTEST_SKIP() << "the staged installation is used as a base folder";
    const KvRunResult R = KvRun(KvStageProgram("korvel-opt"), {"0"});
    EXPECT_EQ(R.Status, 64);
    EXPECT_NE(R.Err.find("no base folder"), std::string::npos) << R.Err;
    EXPECT_FALSE(std::filesystem::exists(Stage.SettingsFile()));
    EXPECT_TRUE(std::filesystem::exists(Stage.DeliveredSettingsFile()));
}

TEST(OptProgram, MarkupNamesMustBeBare) {
    TOptBase Base;
    const KvRunResult R = KvRun(KvStageProgram("korvel-opt"), {"--base", Base.Base(), "1", "../x"});
    EXPECT_EQ(R.Status, 64);
    EXPECT_NE(R.Err.find("../x is no markup name"), std::string::npos) << R.Err;
    EXPECT_FALSE(std::filesystem::exists(Base.Path("x.mku")));
}

TEST(OptProgram, ListTextsOfTheResources) {
    struct Case {
        int Id;
        size_t Items;
        const char* Last;
    };
    const Case Cases[] = {
        {16030, 2, "Yes"},   {16031, 3, "*"}, {16034, 10, "9 (best)"}, {16035, 11, "*"},
        {16036, 5, nullptr}, {16037, 6, "*"}, {16331, 3, "Inches"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        const KvRunResult R = KvRunTool({"restext", KvStagedBase().Res(), std::to_string(C.Id)});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TStringList Items = ParseCommaList(R.Out);
        EXPECT_EQ(Items.size(), C.Items) << R.Out;
        if (C.Last && !Items.empty()) {
            EXPECT_EQ(Items.back(), C.Last);
        }
    }
}

TEST(OptProgram, MarkupPagesLeaveEveryKeyAsItIs) {
    // Every key of the burst, bookmark, texts and graphics pages, in the
    // spellings administrators leave: LF line ends, blanks, lower case.
    const std::string Markup =
        "[FILTER]\nADVANCED=1\nADDRPATTERN = ACCOUNT NO\nADDRFROMROW=2\nADDRTOROW=9\nADDRFROMCOL=1\n"
        "ADDRTOCOL=40\nADDRRELROW=0\nADDRRELCOL=12\nADDRCODELEN=6\nADDRBEGCOD=<\nADDRENDCOD=>\n"
        "BURSTPATTERN=PAGE\nBURSTFROMROW=1\nBURSTTOROW=3\nBURSTFROMCOL=70\nBURSTTOCOL=80\nBURSTRELROW=1\n"
        "BURSTRELCOL=-4\nBURSTCODELEN=8\nSKIPAFTER=0\naddrbook=Customers\nHOLDNOADDR=2\nMAILPERCODE=1\n"
        "ADVBOOK=0\nBOOKPATTERN=\nBOOKFROMROW=5\nBOOKTOROW=5\nBOOKFROMCOL=10\nBOOKTOCOL=10\nBOOKRELROW=0\n"
        "BOOKRELCOL=0\nBOOKCODELEN=20\n"
        "[IMAGE]\nFILE=logo.jpg\nTOP=36.5\nLEFT=400\nSCALE=0.5\nBUTTON=5\nPAGE=2\nCYCLE=3\n"
        "[IMAGE7]\nFILE=logo.jpg\nALTNAME=/srv/forms/seal.jpg\nTOP=700,25\nBUTTON=2\n"
        "[EXTRACT1]\nPAGE=1\nROW=2\nCOL=5\nLEN=6\nREPFLAG=1\nREPTEXT=100%25+off\nDOTRIM=0\nISCODE=1\n"
        "BOOK=*NONE*\nHOLD=3\n[EXTRACT20]\nPAGE=2\nROW=60\nCOL=1\nLEN=30\n";
    const std::string Book = "\x01\x02"
                             "A1\tjane@example.com\r\n";
    TOptBase Base;
    Base.Write("Markup/ALL.mku", Markup);
    Base.Write("Markup/Customers.mka", Book);
    Base.Write("Markup/logo.jpg",
               KvUnhex("FF D8 FF E0 00 10 4A 46 49 46 00 01 01 01 01 2C 01 2C 00 00 FF D9"));
    TOptProgram Opt(Base, {"1", "ALL"});
    const auto LastMarkup = [&] {
        return TPinFile(Base.Dir.Path("config/Korvel/KorvelConfig.ini"))
            .ReadString("KorvelConfig", "lastmarkup", "");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return LastMarkup() == "ALL.mku"; }, 30000)) << Opt.Output();
    EXPECT_EQ(Opt.Finish(SIGTERM), 0) << Opt.Output();
    EXPECT_EQ(Base.Read("Markup/ALL.mku"), Markup);
    EXPECT_EQ(Base.Read("Markup/Customers.mka"), Book);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Base.Path("Markup")), {}), 3)
        << "nothing written beside them";
}
