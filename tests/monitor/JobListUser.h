#pragma once
// The monitor's job list as a user reads it and filters it from the View
// menu. Waits run the event loop, so the window in the test's own process is
// served meanwhile.

#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "components/FmFilter.h"
#include "components/LogForm.h"
#include "components/SpoolGrid.h"
#include "components/filter/WCStore.h"
#include "jobs/JobDbRecord.h"
#include "monitor/MenuForm.h"

// Waits until the job list's fill is over: the service's list is read
// while the event loop turns.
inline bool ListFilled(TSMenuForm& Form, int TimeoutMs = 30000) {
    return QTest::qWaitFor([&] { return Form.LogView() && !Form.LogView()->Grid()->Filling(); }, TimeoutMs);
}

// Starts the monitor, waits until it shows its service running, and shows
// the job list once the service's list has filled it.
inline testing::AssertionResult ShowsServicesList(TSMenuForm& Form, int WaitMs) {
    if (!Form.Start())
        return testing::AssertionFailure() << "the monitor did not start";
    if (!QTest::qWaitFor([&] { return Form.Status().IsServiceRunning(); }, WaitMs))
        return testing::AssertionFailure() << "the monitor does not show its service running";
    Form.ShowLogView();
    if (!ListFilled(Form))
        return testing::AssertionFailure() << "the job list was not filled";
    return testing::AssertionSuccess();
}

// The USER field of the list's rows, in the list's order.
inline std::vector<std::string> ListedUsers(TSMenuForm& Form) {
    std::vector<std::string> Out;
    const TSpoolGridRows& Rows = Form.LogView()->Grid()->Rows();
    for (int I = 0; I < Rows.rowCount(); ++I)
        Out.emplace_back(Rows.Field(JOBREC_USER, I));
    return Out;
}

// Sets the user's filter "USER equal User" in the filter editor and confirms
// it with OK, as the View menu's filter switch opens it.
inline void FilterOnUser(TSMenuForm& Form, const QString& User) {
    QTimer::singleShot(0, [&Form, User] {
        TFmFilter* Editor = Form.LogView()->FilterDialog();
        ASSERT_NE(Editor, nullptr);
        Editor->findChild<QListWidget*>("ClFields")
            ->findItems("USER - ", Qt::MatchStartsWith)[0]
            ->setCheckState(Qt::Checked);
        Editor->Tabs()->setCurrentIndex(1);
        Editor->Scroll()->Row(0).Operator->setCurrentIndex(OprEqual);
        Editor->Scroll()->Row(0).A->setText(User);
        Editor->accept();
    });
    Form.findChild<QAction*>("MiFiltOn")->trigger();
    EXPECT_TRUE(ListFilled(Form));
}
