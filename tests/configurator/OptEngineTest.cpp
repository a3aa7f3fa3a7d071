// A markup made on the pages of korvel-opt is used by the engine: a job
// sent by rlpr to the queue "NEWMK:PRT01" is converted with the document
// title and kept where the destination page said.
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
#include "tests/engine/LpdTestClient.h"
#include "tests/configurator/OptTestBase.h"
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
    const KvRunResult Sent = KvRun("rlpr", {"-H", "127.0.0.1", "--port=" + std::to_string(Port), "-P",
                                            "NEWMK:PRT01", "-N", File});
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

namespace {

// One page in SCS for each number (EBCDIC digits): "INVOICE " and the number
// on its first line, ended by a form feed.
std::string Invoices(std::initializer_list<const char*> Numbers) {
    std::string Scs(1, '\0');
    for (const char* Number : Numbers)
        Scs += std::string("\xC9\xD5\xE5\xD6\xC9\xC3\xC5\x40") + Number + "\x15\x0C";  // INVOICE nnnn, NL, FF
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
    Logo.setDotsPerMeterX(2835);  // 72 dpi: a pixel a point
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
    const KvRunResult Shot = KvRun("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-png", Pdf, Base.Dir.Path("page")});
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
        for (const auto& [Name, Value] : {std::pair{"EmBmExRow", "1"}, {"EmBmExCol", "9"}, {"EmBmExLen", "4"}})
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
