#pragma once
// The About window of the desktop programs: the program's picture, the
// product text, the notice line and the version line, and, when enlarged
// with More, two link rows whose addresses open on a double click.
//
// The owner creates the box when its About command finds none, sets
// VersionText, and shows it without making it modal; every showing starts
// compact (455 x 87), More shows the whole box (455 x 175). Esc and Enter
// close it; every other key is swallowed while it has the focus. Closing
// hides it; an owner that wants a new box each time sets
// Qt::WA_DeleteOnClose. Without resource texts the captions read as their
// numbers and the picture stays empty. GUI thread only.

#include <string>

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TResLoaderQt;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(QWidget* Owner, bool ProgramFlag, TResLoaderQt* Loader);

    bool ProgramFlag() const { return FProgramFlag; }
    // The version line (CP1252); set before the box is first shown.
    std::string VersionText;
    int FullWidth() const { return FFullWidth; }
    int FullHeight() const { return FFullHeight; }

    void MoreBtnClick();
    void LessBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void UrlDblClick(QLabel* Link);
    bool TakeKey(QEvent* Event);

    TResLoaderQt* FLoader;
    bool FProgramFlag;
    QFrame* FPnImage;
    QLabel* FAboutImage;
    QLabel* FProdText;
    QLabel* FCopyText;
    QLabel* FFileText;
    QPushButton* FOKBtn;
    QPushButton* FMoreBtn;
    QPushButton* FLessBtn;
    QLabel* FBuyLabel;
    QLabel* FBuyText;
    QLabel* FSupLabel;
    QLabel* FSupText;
    int FFullWidth = 0;
    int FFullHeight = 0;
};
