// The setting controls as users drive them: text typed into the control,
// the focus moved on, the page saved, and the INI file compared byte for
// byte with what the rules of each control ask for.
#include "components/NumberControls.h"
#include "components/SettingControls.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/TestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

constexpr float Centimetres = 28.346f;

// A window holding one control and a field to move the focus to, shown and
// active, and the INI file the control reads and the test saves.
template <typename TControl> class TControlForm {
public:
    explicit TControlForm(const std::string& Ini) : FIniPath(FDir.Write("x.ini", Ini)), FFile(FIniPath) {
        Control = new TControl(&FWindow);
        Control->setObjectName("Control");
        FNext = new QLineEdit(&FWindow);
        auto* Layout = new QVBoxLayout(&FWindow);
        Layout->addWidget(Control);
        Layout->addWidget(FNext);
        FWindow.show();
        QApplication::setActiveWindow(&FWindow);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&FWindow));
    }

    TPinFile* File() { return &FFile; }
    // Replaces the control's text by Text, typed key by key.
    void Type(const QString& Text) {
        Control->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Control->hasFocus(); }));
        QTest::keyClick(Control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Control, Qt::Key_Delete);
        QTest::keyClicks(Control, Text);
    }
    void Leave() {
        FNext->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return FNext->hasFocus(); }));
    }
    // The file as saved.
    std::string Saved() {
        FFile.UpdateFile();
        return KvReadAll(FIniPath);
    }

    TControl* Control;

private:
    KvTempDir FDir;
    std::string FIniPath;
    TPinFile FFile;
    QWidget FWindow;
    QLineEdit* FNext;
};

const std::string Head = "[S]\r\nX=1\r\n";

// Types C.Typed into the form's control and leaves it: the text then
// shown, the errors signalled and what the control writes into the file.
template <typename TEdit, typename TCase> void ExpectAfterTyping(TControlForm<TEdit>& Form, const TCase& C) {
    QSignalSpy Errors(Form.Control, &TEdit::OnError);
    Form.Type(C.Typed);
    Form.Leave();
    EXPECT_EQ(Form.Control->text(), C.Shown);
    EXPECT_EQ(Errors.count(), C.Errors);
    Form.Control->Write(Form.File());
    EXPECT_EQ(Form.Saved(), C.Saved);
}

// A page length in centimetres, from 144 to 3240 points, 841.68 by default.
void ReadPageLength(TFloatEdit& Edit, TPinFile* File) {
    Edit.FSetFormat("####0.00##");
    Edit.SetLimits(Centimetres, 144, 3240);
    Edit.Read(File, "S", "K", 841.68f);
}

} // namespace

TEST(SettingControls, IntEditTypedAndClamped) {
    struct Case {
        const char* Name;
        int Min, Max;
        QString Typed;
        QString Shown;
        int Errors;
        std::string Saved;
    };
    const Case Cases[] = {
        {"within", 1, 256, "42", "42", 0, Head + "K=42\r\n\r\n"},
        {"above the maximum", 1, 256, "300", "256", 1, Head + "K=256\r\n\r\n"},
        {"emptied", 1, 256, "", "1", 1, Head + "K=1\r\n\r\n"},
        {"the default again", 1, 256, "5", "5", 0, Head + "\r\n"},
        {"minus refused above 0", 0, 256, "-7", "7", 0, Head + "K=7\r\n\r\n"},
        {"one minus only", -256, 256, "--7", "-7", 0, Head + "K=-7\r\n\r\n"},
        {"separator refused", 0, 99999, "1.5", "15", 0, Head + "K=15\r\n\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TIntEdit> Form(Head);
        Form.Control->SetLimits(C.Min, C.Max);
        Form.Control->Read(Form.File(), "S", "K", 5);
        ExpectAfterTyping(Form, C);
    }
}

TEST(SettingControls, FloatEditInCentimetres) {
    struct Case {
        const char* Name;
        QString Typed;
        QString Shown;
        int Errors;
        std::string Saved;
    };
    const Case Cases[] = {
        {"below the minimum", "2", "5.0801", 1, Head + "K=144.00\r\n\r\n"},
        {"A4 length", "29.7", "29.70", 0, Head + "K=841.8762\r\n\r\n"},
        {"second separator refused", "21..5", "21.50", 0, Head + "K=609.439\r\n\r\n"},
        {"above the maximum", "200", "114.3018", 1, Head + "K=3240.00\r\n\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TFloatEdit> Form(Head);
        ReadPageLength(*Form.Control, Form.File());
        ExpectAfterTyping(Form, C);
    }
}

TEST(SettingControls, FloatEditTakesTheLocalesCommaAndWritesAPoint) {
    // Files are shared with hosts whatever the desktop's language: "." is
    // what is written, while the user types the separator of the desktop's
    // language or ".".
    const QLocale Old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char* Name;
        QString Typed;
        QString Shown; // as typed, before the field is left
        std::string Saved;
    };
    const Case Cases[] = {
        {"point typed", "29.7", "29.7", Head + "K=841.8762\r\n\r\n"},
        {"the locale's comma", "29,7", "29,7", Head + "K=841.8762\r\n\r\n"},
        {"one separator only", "29,7.5", "29,75", Head + "K=843.2935\r\n\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TFloatEdit> Form(Head);
        ReadPageLength(*Form.Control, Form.File());
        Form.Type(C.Typed);
        EXPECT_EQ(Form.Control->text(), C.Shown);
        Form.Leave();
        Form.Control->Write(Form.File());
        EXPECT_EQ(Form.Saved(), C.Saved);
    }
    QLocale::setDefault(Old);
}

// A stored number is shown as stored, however long, and a control nobody
// edited is no change, even outside its limits; only what is typed is
// checked, and a clamped entry says so beside the field.
TEST(SettingControls, IntEditKeepsTheStoredValueUntilEdited) {
    struct Case {
        const char* Name;
        int Min, Max;
        std::string Stored;
    };
    const Case Cases[] = {
        {"a port of five digits", 1, 65535, "10515"},
        {"longer than the limits' digits", 0, 9999, "10515"},
        {"below the minimum", 9, 1800, "5"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TIntEdit> Form(Head + "K=" + C.Stored + "\r\n");
        Form.Control->SetLimits(C.Min, C.Max);
        Form.Control->Read(Form.File(), "S", "K", 515);
        QSignalSpy Errors(Form.Control, &TIntEdit::OnError);
        EXPECT_EQ(Form.Control->text().toStdString(), C.Stored);
        Form.Control->setFocus();
        Form.Leave();
        EXPECT_FALSE(Form.Control->Changed());
        Form.Control->Write(Form.File());
        EXPECT_EQ(Form.Saved(), Head + "K=" + C.Stored + "\r\n\r\n");
        EXPECT_EQ(Errors.count(), 0);
    }

    TControlForm<TIntEdit> Form(Head + "K=10515\r\n");
    Form.Control->SetLimits(1, 65535);
    Form.Control->Read(Form.File(), "S", "K", 515);
    QSignalSpy Errors(Form.Control, &TIntEdit::OnError);
    Form.Type("70000");
    Form.Leave();
    EXPECT_EQ(Form.Control->text(), "65535");
    EXPECT_EQ(Errors.count(), 1);
    EXPECT_EQ(Form.Control->toolTip(),
              "Only whole numbers from 1 to 65535 can be taken here: 65535 was taken.");
    EXPECT_TRUE(Form.Control->Changed());
}

TEST(SettingControls, TextEditAndCombo) {
    struct Case {
        const char* Name;
        std::string Ini;
        QString Typed;
        std::string Saved;
    };
    const Case Edits[] = {
        {"new value", Head + "K=old\r\n", "new", Head + "K=new\r\n\r\n"},
        {"set back to the default", Head + "K=old\r\n", "dflt", Head + "\r\n"},
        {"emptied: the default again", Head + "K=old\r\n", "", Head + "\r\n"},
        {"unchanged", Head + "K=old\r\n", "old", Head + "K=old\r\n\r\n"},
        {"blanks around dropped", Head, "  x y  ", Head + "K=x y\r\n\r\n"},
    };
    for (const auto& C : Edits) {
        SCOPED_TRACE(C.Name);
        TControlForm<TTextEdit> Form(C.Ini);
        Form.Control->Read(Form.File(), "S", "K", "dflt");
        Form.Type(C.Typed);
        Form.Leave();
        Form.Control->Write(Form.File());
        EXPECT_EQ(Form.Saved(), C.Saved);
    }
    const Case Combos[] = {
        {"placeholder in small letters", Head, "*filename", Head + "K=&F\r\n\r\n"},
        {"form type", Head, "*FORMTYPE", Head + "K=&f\r\n\r\n"},
        {"any text", Head + "K=&F\r\n", "INV-*", Head + "K=INV-*\r\n\r\n"},
        {"emptied", Head + "K=&F\r\n", "", Head + "\r\n"},
    };
    for (const auto& C : Combos) {
        SCOPED_TRACE(C.Name);
        TControlForm<TTextCombo> Form(C.Ini);
        Form.Control->Read(Form.File(), "S", "K", "");
        Form.Type(C.Typed);
        Form.Leave();
        Form.Control->Write(Form.File());
        EXPECT_EQ(Form.Saved(), C.Saved);
    }
    // A stored code shows as its word.
    TControlForm<TTextCombo> Shown(Head + "K=&F\r\n");
    Shown.Control->Read(Shown.File(), "S", "K", "");
    EXPECT_EQ(Shown.Control->currentText(), "*FILENAME");
}

// A text longer than a setting takes is refused where it is pasted or
// typed, with a word, the field keeping what it held; a longer value read
// from a file is shown whole and, left alone, written as it was.
TEST(SettingControls, TextTooLongToStoreIsRefusedWhereItIsTyped) {
    const std::string Long(SettingTextMaxLength + 1000, 'v');
    {
        TUiDouble Ui;
        TControlForm<TTextEdit> Form(Head + "K=" + Long + "\r\n");
        Form.Control->Read(Form.File(), "S", "K", "");
        EXPECT_EQ(Form.Control->text().size(), Long.size()) << "shown whole";
        Form.Control->setFocus();
        Form.Leave();
        EXPECT_FALSE(Form.Control->Changed());
        Form.Control->Write(Form.File());
        EXPECT_TRUE(Form.Saved() == Head + "K=" + Long + "\r\n\r\n") << "written as read";
        // A box would come through the event loop.
        QCoreApplication::processEvents();
        EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes().front().toStdString();
    }
    const auto Paste = [](QWidget* Edit, const QString& Text) {
        QApplication::clipboard()->setText(Text);
        Edit->setFocus();
        QTest::keyClick(Edit, Qt::Key_End);
        QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
    };
    const QString Fits(SettingTextMaxLength - 3, 'f');
    {
        TUiDouble Ui;
        TControlForm<TTextEdit> Form(Head);
        Form.Control->Read(Form.File(), "S", "K", "");
        Form.Type("abc");
        Paste(Form.Control, QString(SettingTextMaxLength, 'x'));
        EXPECT_EQ(Form.Control->text(), "abc");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ui.Boxes().size() == 1u; }));
        EXPECT_EQ(Ui.Boxes()[0], TextSettingTooLong);
        // Up to the limit the text is taken, and one more key is refused.
        Paste(Form.Control, Fits);
        EXPECT_EQ(Form.Control->text().size(), SettingTextMaxLength);
        QTest::keyClick(Form.Control, Qt::Key_Z);
        EXPECT_TRUE(Form.Control->text() == "abc" + Fits);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ui.Boxes().size() == 2u; }));
        Form.Leave();
        Form.Control->Write(Form.File());
        EXPECT_TRUE(Form.Saved() == Head + "K=abc" + std::string(Fits.size(), 'f') + "\r\n\r\n");
    }
    TUiDouble Ui;
    TControlForm<TTextCombo> Combo(Head);
    Combo.Control->Read(Combo.File(), "S", "K", "");
    Paste(Combo.Control->lineEdit(), QString(SettingTextMaxLength + 1, 'x'));
    EXPECT_EQ(Combo.Control->currentText(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ui.Boxes().size() == 1u; }));
    EXPECT_EQ(Ui.Boxes()[0], TextSettingTooLong);
}

namespace {

// Types "J" and "ü" into Editor, as a keyboard with Cyrillic letters does,
// then, after a key that types nothing, "x" and "Д" (a text of its own,
// which goes whole), then pastes "Счёт".
void TypeAndPasteRussian(QWidget* Editor) {
    Editor->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor->hasFocus(); }));
    const auto Type = [Editor](std::initializer_list<const char*> Keys) {
        for (const char* Key : Keys)
            QTest::sendKeyEvent(QTest::Click, Editor, Qt::Key_unknown, QString::fromUtf8(Key),
                                Qt::NoModifier);
    };
    Type({"J", "\u00FC"});
    QTest::keyClick(Editor, Qt::Key_End);
    Type({"x", "\u0414"});
    QApplication::clipboard()->setText(QString::fromUtf8("\u0421\u0447\u0451\u0442"));
    QTest::keyClick(Editor, Qt::Key_V, Qt::ControlModifier);
}

// The two boxes the refusals of TypeAndPasteRussian show, once both came.
std::vector<QString> RefusalBoxes(const TUiDouble& Ui) {
    static_cast<void>(QTest::qWaitFor([&] { return Ui.Boxes().size() >= 2; }));
    return Ui.Boxes();
}

} // namespace

// A settings file keeps Windows-1252: a character it lacks is refused where
// it is typed or pasted, with the text it is typed or pasted in, named (by
// number too, as the Cyrillic С looks like a Latin C) in a box, and never
// written as "?"; "Jü", typed before, stays and is written as the file
// keeps it. A password's characters are not named.
TEST(SettingControls, ACharacterTheFileCannotKeepIsRefusedAndNamed) {
    const std::vector<QString> Named = {
        QString::fromUtf8("\"\u0414\" (U+0414) cannot be kept in a settings file: Windows-1252 lacks it. The "
                          "text was not taken."),
        QString::fromUtf8(
            "\"\u0421\" (U+0421), \"\u0447\" (U+0447), \"\u0451\" (U+0451) and \"\u0442\" (U+0442) "
            "cannot be kept in a settings file: Windows-1252 lacks them. The text was not taken."),
    };
    const QString Jue = QString::fromUtf8("J\u00FC");
    {
        TUiDouble Ui;
        TControlForm<TTextEdit> Form(Head);
        Form.Control->Read(Form.File(), "S", "K", "");
        TypeAndPasteRussian(Form.Control);
        EXPECT_EQ(Form.Control->text(), Jue);
        EXPECT_EQ(RefusalBoxes(Ui), Named);
        Form.Control->Write(Form.File());
        EXPECT_TRUE(Form.Saved() == Head + "K=J\xFC\r\n\r\n");
    }
    {
        TUiDouble Ui;
        TControlForm<TTextCombo> Form(Head);
        Form.Control->Read(Form.File(), "S", "K", "");
        TypeAndPasteRussian(Form.Control);
        EXPECT_EQ(Form.Control->currentText(), Jue);
        EXPECT_EQ(RefusalBoxes(Ui), Named);
        Form.Control->Write(Form.File());
        EXPECT_TRUE(Form.Saved() == Head + "K=J\xFC\r\n\r\n");
    }
    {
        TUiDouble Ui;
        TControlForm<TTextMemo> Form(Head);
        Form.Control->Read(Form.File(), "S", "K");
        TypeAndPasteRussian(Form.Control);
        EXPECT_EQ(Form.Control->toPlainText(), Jue);
        EXPECT_EQ(RefusalBoxes(Ui), Named);
        Form.Control->Write(Form.File());
        EXPECT_TRUE(Form.Saved() == Head + "K01=J\xFC\r\n\r\n");
    }
    TUiDouble Ui;
    TControlForm<TCryptEdit> Form(Head);
    Form.Control->Read(Form.File(), "S", "K", "");
    TypeAndPasteRussian(Form.Control);
    EXPECT_EQ(Form.Control->text(), Jue);
    const QString Unnamed(
        "The password holds a character that cannot be kept in a settings file: Windows-1252 "
        "lacks it. The password was not taken.");
    EXPECT_EQ(RefusalBoxes(Ui), (std::vector<QString>{Unnamed, Unnamed}));
    Form.Control->Write(Form.File());
    EXPECT_EQ(Form.File()->ReadCrypt("S", "K", ""), "J\xFC");
}

// An input method's composition typed over a selected text, refused when
// it commits, leaves the text as it was, selected: its first step took the
// selection out, and the refusal must not leave the field empty. So in a
// line and in a memo.
TEST(SettingControls, ARefusedCompositionOverASelectionLeavesTheText) {
    const QString Mueller = QString::fromUtf8("M\u00FCller");
    const auto Compose = [](QWidget* Control) {
        QInputMethodEvent Composing(QString::fromUtf8("\u0414"), {});
        QCoreApplication::sendEvent(Control, &Composing);
        QInputMethodEvent Committed;
        Committed.setCommitString(QString::fromUtf8("\u0414\u0438\u043C\u0430"));
        QCoreApplication::sendEvent(Control, &Committed);
    };
    const std::string File = Head + "[T]\r\nK=M\xFCller\r\n";
    {
        TUiDouble Ui;
        TControlForm<TTextEdit> Form(File);
        Form.Control->Read(Form.File(), "T", "K", "");
        Form.Control->setFocus();
        Form.Control->selectAll();
        Compose(Form.Control);
        EXPECT_EQ(Form.Control->text(), Mueller);
        EXPECT_EQ(Form.Control->selectedText(), Mueller);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Ui.Boxes().empty(); }));
        EXPECT_EQ(Ui.Boxes()[0],
                  QString::fromUtf8("\"\u0414\" (U+0414), \"\u0438\" (U+0438), \"\u043C\" (U+043C) "
                                    "and \"\u0430\" (U+0430) cannot be kept in a settings file: "
                                    "Windows-1252 lacks them. The text was not taken."));
        Form.Leave();
        EXPECT_FALSE(Form.Control->Changed());
    }
    TUiDouble Ui;
    TControlForm<TTextMemo> Form(Head + "[T]\r\nK01=M\xFCller\r\n");
    Form.Control->Read(Form.File(), "T", "K");
    Form.Control->setFocus();
    Form.Control->selectAll();
    Compose(Form.Control);
    EXPECT_EQ(Form.Control->toPlainText(), Mueller);
    EXPECT_EQ(Form.Control->textCursor().selectedText(), Mueller);
    EXPECT_FALSE(Form.Control->Changed());
}

TEST(SettingControls, MemoWritesNinetyNineLines) {
    struct Case {
        const char* Name;
        int Lines;
        std::string Tail; // the last key written
        size_t Keys;
    };
    const Case Cases[] = {
        {"three lines", 3, "K03=line+3", 3},
        {"120 lines keep 99", 120, "K99=line+99", 99},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TTextMemo> Form(Head);
        Form.Control->FSetUrlEncode(true);
        Form.Control->Read(Form.File(), "S", "K");
        Form.Type("");
        for (int I = 1; I <= C.Lines; ++I) {
            QTest::keyClicks(Form.Control, "line " + QString::number(I));
            QTest::keyClick(Form.Control, Qt::Key_Return);
        }
        QTest::keyClick(Form.Control, Qt::Key_Return);
        QTest::keyClicks(Form.Control, "  ");
        Form.Leave();
        EXPECT_TRUE(Form.Control->Changed());
        EXPECT_FALSE(Form.Control->toPlainText().endsWith("\n")) << "trailing blank lines removed";
        Form.Control->Write(Form.File());
        const std::string Saved = Form.Saved();
        EXPECT_NE(Saved.find(C.Tail + "\r\n\r\n"), std::string::npos) << Saved;
        EXPECT_EQ(Form.File()->ReadSection("S").size(), C.Keys + 1);
    }
}

TEST(SettingControls, ListsByKeyboard) {
    struct Case {
        const char* Name;
        std::string Ini;
        std::vector<Qt::Key> Keys;
        std::string Saved;
    };
    const Case Cases[] = {
        {"to the default: deleted", Head + "K=0\r\n", {Qt::Key_Down, Qt::Key_Down}, Head + "\r\n"},
        {"index written", Head, {Qt::Key_Up, Qt::Key_Up}, Head + "K=0\r\n\r\n"},
        {"unchanged", Head + "K=1\r\n", {}, Head + "K=1\r\n\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TControlForm<TTextBox> Form(C.Ini);
        Form.Control->SetItemsText("No,Yes,*");
        Form.Control->Read(Form.File(), "S", "K", 2);
        QSignalSpy Changes(Form.Control, &TTextBox::OnChanged);
        Form.Control->setFocus();
        for (Qt::Key Key : C.Keys)
            QTest::keyClick(Form.Control, Key);
        EXPECT_EQ(Changes.count(), static_cast<int>(C.Keys.size()));
        Form.Control->Write(Form.File());
        EXPECT_EQ(Form.Saved(), C.Saved);
    }

    TUiDouble Ui;
    Ui.Printers = {"PRT01", "Finance_Laser"};
    TControlForm<TPrintBox> Printers(Head + "K=PRT99\r\n");
    Printers.Control->Read(Printers.File(), "S", "K");
    EXPECT_EQ(Printers.Control->count(), 3);
    EXPECT_EQ(Printers.Control->currentIndex(), 0) << "not installed: the empty item";
    EXPECT_TRUE(Printers.Control->Changed());
    Printers.Control->setFocus();
    QTest::keyClick(Printers.Control, Qt::Key_Down);
    Printers.Control->Write(Printers.File());
    EXPECT_EQ(Printers.Saved(), Head + "K=PRT01\r\n\r\n");
}

TEST(SettingControls, CryptEditStoresScrambled) {
    TControlForm<TCryptEdit> Form(Head);
    Form.Control->Read(Form.File(), "S", "K", "");
    EXPECT_EQ(Form.Control->echoMode(), QLineEdit::Password);
    Form.Type("s3cret pw");
    Form.Leave();
    EXPECT_NE(Form.Control->displayText(), "s3cret pw") << "bullets shown";
    QApplication::clipboard()->setText("before");
    Form.Control->setFocus();
    QTest::keyClick(Form.Control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form.Control, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing copied out";
    Form.Control->Write(Form.File());
    const std::string Saved = Form.Saved();
    EXPECT_EQ(Saved.find("s3cret"), std::string::npos);
    const std::string Hex = Form.File()->ReadString("S", "K", "");
    const KvRunResult Plain = KvRunTool({"crypt", "unscramble", Hex});
    EXPECT_EQ(Plain.Status, 0) << Plain.Err;
    EXPECT_EQ(Plain.Out, "s3cret pw\n");
}

TEST(SettingControls, MaskedEditTakesTheDisplayedText) {
    TControlForm<TTextMask> Form(Head + "K=515\r\n");
    Form.Control->setInputMask("99999; ");
    Form.Control->Read(Form.File(), "S", "K", "515");
    Form.Type("9100");
    Form.Leave();
    Form.Control->Write(Form.File());
    EXPECT_EQ(Form.Saved(), Head + "K=9100\r\n\r\n");
    Form.Type("");
    Form.Leave();
    EXPECT_EQ(Form.Control->Value(), "515") << "emptied: the default";
}
