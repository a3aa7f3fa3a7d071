#include "components/MessageBoxes.h"

#include <string>

#include <QGuiApplication>

#include "components/KvQtText.h"
#include "components/KvUiServices.h"

namespace {

// Line breaks arrive as CR LF; Qt shows a bare LF.
QString BoxText(const char* Text) { return KvQt(Text ? Text : "").replace("\r\n", "\n"); }

std::string CaptionOrTitle(std::string_view Caption) {
    return Caption.empty() ? KvAnsi(QGuiApplication::applicationDisplayName()) : std::string(Caption);
}

} // namespace

int AppMessageBox(const char* Text, const char* Caption, int Flags) {
    return KvUi().MessageBox(KvAppWindow(), BoxText(Text), BoxText(Caption), Flags);
}

int WarningBox(std::string_view Text, std::string_view Caption) {
    return AppMessageBox(std::string(Text).c_str(), CaptionOrTitle(Caption).c_str(), WarningBoxFlags);
}

int WarningBoxQt(const QString& Text, std::string_view Caption) {
    return KvUi().MessageBox(KvAppWindow(), QString(Text).replace("\r\n", "\n"),
                             BoxText(CaptionOrTitle(Caption).c_str()), WarningBoxFlags);
}

int QuestionBoxQt(const QString& Text, std::string_view Caption, bool WithCancel) {
    return KvUi().MessageBox(KvAppWindow(), QString(Text).replace("\r\n", "\n"),
                             BoxText(CaptionOrTitle(Caption).c_str()),
                             WithCancel ? QuestionCancelBoxFlags : QuestionBoxFlags);
}

int QuestionBox(std::string_view Text, std::string_view Caption, bool WithCancel) {
    return AppMessageBox(std::string(Text).c_str(), CaptionOrTitle(Caption).c_str(),
                         WithCancel ? QuestionCancelBoxFlags : QuestionBoxFlags);
}
