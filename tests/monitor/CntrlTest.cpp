// korvel-cntrl as a program against the scripted service: its key, attach
// and detach, its exit on SIGTERM and SIGHUP with the window state written, one
// monitor per service host and user, and the job list opened at start.
#include <signal.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "platform/KvTcp.h"
#include "tests/monitor/FakeService.h"

namespace {

// korvel-cntrl on Base for the user whose configuration folder is ConfigHome.
class TCntrl {
public:
    TCntrl(const std::string& Base, const std::string& ConfigHome, const std::string& Shots,
           const QStringList& More = {}) {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigHome));
        Env.insert("KORVEL_SCREENSHOTS", QString::fromStdString(Shots));
        Env.insert("QT_QPA_PLATFORM", "offscreen");
        FProcess.setProcessEnvironment(Env);
        FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        FProcess.start(QString::fromStdString(KvStageProgram("korvel-cntrl")),
                       QStringList{"--base", QString::fromStdString(Base)} + More);
    }
    ~TCntrl() {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    bool Ended(int TimeoutMs) {
        return QTest::qWaitFor([&] { return FProcess.state() == QProcess::NotRunning; }, TimeoutMs);
    }
    void Terminate() { FProcess.terminate(); }
    void HangUp() { ::kill(static_cast<pid_t>(FProcess.processId()), SIGHUP); }
    int ExitCode() const { return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1; }

private:
    QProcess FProcess;
};

QString KeyOf(const QString& Line) { return Line.section(' ', 1); }

} // namespace

TEST(Cntrl, AttachesWithItsKeyDetachesOnSigtermAndWritesItsWindowState) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("base");
    TFakeService Service(Base, "3 1 7 0 2 0 1 1 ", "2,6,3,4");
    TCntrl First(Base, Dir.Path("alice"), Dir.Path("shots"));

    ASSERT_TRUE(Service.WaitFor("key ")) << Service.Lines().join('\n').toStdString();
    const QString Key = KeyOf(Service.Starting("key ").front());
    EXPECT_TRUE(IsClientKey(Key, KvHostName())) << Key.toStdString();
    ASSERT_TRUE(Service.WaitFor("command A" + Key));

    // A second monitor of the same user gives way at once; the first runs on.
    TCntrl Second(Base, Dir.Path("alice"), Dir.Path("shots2"));
    EXPECT_TRUE(Second.Ended(5000));
    EXPECT_EQ(Second.ExitCode(), 0);
    EXPECT_TRUE(First.Running());
    EXPECT_EQ(Service.Starting("key ").size(), 1) << "the second one never attaches";

    // Another user's monitor of the same service runs beside it.
    TCntrl Other(Base, Dir.Path("bob"), Dir.Path("shots3"));
    ASSERT_TRUE(Service.WaitFor("key ", 2));
    const QString OtherKey = KeyOf(Service.Starting("key ").at(1));
    ASSERT_TRUE(Service.WaitFor("command A" + OtherKey));
    EXPECT_TRUE(Other.Running());

    First.Terminate();
    ASSERT_TRUE(First.Ended(60000));
    EXPECT_EQ(First.ExitCode(), 0);
    EXPECT_TRUE(Service.WaitFor("command Q" + Key));
    const std::string State = KvReadAll(Dir.Path("alice/Korvel/FormSet.ini"));
    const size_t Status = State.find("[StatusForm]\r\n");
    ASSERT_NE(Status, std::string::npos) << State;
    EXPECT_NE(State.find("WIDTH=0\r\nHEIGHT=0\r\nMAX=0\r\n", Status), std::string::npos) << State;

    // The view was saved when it was first shown.
    EXPECT_EQ(QImage(QString::fromStdString(Dir.Path("shots/korvel-cntrl-status.png"))).size(),
              QSize(346, 106));

    // SIGHUP (the session it was started from ended) ends it as cleanly.
    Other.HangUp();
    ASSERT_TRUE(Other.Ended(60000));
    EXPECT_EQ(Other.ExitCode(), 0);
    EXPECT_TRUE(Service.WaitFor("command Q" + OtherKey));
}

TEST(Cntrl, OpensTheJobListAtStartAndKeepsItsStateInFormSet) {
    KvTempDir Dir;
    const std::string Base = Dir.Path("base");
    TFakeService Service(Base, "0 0 0 0 0 0 0 0 ", "2,2,2,2");
    Dir.Write("base/fake/records", "QSYSPRT\r\n15/Mar/2024 12:00:00\r\n1\r\n\f");
    TCntrl Cntrl(Base, Dir.Path("alice"), Dir.Path("shots"), {"--view", "joblist"});
    ASSERT_TRUE(Service.WaitFor("command R")) << Service.Lines().join('\n').toStdString();
    const QString Shot = QString::fromStdString(Dir.Path("shots/korvel-cntrl-joblist.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QImage(Shot).isNull(); }, 60000));
    EXPECT_GE(QImage(Shot).width(), 346);

    Cntrl.Terminate();
    ASSERT_TRUE(Cntrl.Ended(60000));
    EXPECT_EQ(Cntrl.ExitCode(), 0);
    const std::string State = KvReadAll(Dir.Path("alice/Korvel/FormSet.ini"));
    const size_t Logger = State.find("[LoggerForm]\r\n");
    ASSERT_NE(Logger, std::string::npos) << State;
    EXPECT_NE(State.find("WIDTH=1000\r\nHEIGHT=400\r\nMAX=0\r\n", Logger), std::string::npos) << State;
    EXPECT_NE(State.find("CB0=1\r\nCB1=0\r\nCB2=0\r\nCB3=0\r\nSORT=-11\r\nFILTERSTATE=0\r\n", Logger),
              std::string::npos)
        << State;
    EXPECT_NE(State.find("CW0=", Logger), std::string::npos) << State;
}
