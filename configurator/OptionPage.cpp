#include "configurator/OptionPage.h"

#include <QLabel>

TOptionPage::TOptionPage(TOptEnv& Env, QWidget* Parent) : QWidget(Parent), FEnv(Env) {}

void TOptionPage::LoadPage(TPinFile& File, bool IsSystem) {
    if (IsSystem)
        LoadSystem(File);
    else
        LoadMarkup(File);
}

void TOptionPage::SavePage(TPinFile& File, bool IsSystem) {
    if (IsSystem)
        SaveSystem(File);
    else
        SaveMarkup(File);
}

QLabel* TOptionPage::NewLabel(const char* Name, int Number) {
    auto* Label = New<QLabel>(Name);
    Label->setText(QString::number(Number));
    return Label;
}

void TOptionPage::ShowAll(std::initializer_list<QWidget*> Controls, bool Visible) {
    for (QWidget* Control : Controls)
        Control->setVisible(Visible);
}
