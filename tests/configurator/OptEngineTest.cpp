// A markup made on the pages of korvel-opt is used by the engine: a job
// sent by rlpr to the queue "NEWMK:PRT01" is converted with the document
// title and kept where the destination page said, and the passwords typed
// on the pages are the ones the engine uses.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QTest>

#include "components/NumberControls.h"
#include "components/SettingControls.h"
#include "configurator/FmGraph.h"
#include "configurator/FmMain.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescConv.h"
#include "jobs/JdescUnit.h"
#include "platform/KvBaseFolder.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "tests/engine/LpdTestClient.h"
#include "tests/configurator/OptTestBase.h"
#include "tests/support/JdescFixture.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

// "Hello, Korvel", new line, form feed in SCS, led by the NUL a host sends first.
const std::string HelloScs("\x00\xC8\x85\x93\x93\x96\x6B\x40\xD2\x96\x99\xA5\x85\x93\x15\x0C", 16);

// The first capture of Pattern in Text, empty when there is none.
std::string Capture(const std::string& Text, const std::string& Pattern) {
    std::smatch M;
    const std::regex Re(Pattern, std::regex::multiline);
    return std::regex_search(Text, M, Re) ? M[1].str() : std::string();
}

// Spool sent by rlpr to the queue "NEWMK:PRT01" of an engine host on Base;
// Job: the job's name once it was kept, empty when it was not.
void SendToQueue(const TOptBase& Base, int Port, const std::string& Spool, std::string& Job) {
    KvChildProcess Host(KvStageProgram("korvel-enginehost"), {"--base", Base.Base(), "--service"},
                        Base.Dir.Path("host.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Host.Output().find("ready\n") != std::string::npos; }, 60000))
        << Host.Output();
    const std::string File = Base.Dir.Write("job.spl", Spool);
    const KvRunResult Sent =
        KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P", "NEWMK:PRT01", "-N", File});
    ASSERT_EQ(Sent.Status, 0) << Sent.Err;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Job = Capture(Host.Output(), "^120 0 (LP[0-9]{6})$");
            return !Job.empty();
        },
        60000))
        << Host.Output();
    Host.Finish(SIGTERM);
}

// Settings of an engine host listening on Port.
std::string HostSettings(int Port) {
    return "[SMTP]\r\nSERVER=mail.example.com\r\n[LPD]\r\nPORT=" + std::to_string(Port) + "\r\n";
}

// Makes the markup NEWMK on the pages of korvel-opt: kept in "Reports", and
// whatever Fill sets on the form.
void SaveMarkup(const TOptBase& Base, const std::function<void(TFmMain&)>& Fill) {
    TUiDouble Ui;
    TFmMain Form(Base.Base(), {"1", "NEWMK"});
    ASSERT_TRUE(Form.Start());
    Form.findChild<TTextEdit*>("EdToAddr")->setText("*KEEP*Reports");
    Fill(Form);
    Form.MiSaveClick();
}

} // namespace

TEST(OptEngine, TitleSetOnThePageReachesTheDocument) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base(HostSettings(Port));
    SaveMarkup(Base, [](TFmMain& Form) { Form.findChild<TTextEdit*>("EdTitle")->setText("Monthly report"); });

    std::string Job;
    SendToQueue(Base, Port, HelloScs, Job);
    ASSERT_FALSE(Job.empty());
    const std::string Pdf = Base.Path("Keep/Reports/" + Job + ".pdf");
    const KvRunResult Info = KvRun("pdfinfo", {Pdf});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Capture(Info.Out, "^Title:\\s+(.*)$"), "Monthly report") << Info.Out;
}

// A text beyond ASCII reads the same wherever it goes. "Jürgen" set as the
// author with korvel-tool is the author of the engine's PDF and shows on
// korvel-opt's page; a subject korvel-opt saves, "Grüße – 5 €", reads back
// the same in korvel-tool ini, in korvel-opt and in the PDF.
TEST(OptEngine, TextsBeyondAsciiReadTheSameEverywhere) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base(HostSettings(Port));
    const KvRunResult Set =
        KvRunTool({"ini", "set", Base.Path("Korvel.ini"), "PDF", "AUTHOR", "J\xC3\xBCrgen"});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const QString Subject = QString::fromUtf8("Gr\u00FC\u00DFe \u2013 5 \u20AC");
    SaveMarkup(Base, [&](TFmMain& Form) { Form.findChild<TTextEdit*>("EdSubjectD")->setText(Subject); });

    EXPECT_EQ(KvRunTool({"ini", "get", Base.Path("Markup/NEWMK.mku"), "PDF", "SUBJECT"}).Out,
              Subject.toStdString() + "\n");
    TUiDouble Ui;
    {
        TFmMain Markup(Base.Base(), {"1", "NEWMK"});
        ASSERT_TRUE(Markup.Start());
        EXPECT_EQ(Markup.findChild<TTextEdit*>("EdSubjectD")->text(), Subject);
    }
    {
        TFmMain System(Base.Base(), {"0"});
        ASSERT_TRUE(System.Start());
        EXPECT_EQ(System.findChild<TTextEdit*>("EdAuthor")->text(), QString::fromUtf8("J\u00FCrgen"));
    }

    std::string Job;
    SendToQueue(Base, Port, HelloScs, Job);
    ASSERT_FALSE(Job.empty());
    const KvRunResult Info = KvRun("pdfinfo", {"-enc", "UTF-8", Base.Path("Keep/Reports/" + Job + ".pdf")});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Capture(Info.Out, "^Author:\\s+(.*)$"), "J\xC3\xBCrgen") << Info.Out;
    EXPECT_EQ(Capture(Info.Out, "^Subject:\\s+(.*)$"), Subject.toStdString()) << Info.Out;
}

namespace {

// One page in SCS for each number (EBCDIC digits): "INVOICE " and the number
// on its first line, ended by a form feed.
std::string Invoices(std::initializer_list<const char*> Numbers) {
    std::string Scs(1, '\0');
    for (const char* Number : Numbers)
        Scs += std::string("\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40") + Number + "\x15\x0C"; // INVOICE nnnn, NL, FF
    return Scs;
}

// Two pages: "INVOICE 0001" and "INVOICE 0002".
std::string TwoInvoices() { return Invoices({"\xF0\xF0\xF0\xF1", "\xF0\xF0\xF0\xF2"}); }

// The top-left corner of the blue pixels of a page (the text is black),
// (-1, -1) when it has none.
QPoint BlueCorner(const QImage& Image) {
    const auto Blue = [&](int X, int Y) {
        const QRgb P = Image.pixel(X, Y);
        return qBlue(P) > 150 && qRed(P) < 100 && qGreen(P) < 100;
    };
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            if (Blue(X, Y))
                return QPoint(X, Y);
    return QPoint(-1, -1);
}

} // namespace

TEST(OptEngine, MarkupPagesReachTheDocument) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base(HostSettings(Port));
    std::filesystem::create_directories(Base.Path("Markup"));
    QImage Logo(144, 72, QImage::Format_RGB32);
    Logo.fill(Qt::blue);
    Logo.setDotsPerMeterX(2835); // 72 dpi: a pixel a point
    Logo.setDotsPerMeterY(2835);
    ASSERT_TRUE(Logo.save(QString::fromStdString(Base.Path("Markup/logo.jpg")), "JPG"));
    QPoint Shown;
    double Factor = 0;
    {
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"1", "NEWMK"});
        ASSERT_TRUE(Form.Start());
        Form.show();
        Form.findChild<TTextEdit*>("EdToAddr")->setText("*KEEP*Reports");
        // The bookmark: the four characters after "INVOICE " in the first line.
        QWidget* Books = Form.Page("PgBooks");
        auto* Form2 = Books->findChild<TTextBox*>("CbBmOpt");
        Form2->setCurrentIndex(1);
        emit Form2->activated(1);
        Books->findChild<TTextEdit*>("EdBmPat")->setText("INVOICE");
        for (const auto& [Name, Value] : {std::pair{"EmBmToCol", "20"}, {"EmBmRlCol", "1"}, {"EmBmLen", "4"}})
            Books->findChild<TIntEdit*>(Name)->setText(Value);
        QWidget* Texts = Form.Page("PgTexts");
        for (const auto& [Name, Value] : {std::pair{"EdRow", "1"}, {"EdCol", "9"}, {"EdLen", "4"}})
            Texts->findChild<TIntEdit*>(Name)->setText(Value);
        Form.OptPages()->setCurrentWidget(Form.findChild<QWidget*>("PgGraph"));
        auto* Graph = static_cast<TFmGraph*>(Form.Page("PgGraph"));
        auto* Images = Graph->findChild<TImageBox*>("CbHimg");
        Images->setCurrentIndex(Images->findText("logo.jpg"));
        emit Images->activated(Images->currentIndex());
        Graph->ImExPgeMouseMove(50, 40);
        Graph->ImExPgeDblClick();
        Shown = Graph->Preview()->ImageRect().topLeft();
        Factor = Graph->PreviewFactor();
        Form.MiSaveClick();
    }

    std::string Job;
    SendToQueue(Base, Port, TwoInvoices(), Job);
    ASSERT_FALSE(Job.empty());
    const std::string Pdf = Base.Path("Keep/Reports/" + Job + ".pdf");

    // The bookmark rule: the invoice number of each page.
    const std::string Json = KvRun("qpdf", {"--json", "--json-key=outlines", Pdf}).Out;
    EXPECT_NE(Json.find("\"title\": \"0001\""), std::string::npos) << Json;
    EXPECT_NE(Json.find("\"title\": \"0002\""), std::string::npos) << Json;

    // The texts page's rule: the number of the first page.
    const std::string Con = KvReadAll(Base.Path("Queue/Final/" + Job + ".Con"));
    EXPECT_NE(Con.find("EXTRACT01=0001\r\n"), std::string::npos) << Con;

    // The overlay stands where the preview showed it: at 72 dpi a pixel is a
    // point, and a preview pixel is 1 / Factor points.
    ASSERT_GT(Factor, 0);
    const KvRunResult Shot =
        KvRun("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-png", Pdf, Base.Dir.Path("page")});
    ASSERT_EQ(Shot.Status, 0) << Shot.Err;
    const QImage Page(QString::fromStdString(Base.Dir.Path("page-1.png")));
    ASSERT_FALSE(Page.isNull());
    const QPoint Drawn = BlueCorner(Page);
    ASSERT_GE(Drawn.x(), 0) << "no overlay drawn";
    EXPECT_NEAR(Drawn.x() * Factor, Shown.x(), 1.5) << Drawn.x();
    EXPECT_NEAR(Drawn.y() * Factor, Shown.y(), 1.5) << Drawn.y();
}

// The simple form of the bookmark page: the code stands at a fixed place, one
// bookmark for each page whose code differs from the one before.
TEST(OptEngine, SimpleBookmarkRuleReachesTheDocument) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base(HostSettings(Port));
    SaveMarkup(Base, [](TFmMain& Form) {
        QWidget* Books = Form.Page("PgBooks");
        auto* Kind = Books->findChild<TTextBox*>("CbBmOpt");
        Kind->setCurrentIndex(0);
        emit Kind->activated(0);
        for (const auto& [Name, Value] :
             {std::pair{"EmBmExRow", "1"}, {"EmBmExCol", "9"}, {"EmBmExLen", "4"}})
            Books->findChild<TIntEdit*>(Name)->setText(Value);
    });
    const std::string Mku = KvReadAll(Base.Path("Markup/NEWMK.mku"));
    ASSERT_NE(Mku.find("ADVBOOK=0\r\n"), std::string::npos) << Mku;

    std::string Job;
    // Invoices 0001, 0001, 0002.
    SendToQueue(Base, Port, Invoices({"\xF0\xF0\xF0\xF1", "\xF0\xF0\xF0\xF1", "\xF0\xF0\xF0\xF2"}), Job);
    ASSERT_FALSE(Job.empty());
    const std::string Json =
        KvRun("qpdf", {"--json", "--json-key=outlines", Base.Path("Keep/Reports/" + Job + ".pdf")}).Out;
    std::vector<std::string> Titles;
    const std::regex Title("\"title\": \"([^\"]*)\"");
    for (auto It = std::sregex_iterator(Json.begin(), Json.end(), Title); It != std::sregex_iterator(); ++It)
        Titles.push_back((*It)[1].str());
    EXPECT_EQ(Titles, (std::vector<std::string>{"0001", "0002"})) << Json;
}

// A ZIP password typed on the conversion page of a markup opens the ZIP
// that the engine writes: the page stores it scrambled, the engine reads
// it back scrambled-or-plain, and a real archiver checks the archive.
TEST(OptEngine, ZipPasswordTypedOnTheMarkupPageOpensTheZip) {
    const int Port = KvFreePort(2000, 8999);
    TOptBase Base(HostSettings(Port));
    SaveMarkup(Base, [](TFmMain& Form) {
        auto* Zip = Form.findChild<TTextBox*>("CbZpfChk");
        Zip->setCurrentIndex(1);
        emit Zip->activated(1);
        Form.findChild<TCryptEdit*>("EdZpfPass")->setText("Zip pw 7");
    });
    const TPinFile Markup(Base.Path("Markup/NEWMK.mku"));
    ASSERT_EQ(Markup.ReadString("ZIP", "REQUIRED", ""), "1");
    ASSERT_EQ(Markup.ReadString("ZIP", "PASSWORD", "").find("Zip"), std::string::npos) << "stored scrambled";

    std::string Job;
    SendToQueue(Base, Port, HelloScs, Job);
    ASSERT_FALSE(Job.empty());
    const std::string Zip = Base.Path("Keep/Reports/" + Job + ".zip");
    ASSERT_TRUE(KvFileExists(Zip));
    const KvRunResult Test = KvRun("7zz", {"t", "-pZip pw 7", Zip});
    EXPECT_EQ(Test.Status, 0) << Test.Out << Test.Err;
    const KvRunResult Wrong = KvRun("7zz", {"t", "-p" + Markup.ReadString("ZIP", "PASSWORD", ""), Zip});
    EXPECT_NE(Wrong.Status, 0) << "the scrambled text is no password";
}

// Every value that the option pages write through a password control reads
// back through the engine's descriptions as it was typed: the settings
// description for Korvel.ini, the conversion's job description for a
// markup, under the installation's own key.
TEST(OptEngine, PasswordsWrittenOnThePagesReadBackThroughTheEngine) {
    TOptBase Base;
    Base.Dir.Write("key/Crypt.key", "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvutsrqponmlkjihgfedcba\n");
    KvLinkEachStagedResource(KvBaseFolder(Base.Base()));
    std::filesystem::copy_file(Base.Dir.Path("key/Crypt.key"),
                               KvBaseFolder(Base.Base()).Resources().CryptKeyFile());
    UseInstallationKey(KvBaseFolder(Base.Base()));

    struct TTyped {
        const char* Control;
        QString Text;
        std::string Plain; // CP1252, as the engine holds it
    };
    const TTyped System[] = {
        {"EdZpfPass", "Zip pw 1", "Zip pw 1"},
        {"EdEnMast", QString::fromUtf8("M\u00e4ster"), "M\xE4ster"},
        {"EdEnUser", "reader", "reader"},
        {"EdPopPwd", "pop secret", "pop secret"},
    };
    {
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"0"});
        ASSERT_TRUE(Form.Start());
        for (const TTyped& T : System)
            Form.findChild<TCryptEdit*>(T.Control)->setText(T.Text);
        Form.MiSaveClick();
    }
    const auto Settings = ReadInstalledSettings(KvBaseFolder(Base.Base()));
    ASSERT_TRUE(Settings->Valid) << Settings->ErrorText;
    EXPECT_EQ(Settings->ZipPassword, System[0].Plain);
    EXPECT_EQ(Settings->EncryptMaster, System[1].Plain);
    EXPECT_EQ(Settings->EncryptUser, System[2].Plain);
    EXPECT_EQ(Settings->Pop3Pass, System[3].Plain);
    EXPECT_TRUE(Settings->Warnings.empty());

    const TTyped Markup[] = {
        {"EdZpfPass", "Zip pw 2", "Zip pw 2"},
        {"EdEnMast", "owner 2", "owner 2"},
        {"EdEnUser", QString::fromUtf8("r\u00e9ader"),
         "r\xE9"
         "ader"},
    };
    {
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"1", "NEWMK"});
        ASSERT_TRUE(Form.Start());
        auto* Zip = Form.findChild<TTextBox*>("CbZpfChk");
        Zip->setCurrentIndex(1);
        emit Zip->activated(1);
        for (const TTyped& T : Markup)
            Form.findChild<TCryptEdit*>(T.Control)->setText(T.Text);
        Form.MiSaveClick();
    }
    TEngineContext Context(Base.Base());
    Context.CreateFolders();
    JdescInitTables(Context);
    Context.FSetCurrentIniDesc(Settings);
    const std::string Con =
        Base.Write("Queue/Lpd/LP000123.Con",
                   "[LPD]\r\nQUEUE=PRT1\r\nFILE=QSYSPRT\r\nEDM=NEWMK\r\n[WORK]\r\nSTATCODE=1C\r\n");
    {
        const auto Job = Described<TJdescConv>(Context, Con);
        ASSERT_TRUE(Job->Locked);
        EXPECT_TRUE(Job->MarkupValid);
        EXPECT_TRUE(Job->UnreadableSecret.empty()) << Job->UnreadableSecret;
        EXPECT_TRUE(Job->CreateZip);
        EXPECT_EQ(Job->ZipPassword, Markup[0].Plain);
        EXPECT_EQ(Job->Encrypt.Master, Markup[1].Plain);
        EXPECT_EQ(Job->Encrypt.User, Markup[2].Plain);
    }
    JdescFreeTables(Context);
    UseInstallationKey(KvBaseFolder(KvStageFolder()));
}
