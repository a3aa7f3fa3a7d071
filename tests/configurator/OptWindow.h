#pragma once
// The configuration program's main window on a test base, with the desktop
// double in force, driven as a user drives it: typing over a field,
// choosing a list item, saving.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "configurator/FmMain.h"
#include "tests/configurator/OptTestBase.h"
#include "tests/support/gui/GuiTestSupport.h"

// The main window on a test base, with the desktop double in force.
class TOpt {
public:
    explicit TOpt(const std::string& Settings = "[SMTP]\r\nSERVER=mail.example.com\r\n") : Base(Settings) {}

    bool Start(std::vector<std::string> Args) {
        Form = std::make_unique<TFmMain>(Base.Base(), std::move(Args));
        if (!Form->Start())
            return false;
        Form->show();
        QApplication::setActiveWindow(Form.get());
        return QTest::qWaitForWindowActive(Form.get());
    }
    template <typename T> T* Find(const char* Name) const {
        T* Control = Form->findChild<T*>(Name);
        EXPECT_NE(Control, nullptr) << Name;
        return Control;
    }
    // Typed over the field's text, as a user does.
    void Type(const char* Name, const QString& Text) const {
        auto* Edit = Find<QLineEdit>(Name);
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_Delete);
        QTest::keyClicks(Edit, Text);
    }
    // An item chosen from a list, as a user does.
    void Choose(const char* Name, int Index) const {
        auto* Box = Find<QComboBox>(Name);
        Box->setCurrentIndex(Index);
        emit Box->activated(Index);
    }
    void Save() const { Form->MiSaveClick(); }

    TOptBase Base;
    TUiDouble Ui;
    std::unique_ptr<TFmMain> Form;
};
