// Job actions from the monitor's job list against the real korvel-mailer:
// a hold confirmed in the properties dialog, a cancel of three selected
// jobs, and a reprint whose new name comes from the service and which the
// service converts again.
#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTimer>

#include "components/FormPmain.h"
#include "components/LogForm.h"
#include "components/SpoolGrid.h"
#include "components/StatusHelpClient.h"
#include "jobs/EngineContext.h"
#include "jobs/JdescProp.h"
#include "jobs/JobFiles.h"
#include "monitor/MenuForm.h"
#include "platform/KvBaseFolder.h"
#include "platform/KvFile.h"
#include "settings/IniDesc.h"
#include "settings/Installation.h"
#include "tests/monitor/JobListUser.h"
#include "tests/monitor/MailerUser.h"

namespace {

using MailerJobActions = TMailerUserTest;

// The row of the job sent by User.
int RowOf(TSMenuForm& Form, const std::string& User) {
    const TSpoolGridRows& Rows = Form.LogView()->Grid()->Rows();
    for (int I = 0; I < Rows.rowCount(); ++I)
        if (Rows.Field(JOBREC_USER, I) == User)
            return I;
    return -1;
}

std::string Field(TSMenuForm& Form, const std::string& User, int Line) {
    const int Row = RowOf(Form, User);
    return Row < 0 ? "<no row>" : std::string(Form.LogView()->Grid()->Rows().Field(Line, Row));
}

// The service's record of the job sent by User, as korvel-tool monitor R prints it.
std::string ListedRecord(const std::string& Base, const std::string& User) {
    for (const QString& Line : QString::fromStdString(Monitor(Base, "R").Out).split('\n'))
        if (Line.startsWith("record ") && Line.split('|').value(JOBREC_USER) == QString::fromStdString(User))
            return Line.toStdString();
    return "<none>";
}

std::string ListedField(const std::string& Base, const std::string& User, int Line) {
    return QString::fromStdString(ListedRecord(Base, User)).split('|').value(Line).toStdString();
}

void SelectRows(TSMenuForm& Form, int First, int Last) {
    TSpoolGrid* Grid = Form.LogView()->Grid();
    const QItemSelection Range(Grid->model()->index(First, 0), Grid->model()->index(Last, 9));
    Grid->selectionModel()->select(Range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Runs Command from the popup on the selected rows; a dialog it opens is
// confirmed. Returns once the action is over: the service answers each job
// while the event loop turns.
void RunFromPopup(TSMenuForm& Form, int Command) {
    TLogForm* View = Form.LogView();
    View->ShowJobItems();
    ASSERT_TRUE(View->JobItem(Command)->isVisible()) << "command " << Command;
    QTimer::singleShot(0, View, [View] {
        if (View->PropDialog()->isVisible())
            View->PropDialog()->BnOK()->click();
    });
    View->JobItem(Command)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([View] { return !View->Busy(); }, MailerWaitMs));
}

} // namespace

TEST_F(MailerJobActions, HoldCancelAndReprint) {
    // Every job is mailed to one address; e-mailing stays paused, so the jobs wait in Queue/Mail.
    {
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteString("SMTP", "DEFAULTADDRESS", "ops@example.com");
        Ini.UpdateFile();
    }
    // All folders shown, sorted by user ascending (line 4).
    Dir.Write("config/Korvel/FormSet.ini", "[LoggerForm]\r\nCB0=1\r\nCB1=1\r\nCB2=1\r\nSORT=-5\r\n");
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    for (const char* User : {"alice", "bob", "carol", "dave"})
        Send("PRT01", User);
    ASSERT_TRUE(LogShows(Mailer, "117 Conversion: 0 |  | LP", 4)) << Mailer.Log();

    TSMenuForm Form(Base);
    ASSERT_TRUE(ShowsServicesList(Form, MailerWaitMs));
    ASSERT_NE(Form.LogView(), nullptr);
    ASSERT_EQ(Form.LogView()->Grid()->Rows().rowCount(), 4);
    ASSERT_EQ(RowOf(Form, "alice"), 0) << "sorted by user";
    for (const char* User : {"alice", "bob", "carol", "dave"})
        ASSERT_EQ(Field(Form, User, JOBREC_STATCODE), "1M") << User << "\n" << Mailer.Log();

    // Hold alice's job through the dialog.
    SelectRows(Form, 0, 0);
    RunFromPopup(Form, JobCmdHold);
    const std::string Alice = Field(Form, "alice", JOBREC_JOBNAME_KEY);
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Alice + ".Con"));
    EXPECT_EQ(ListedField(Base, "alice", JOBREC_STATCODE), "2M");
    EXPECT_EQ(Field(Form, "alice", JOBREC_STATCODE), "2M");
    EXPECT_FALSE(KvFileExists(KvBaseFolder(Base).TempLock() + "/" + Alice + ".lck"));

    // Cancel the other three at once: no dialog, each job on its own.
    SelectRows(Form, 1, 3);
    RunFromPopup(Form, JobCmdCancel);
    for (const char* User : {"bob", "carol", "dave"}) {
        SCOPED_TRACE(User);
        const std::string Job = Field(Form, User, JOBREC_JOBNAME_KEY);
        EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueFinal() + "/" + Job + ".Con"));
        EXPECT_EQ(ListedField(Base, User, JOBREC_STATCODE), "8M") << "cancelled before it was mailed";
    }

    // Reprint bob's job from the Job menu: the service names the new job and converts it.
    const std::string Bob = Field(Form, "bob", JOBREC_JOBNAME_KEY);
    SelectRows(Form, RowOf(Form, "bob"), RowOf(Form, "bob"));
    Form.MiSfTopClick();
    auto* Reprint = Form.findChild<QAction*>("MiSfRepr");
    ASSERT_TRUE(Reprint->isEnabled());
    EXPECT_FALSE(Form.findChild<QAction*>("MiSfHold")->isEnabled()) << "a cancelled job is not held";
    EXPECT_TRUE(Form.findChild<QAction*>("MiSfSend")->isVisible())
        << "send shows where resume is not offered";
    TLogForm* View = Form.LogView();
    QTimer::singleShot(0, View, [View] { View->PropDialog()->BnOK()->click(); });
    Reprint->trigger();
    ASSERT_TRUE(QTest::qWaitFor([View] { return !View->Busy(); }, MailerWaitMs));
    EXPECT_TRUE(LogShows(Mailer, "117 Conversion: 0 |  | LP", 5)) << Mailer.Log();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString Listed = QString::fromStdString(Monitor(Base, "R").Out);
            return Listed.count("|bob|") == 2;
        },
        MailerWaitMs))
        << Monitor(Base, "R").Out;
    std::string Reprinted;
    for (const QString& Line : QString::fromStdString(Monitor(Base, "R").Out).split('\n'))
        if (Line.startsWith("record ") && Line.split('|').value(JOBREC_USER) == "bob" &&
            Line.split('|').value(JOBREC_JOBNAME_KEY).toStdString() != Bob)
            Reprinted = Line.split('|').value(JOBREC_JOBNAME_KEY).toStdString();
    ASSERT_TRUE(IsReceivedJobName(Reprinted)) << Reprinted;
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueMail() + "/" + Reprinted + ".pdf")) << "converted again";
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
    Form.Shutdown();
}

// On a base folder with its own key and a password written with it, the
// monitor reads the same valid settings as the service, whatever key its
// process held before, and its job actions work on them.
TEST_F(MailerJobActions, KeyedBaseIsReadWithItsOwnKey) {
    WriteKeyedResources(Base);
    {
        TPinFile Ini(KvBaseFolder(Base).SettingsFile());
        Ini.WriteString("SMTP", "DEFAULTADDRESS", "ops@example.com");
        Ini.UpdateFile();
    }
    Dir.Write("config/Korvel/FormSet.ini", "[LoggerForm]\r\nCB0=1\r\nCB1=1\r\nCB2=1\r\n");
    const KvRunResult Set = KvRunTool(
        {"ini", "set", KvBaseFolder(Base).SettingsFile(), "ENCRYPT", "MASTER", "--as", "crypt"}, "Owner pw");
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    TMailer Mailer(Base, Dir.Path("err"));
    ASSERT_TRUE(Mailer.WaitForControlSocket()) << Mailer.Log();
    Send("PRT01", "alice");
    ASSERT_TRUE(LogShows(Mailer, "117 Conversion: 0 |  | LP")) << Mailer.Log();

    UseInstallationKey(KvBaseFolder(KvStageFolder()));
    TSMenuForm Form(Base);
    ASSERT_TRUE(ShowsServicesList(Form, MailerWaitMs));
    ASSERT_NE(Form.LogView(), nullptr);
    const auto Settings = Form.LogView()->JobContext().CurrentIniDesc();
    ASSERT_TRUE(Settings && Settings->Valid);
    EXPECT_EQ(Settings->EncryptMaster, "Owner pw");
    EXPECT_TRUE(Settings->Warnings.empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return Field(Form, "alice", JOBREC_STATCODE) == "1M"; }, MailerWaitMs));
    SelectRows(Form, RowOf(Form, "alice"), RowOf(Form, "alice"));
    RunFromPopup(Form, JobCmdHold);
    const std::string Alice = Field(Form, "alice", JOBREC_JOBNAME_KEY);
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Alice + ".Con"));
    EXPECT_TRUE(KvFileExists(KvBaseFolder(Base).QueueHold() + "/" + Alice + ".pdf"));
    EXPECT_EQ(ListedField(Base, "alice", JOBREC_STATCODE), "2M");
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes()[0].toStdString();
    EXPECT_EQ(Mailer.Log().find("cannot be read"), std::string::npos) << Mailer.Log();
}
