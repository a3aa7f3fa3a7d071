#pragma once
// The three ways every desktop program shows a modal message: a warning
// with OK, a question with OK and Cancel (or Yes, No and Cancel), and a
// pass-through for callers that choose their own flags. The boxes belong to
// the application's main window (KvAppWindow) and come to the front.
//
// Texts and captions are CP1252 bytes, or a text already in Qt's form where
// it names what a host sent in any script; an empty caption takes the
// application's title. Results are the button numbers of KvUiServices.h
// (OK 1, Cancel 2, Yes 6, No 7). GUI thread only.

#include <string_view>

#include <QString>

int AppMessageBox(const char* Text, const char* Caption, int Flags);
int WarningBox(std::string_view Text, std::string_view Caption);
int WarningBoxQt(const QString& Text, std::string_view Caption);
int QuestionBox(std::string_view Text, std::string_view Caption, bool WithCancel);
int QuestionBoxQt(const QString& Text, std::string_view Caption, bool WithCancel);

// The flags of the two boxes.
inline constexpr int WarningBoxFlags = 0x10030;        // foreground, exclamation, OK
inline constexpr int QuestionBoxFlags = 0x10021;       // foreground, question, OK and Cancel
inline constexpr int QuestionCancelBoxFlags = 0x10023; // foreground, question, Yes, No and Cancel
