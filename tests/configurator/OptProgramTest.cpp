// korvel-opt as a program: a markup named on the command line is created,
// the delivered settings are moved into place, and SIGTERM or SIGINT close
// the window as if the save question were answered No.
#include <signal.h>

#include <gtest/gtest.h>

#include <QTest>

#include "configurator/OptRules.h"
#include "settings/IniDesc.h"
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
