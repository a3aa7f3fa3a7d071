// The main window of korvel-opt: modes, the markup dialog, new markups and
// the save question, read-only base folders, Save As, help and a save that
// fails.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "components/KvUiServices.h"
#include "components/SettingControls.h"
#include "components/KvQtText.h"
#include "configurator/FmMain.h"
#include "configurator/OptRegistry.h"
#include "configurator/OptRules.h"
#include "settings/PinFile.h"
#include "tests/configurator/OptTestBase.h"
#include "tests/support/OrdinaryAccount.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

QStringList TabTexts(const TFmMain& Form) {
    QStringList Texts;
    for (int I = 0; I < Form.OptPages()->count(); ++I)
        Texts << Form.OptPages()->tabText(I);
    return Texts;
}

// A folder the test cannot write into for the object's life.
class TReadOnlyFolder {
public:
    explicit TReadOnlyFolder(std::string Path) : FPath(std::move(Path)) { ::chmod(FPath.c_str(), 0555); }
    ~TReadOnlyFolder() { ::chmod(FPath.c_str(), 0775); }

private:
    std::string FPath;
};

} // namespace

TEST(OptMain, ModesChooseTheTabsAndMenus) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        bool IsSystem;
        bool Service;
    };
    const Case Cases[] = {
        {"no argument", {}, true, false},          {"0", {"0"}, true, false},
        {"2: for the service", {"2"}, true, true}, {"anything else", {"7"}, true, false},
        {"markup", {"1", "M"}, false, false},      {"markup for the service", {"3", "M"}, false, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptBase Base;
        TUiDouble Ui;
        TFmMain Form(Base.Base(), C.Args);
        ASSERT_TRUE(Form.Start());
        EXPECT_EQ(Form.IsSystem(), C.IsSystem);
        EXPECT_EQ(Form.ServiceFlag(), C.Service);
        // The pages of both modes lead; the system pages follow in the system
        // file, the markup pages in a markup.
        const QStringList Both{"Destination", "Conversion", "Layout", "Message", "Security"};
        const QStringList System{"Mail server", "Listener", "Logging"};
        const QStringList Markup{"Graphics", "Texts", "Burst", "Addresses", "Bookmarks"};
        EXPECT_EQ(TabTexts(Form), C.IsSystem ? Both + System : Both + Markup);
        EXPECT_EQ(Form.findChild<QAction*>("MiOpen")->isVisible(), !C.IsSystem);
        EXPECT_EQ(Form.findChild<QAction*>("MiSaveAs")->isVisible(), !C.IsSystem);
        EXPECT_EQ(Form.windowTitle(), C.IsSystem ? "Korvel settings" : "Korvel markup: M");
        EXPECT_EQ(Form.findChild<QWidget*>("Client")->size(), QSize(582, 454));
    }
}

// A markup is named by a queue as its host wrote it; the title shows the
// name as the job list shows names: "Ärger" from UTF-8 and from
// Windows-1252 alike, never "Ã„rger".
TEST(OptMain, TheTitleShowsTheMarkupsNameAsTheListShowsNames) {
    for (const std::string Name : {"\xC3\x84rger", "\xC4rger"}) {
        SCOPED_TRACE(Name);
        TOptBase Base;
        Base.Write("Markup/" + Name + ".mku", "[PDF]\r\nTITLE=x\r\n");
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"1", Name});
        ASSERT_TRUE(Form.Start());
        EXPECT_EQ(Form.windowTitle(), QString::fromUtf8("Korvel markup: \u00C4rger"));
    }
}

TEST(OptMain, NewMarkupFromTheDialog) {
    TOptBase Base;
    Base.Write("Markup/NEWMK.mka", "book");
    TUiDouble Ui;
    // A name typed in the dialog with another extension edits the .mku of that name.
    Ui.FileAnswer = QString::fromStdString(Base.Path("Markup/NEWMK.txt"));
    {
        TFmMain Form(Base.Base(), {"1"});
        ASSERT_TRUE(Form.Start());
        ASSERT_EQ(Ui.Calls.size(), 1u);
        EXPECT_EQ(Ui.Calls[0].Kind, "open");
        EXPECT_EQ(Ui.Calls[0].Caption, "Open markup");
        EXPECT_EQ(Base.Read("Markup/NEWMK.mku"), MarkupSkeletonText());
        EXPECT_TRUE(Form.Created());
        EXPECT_EQ(ReadOptRegistry(RegLastMarkup), "NEWMK.mku");

        // Closing at once asks; No removes the new markup and keeps the book it found.
        Ui.Answers = {IDNO};
        EXPECT_TRUE(Form.close());
        EXPECT_EQ(Ui.Boxes().back(), "The markup has been changed.\n\nSave the changes?");
    }
    EXPECT_FALSE(std::filesystem::exists(Base.Path("Markup/NEWMK.mku")));
    EXPECT_EQ(Base.Read("Markup/NEWMK.mka"), "book");

    // The dialog starts where the last markup was; Cancel ends the program.
    Ui.FileAnswer.clear();
    TFmMain Cancelled(Base.Base(), {"1"});
    EXPECT_FALSE(Cancelled.Start());
    EXPECT_EQ(Ui.Calls.back().Text, QString::fromStdString(Base.Path("Markup/NEWMK.mku")));
}

TEST(OptMain, MarkupsStayInTheMarkupFolder) {
    TOptBase Base;
    Base.Write("elsewhere/X.mku", "[PDF]\r\n");
    TUiDouble Ui;
    Ui.FileAnswer = QString::fromStdString(Base.Path("elsewhere/X.mku"));
    TFmMain Form(Base.Base(), {"1"});
    EXPECT_FALSE(Form.Start());
    EXPECT_TRUE(Ui.Boxes().back().startsWith("Markup: X.mku is no markup of "))
        << Ui.Boxes().back().toStdString();
    EXPECT_FALSE(std::filesystem::exists(Base.Path("Markup/X.mku")));

    TFmMain Named(Base.Base(), {"1", "../X"});
    EXPECT_FALSE(Named.Start());
    EXPECT_FALSE(std::filesystem::exists(Base.Path("X.mku")));
}

TEST(OptMain, YesSavesANewMarkupAndCancelKeepsTheWindow) {
    TOptBase Base;
    TUiDouble Ui;
    TFmMain Form(Base.Base(), {"1", "NEWMK"});
    ASSERT_TRUE(Form.Start());
    Form.findChild<TTextEdit*>("EdTitle")->setText("Monthly report");
    Ui.Answers = {IDCANCEL};
    EXPECT_FALSE(Form.close());
    EXPECT_EQ(Base.Read("Markup/NEWMK.mku"), MarkupSkeletonText());
    Ui.Answers = {IDYES};
    EXPECT_TRUE(Form.close());
    EXPECT_FALSE(Form.Created());
    TPinFile Saved(Base.Path("Markup/NEWMK.mku"));
    EXPECT_EQ(Saved.ReadString("PDF", "TITLE", ""), "Monthly report");
}

TEST(OptMain, BaseFolderThatCannotBeWritten) {
    // A base folder that is not there takes no file, for any account.
    KvTempDir Dir;
    const std::string Missing = Dir.Path("gone");
    TUiDouble Ui;
    {
        Ui.Answers = {IDOK};
        TFmMain Form(Missing, {"0"});
        ASSERT_TRUE(Form.Start());
        EXPECT_EQ(Ui.Boxes().back(), "File: Korvel.ini cannot be changed\nContinue ?");
        EXPECT_TRUE(Form.ReadOnly());
        EXPECT_FALSE(Form.findChild<QPushButton*>("BnSave")->isEnabled());
        EXPECT_FALSE(Form.findChild<QAction*>("MiSave")->isEnabled());
        Form.findChild<TTextEdit*>("EdTitle")->setText("changed");
        const size_t Boxes = Ui.Boxes().size();
        EXPECT_TRUE(Form.close()) << "closing never asks";
        EXPECT_EQ(Ui.Boxes().size(), Boxes);
    }
    Ui.Answers = {IDCANCEL};
    TFmMain Refused(Missing, {"0"});
    EXPECT_FALSE(Refused.Start()) << "Cancel ends the program";

    TFmMain Markup(Missing, {"1", "NEW"});
    EXPECT_FALSE(Markup.Start());
    EXPECT_EQ(Ui.Boxes().back(), "Markup: NEW cannot be created (directory is read-only) ");
    EXPECT_FALSE(std::filesystem::exists(Missing));
}

TEST(OptMain, ExistingMarkupInAFolderThatCannotBeWritten) {
    TOptBase Base;
    Base.Write("Markup/OLD.mku", "[PDF]\r\nTITLE=x\r\n");
    TReadOnlyFolder Locked(Base.Path("Markup"));
    const KvOrdinaryAccount Account(Base.Dir.Root());
    TUiDouble Ui;
    Ui.Answers = {IDOK};
    TFmMain Markup(Base.Base(), {"1", "OLD"});
    ASSERT_TRUE(Markup.Start());
    EXPECT_EQ(Ui.Boxes().back(), "Markup: OLD cannot be changed\n\nContinue ?");
    EXPECT_TRUE(Markup.ReadOnly());
}

TEST(OptMain, SaveAsCopiesTheMarkup) {
    TOptBase Base;
    Base.Write("Markup/OLD.mku", "[PDF]\r\nTITLE=Old title\r\n");
    Base.Write("Markup/OLD.mka", "book");
    TUiDouble Ui;
    TFmMain Form(Base.Base(), {"1", "OLD"});
    ASSERT_TRUE(Form.Start());
    Ui.FileAnswer = QString::fromStdString(Base.Path("Markup/COPY"));
    Form.MiSaveAsClick();
    EXPECT_EQ(Ui.Calls.back().Kind, "save");
    EXPECT_EQ(Base.Read("Markup/COPY.mku"), "[PDF]\r\nTITLE=Old title\r\n");
    EXPECT_FALSE(std::filesystem::exists(Base.Path("Markup/COPY.mka"))) << "the book is not copied";
    EXPECT_EQ(Form.MarkupPath(), Base.Path("Markup/COPY.mku"));
    EXPECT_EQ(Form.windowTitle(), "Korvel markup: COPY");
    EXPECT_EQ(ReadOptRegistry(RegLastMarkup), "COPY.mku");

    // Save As onto the markup itself keeps its lines.
    Ui.FileAnswer = QString::fromStdString(Base.Path("Markup/COPY.mku"));
    Form.MiSaveAsClick();
    EXPECT_EQ(Base.Read("Markup/COPY.mku"), "[PDF]\r\nTITLE=Old title\r\n");
}

TEST(OptMain, HelpOpensTheTabsTopic) {
    TOptBase Base;
    Base.Write("Help/index.html", "index");
    Base.Write("Help/91.html", "conversion in markups");
    TUiDouble Ui;
    TFmMain Form(Base.Base(), {"1", "M"});
    ASSERT_TRUE(Form.Start());
    Form.BnHelpClick();
    EXPECT_EQ(Ui.Calls.back().Text, QString::fromStdString(Base.Path("Help/index.html"))) << "no topic 90";
    Form.OptPages()->setCurrentIndex(1);
    Form.BnHelpClick();
    EXPECT_EQ(Ui.Calls.back().Text, QString::fromStdString(Base.Path("Help/91.html")));
    Form.MiAboutClick();
    ASSERT_NE(Form.AboutBox(), nullptr);
    EXPECT_NE(Form.AboutBox()->VersionText.find(", "), std::string::npos) << "the program and the engine";
}

// Without installed help no Help control is offered, so none does nothing;
// with it, the button and the menu item are there.
TEST(OptMain, HelpIsOfferedOnlyWhereItIsInstalled) {
    for (const bool Installed : {false, true}) {
        SCOPED_TRACE(Installed ? "installed" : "none");
        TOptBase Base;
        if (Installed)
            Base.Write("Help/index.html", "index");
        TUiDouble Ui;
        TFmMain Form(Base.Base(), {"0"});
        ASSERT_TRUE(Form.Start());
        EXPECT_EQ(Form.findChild<QPushButton*>("BnHelp")->isEnabled(), Installed);
        EXPECT_EQ(Form.findChild<QAction*>("MiHelp")->isVisible(), Installed);
    }
}

TEST(OptMain, FailedSaveKeepsTheChanges) {
    TOptBase Base;
    TUiDouble Ui;
    TFmMain Form(Base.Base(), {"0"});
    ASSERT_TRUE(Form.Start());
    Form.findChild<TTextEdit*>("EdTitle")->setText("Report");
    // A folder in the settings file's place takes no file, for any account.
    const std::string Settings = Base.Read("Korvel.ini");
    std::filesystem::remove(Base.Path("Korvel.ini"));
    Base.Write("Korvel.ini/in-the-way", "");
    EXPECT_FALSE(Form.SaveAllPages());
    EXPECT_TRUE(Ui.Boxes().back().startsWith("File: Korvel.ini cannot be saved: "))
        << Ui.Boxes().back().toStdString();
    EXPECT_TRUE(Form.AnyPageChanged()) << "the changes are still to be saved";

    std::filesystem::remove_all(Base.Path("Korvel.ini"));
    Ui.Answers = {IDYES};
    EXPECT_TRUE(Form.close());
    EXPECT_EQ(TPinFile(Base.Path("Korvel.ini")).ReadString("PDF", "TITLE", ""), "Report");
    EXPECT_EQ(TPinFile(Base.Path("Korvel.ini")).ReadString("SMTP", "SERVER", ""), "mail.example.com");
    EXPECT_FALSE(Settings.empty());
}

// A save leaves the service's files the service's, whoever saves: the
// settings file keeps its owner, group and mode, and a new markup takes the
// markup folder's group, 0660, for the service of that group to read.
TEST(OptMain, ASaveKeepsTheFilesOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other accounts and groups can be made by root only";
    TOptBase Base;
    ASSERT_EQ(::chown(Base.Path("Korvel.ini").c_str(), 4321, 4242), 0);
    ASSERT_EQ(::chmod(Base.Path("Korvel.ini").c_str(), 0640), 0);
    std::filesystem::create_directories(Base.Path("Markup"));
    ASSERT_EQ(::chown(Base.Path("Markup").c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(Base.Path("Markup").c_str(), 0770), 0);
    TUiDouble Ui;
    {
        TFmMain Form(Base.Base(), {"0"});
        ASSERT_TRUE(Form.Start());
        Form.findChild<TTextEdit*>("EdTitle")->setText("Report");
        EXPECT_TRUE(Form.SaveAllPages());
    }
    {
        TFmMain Form(Base.Base(), {"1", "NEWMK"});
        ASSERT_TRUE(Form.Start());
        Form.findChild<TTextEdit*>("EdTitle")->setText("Report");
        EXPECT_TRUE(Form.SaveAllPages());
    }
    const struct {
        const char* File;
        uid_t Owner;
        mode_t Mode;
    } Files[] = {{"Korvel.ini", 4321, 0640}, {"Markup/NEWMK.mku", 0, 0660}};
    for (const auto& F : Files) {
        SCOPED_TRACE(F.File);
        EXPECT_EQ(TPinFile(Base.Path(F.File)).ReadString("PDF", "TITLE", ""), "Report");
        struct stat St {};
        ASSERT_EQ(::stat(Base.Path(F.File).c_str(), &St), 0);
        EXPECT_EQ(St.st_uid, F.Owner);
        EXPECT_EQ(St.st_gid, 4242u);
        EXPECT_EQ(St.st_mode & 07777, F.Mode);
    }
}

// The window saves a markup in the form that reads back as its letters: one
// an editor saved in UTF-8 stays in UTF-8, a value typed in the window too;
// one of Windows-1252 whose bytes would then read as UTF-8 ("Ã¼" typed) is
// saved in UTF-8 as well.
TEST(OptMain, AMarkupIsSavedInTheFormThatReadsBackAsItsLetters) {
    const struct {
        const char* Name;
        std::string Before;
        QString Typed;
        std::vector<std::string> Lines; // as saved
    } Cases[] = {
        {"saved in UTF-8",
         "[PDF]\r\nAUTHOR=M\xC3\xBCller\r\n",
         QString::fromUtf8("K\u00E4se"),
         {"AUTHOR=M\xC3\xBCller\r\n", "TITLE=K\xC3\xA4se\r\n"}},
        {"of Windows-1252 whose bytes would read as UTF-8",
         "[PDF]\r\nAUTHOR=Miller\r\n",
         QString::fromUtf8("Gr\u00C3\u00BCn"),
         {"AUTHOR=Miller\r\n", "TITLE=Gr\xC3\x83\xC2\xBCn\r\n"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptBase Base;
        Base.Write("Markup/EDITED.mku", C.Before);
        TUiDouble Ui;
        {
            TFmMain Form(Base.Base(), {"1", "EDITED"});
            ASSERT_TRUE(Form.Start());
            Form.findChild<TTextEdit*>("EdTitle")->setText(C.Typed);
            EXPECT_TRUE(Form.SaveAllPages());
        }
        const std::string Saved = Base.Read("Markup/EDITED.mku");
        for (const std::string& Line : C.Lines)
            EXPECT_NE(Saved.find(Line), std::string::npos) << Line << " is not in\n" << Saved;
        EXPECT_EQ(TPinFile(Base.Path("Markup/EDITED.mku")).ReadString("PDF", "TITLE", ""), KvAnsi(C.Typed));
    }
}

TEST(OptMain, FreshInstallationClosesWithoutAQuestion) {
    // The delivered settings as a new installation has them: every page shows
    // what the file holds, so closing without an edit leaves nothing to save.
    TOptBase Base("");
    const std::string Delivered = KvReadAll(KvStagedBase().DeliveredSettingsFile());
    Base.Write("Korvel.inx", Delivered);
    TUiDouble Ui;
    {
        TFmMain Form(Base.Base(), {});
        ASSERT_TRUE(Form.Start());
        for (int I = 0; I < Form.OptPages()->count(); ++I)
            Form.OptPages()->setCurrentIndex(I); // each page as the user leafs through them
        EXPECT_FALSE(Form.AnyPageChanged());
        EXPECT_TRUE(Form.close());
    }
    EXPECT_TRUE(Ui.Boxes().empty()) << Ui.Boxes().front().toStdString();
    EXPECT_EQ(Base.Read("Korvel.ini"), Delivered);
}

// A settings file that is no settings text is named with its fault and
// shown read-only (OK) or not at all (Cancel); closing asks nothing and
// writes nothing, and a markup of that kind opened later is shown so too.
TEST(OptMain, FileThatIsNoSettingsTextIsShownReadOnlyAndNeverWritten) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Fault;
    };
    const TCase Cases[] = {
        {"UTF-16", std::string("\xFF\xFE[\0S\0M\0T\0P\0]\0\r\0\n\0", 18),
         "it is saved as UTF-16, with the byte-order mark FF FE"},
        {"NUL bytes", std::string("[SMTP]\r\nSERVER=a\0b\r\n", 20),
         "it holds NUL bytes, the first at offset 16"},
        {"no section line", "SERVER=mail.example.com\r\n", "it has no section line such as [SMTP]"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptBase Base("");
        Base.Write("Korvel.ini", C.Bytes);
        TUiDouble Ui;
        {
            Ui.Answers = {IDOK};
            TFmMain Form(Base.Base(), {"0"});
            ASSERT_TRUE(Form.Start());
            ASSERT_EQ(Ui.Boxes().size(), 1u);
            EXPECT_EQ(Ui.Boxes()[0],
                      QString("File: Korvel.ini cannot be read as settings: ") + C.Fault +
                          ".\nIt is shown read-only, with the defaults, and is not changed.\n\n"
                          "Continue ?");
            EXPECT_TRUE(Form.ReadOnly());
            EXPECT_FALSE(Form.findChild<QPushButton*>("BnSave")->isEnabled());
            EXPECT_FALSE(Form.findChild<QAction*>("MiSave")->isEnabled());
            Form.findChild<TTextEdit*>("EdTitle")->setText("changed");
            EXPECT_FALSE(Form.SaveAllPages());
            EXPECT_TRUE(Form.close()) << "closing never asks";
            EXPECT_EQ(Ui.Boxes().size(), 1u) << Ui.Boxes().back().toStdString();
        }
        EXPECT_EQ(Base.Read("Korvel.ini"), C.Bytes);
        Ui.Answers = {IDCANCEL};
        TFmMain Refused(Base.Base(), {"0"});
        EXPECT_FALSE(Refused.Start()) << "Cancel ends the program";
    }

    TOptBase Base;
    Base.Write("Markup/WIDE.mku", Cases[0].Bytes);
    Base.Write("Markup/PLAIN.mku", "[PDF]\r\nTITLE=x\r\n");
    TUiDouble Ui;
    Ui.Answers = {IDOK};
    TFmMain Markup(Base.Base(), {"1", "WIDE"});
    ASSERT_TRUE(Markup.Start());
    EXPECT_TRUE(
        Ui.Boxes().back().startsWith("File: WIDE.mku cannot be read as settings: it is saved as UTF-16"))
        << Ui.Boxes().back().toStdString();
    EXPECT_TRUE(Markup.ReadOnly());
    EXPECT_TRUE(Markup.close());
    EXPECT_EQ(Base.Read("Markup/WIDE.mku"), Cases[0].Bytes);
}

// A base folder without a settings file, or with one saved as UTF-16: the
// pages show the defaults, and closing without an edit asks nothing and
// writes nothing.
TEST(OptMain, ClosingWithoutAnEditAsksNothingAndWritesNothing) {
    struct TCase {
        const char* Name;
        std::optional<std::string> Settings;
    };
    const TCase Cases[] = {
        {"no settings file", std::nullopt},
        {"UTF-16", std::string("\xFF\xFE[\0L\0P\0D\0]\0\r\0\n\0", 16)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptBase Base("");
        if (C.Settings)
            Base.Write("Korvel.ini", *C.Settings);
        TUiDouble Ui;
        Ui.Answers = {IDOK};
        {
            TFmMain Form(Base.Base(), {"0"});
            ASSERT_TRUE(Form.Start());
            const size_t Boxes = Ui.Boxes().size();
            for (int I = 0; I < Form.OptPages()->count(); ++I)
                Form.OptPages()->setCurrentIndex(I); // each page as the user leafs through them
            EXPECT_FALSE(Form.AnyPageChanged());
            Ui.Answers = {IDYES};
            EXPECT_TRUE(Form.close());
            EXPECT_EQ(Ui.Boxes().size(), Boxes) << Ui.Boxes().back().toStdString();
        }
        if (C.Settings)
            EXPECT_EQ(Base.Read("Korvel.ini"), *C.Settings);
        else
            EXPECT_FALSE(std::filesystem::exists(Base.Path("Korvel.ini")));
    }
}

// A markup that is a symbolic link (one file that two names share) is saved
// into the file the link leads to, and stays a link, where that file and
// the way to it pass the service's trust rule. One that leads into a folder
// every account may write is not saved: the box says why, and the link and
// the file it leads to are left as they were.
TEST(OptMain, AMarkupThatIsALinkIsSavedWhereItLeadsOrNotAtAll) {
    TOptBase Base;
    const std::string Shared = Base.Write("Shared/INVOICE.mku", "[PDF]\r\nTITLE=Old\r\n");
    const std::string Link = Base.Path("Markup/INVOICE.mku");
    std::filesystem::create_directories(Base.Path("Markup"));
    std::filesystem::create_symlink(Shared, Link);
    TUiDouble Ui;
    {
        TFmMain Form(Base.Base(), {"1", "INVOICE"});
        ASSERT_TRUE(Form.Start());
        Form.findChild<TTextEdit*>("EdTitle")->setText("New");
        EXPECT_TRUE(Form.SaveAllPages());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(TPinFile(Shared).ReadString("PDF", "TITLE", ""), "New");

    const std::string Folder = Base.Path("Shared");
    ASSERT_EQ(::chmod(Folder.c_str(), 0777), 0);
    {
        TFmMain Form(Base.Base(), {"1", "INVOICE"});
        ASSERT_TRUE(Form.Start());
        Form.findChild<TTextEdit*>("EdTitle")->setText("Newer");
        EXPECT_FALSE(Form.SaveAllPages());
        ASSERT_FALSE(Ui.Boxes().empty());
        EXPECT_EQ(Ui.Boxes().back().toStdString(),
                  "File: INVOICE.mku cannot be saved: The markup INVOICE (" + Link +
                      ") is not saved: it is a symbolic link, and " + Folder +
                      " may be written by every account (mode 0777), so any account could change what the "
                      "service runs. It is saved once that is mended: chmod o-w " +
                      Folder + " (" + Link + ")");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(TPinFile(Shared).ReadString("PDF", "TITLE", ""), "New");
}
