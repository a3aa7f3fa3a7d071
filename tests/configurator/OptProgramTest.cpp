// korvel-opt as a program: a markup named on the command line is created,
// the delivered settings are moved into place, and SIGTERM or SIGINT close
// the window as if the save question were answered No.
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
        : KvChildProcess(KvStageProgram("korvel-opt"), WithBase(Base, std::move(Args)), Base.Dir.Path("out.txt")) {}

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
        bool BookBefore;  // the address book existed before the markup was made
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
            return TPinFile(Base.Dir.Path("config/Korvel/KorvelConfig.ini")).ReadString("KorvelConfig", "lastmarkup", "");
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

TEST(OptProgram, DeliveredSettingsAreMovedAndLeftAsTheyAre) {
    for (const int Signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(Signal);
        TOptBase Base("");
        const std::string Delivered = KvReadAll(KvStageFolder() + "/Korvel.inx");
        ASSERT_FALSE(Delivered.empty());
        Base.Write("Korvel.inx", Delivered);
        TOptProgram Opt(Base, {"0"});
        ASSERT_TRUE(Appears(Base.Path("Korvel.ini"))) << Opt.Output();
        EXPECT_FALSE(std::filesystem::exists(Base.Path("Korvel.inx")));
        EXPECT_EQ(Opt.Finish(Signal), 0) << Opt.Output();
        EXPECT_EQ(Base.Read("Korvel.ini"), Delivered);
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
        "[SMTP]\nSERVER = smtp.example.org\nAUTOACTIVE=1\nUSEDOMAINADDRESS=0\nPORT=587\nTIMEOUT=10\nMINWAIT=10\n"
        "DELAY=7\nRETRY=4\nFROMADDRESS=print@example.org\nAUTHENTICATE=2\nALWDOLLSEPR=0\nLOGFILE=/var/log/k.log\n"
        "[POP3]\nUSER=printer\nPASS=5C21\nSERVER=pop.example.org\nPORT=995\nTIMEOUT=30\nSECURE=1\n"
        "[OTHER]\nTCPCODEPAGE=0\nHONORRANGE=1\nLUAPAGES=50\nNEWNOTIFY=1\nUSEREXTENSIONS=.csv,.xml\n"
        "CASESENSITIVE=0\nBOOST=1\nHOLDNOADDR=1\nREBUILD=1\nFILTERSAVE=1\nMACROS=FORM1\nRASTER=A,B\n"
        "[LPD]\nAUTO=1\nPORT=9100\nRDFUL=1\nTIMEOUT=30\nDELAY=2\nLOG=0\n"
        "[GENERAL]\nKEEPATT=0\nKEEPDAYS=30\n"
        "[NTEVENT]\nLPDLOG=0\nCVTLOG=0\nKEEPLOG=0\nMAILLOG=0\n"
        "[ONERROR]\nMAIL=1\nTO=ops@example.org\nSUBJECT=Failed &J\nBODY01=Job+&J:\nBODY02=&E\n";
    TOptBase Base("");
    MakeOwnRes(Base, {"Ebcdic037.txt", "Ebcdic01141.txt", "libKorvelSign.so"});
    const std::string Table = KvReadAll(KvStageFolder() + "/Res/Ebcdic01141.txt");
    Base.Write("Res/Ebcdic.txt", Table);
    // The settings are moved into place once the program runs.
    Base.Write("Korvel.inx", Settings);
    TOptProgram Opt(Base, {"0"});
    ASSERT_TRUE(Appears(Base.Path("Korvel.ini"))) << Opt.Output();
    EXPECT_EQ(Opt.Finish(SIGTERM), 0) << Opt.Output();
    EXPECT_EQ(Base.Read("Korvel.ini"), Settings);
    EXPECT_EQ(Base.Read("Res/Ebcdic.txt"), Table);
    EXPECT_FALSE(std::filesystem::exists(Base.Path("Admin"))) << "no certificate store made";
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
        {16030, 2, "Yes"}, {16031, 3, "*"},  {16034, 10, "9 (best)"}, {16035, 11, "*"},
        {16036, 5, nullptr}, {16037, 6, "*"}, {16331, 3, "Inches"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Id);
        const KvRunResult R = KvRun(KvStageProgram("korvel-tool"), {"restext", KvStageFolder() + "/Res", std::to_string(C.Id)});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TStringList Items = ParseCommaList(R.Out);
        EXPECT_EQ(Items.size(), C.Items) << R.Out;
        if (C.Last && !Items.empty()) {
            EXPECT_EQ(Items.back(), C.Last);
        }
    }
}
