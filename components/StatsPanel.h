#pragma once
// One stage of the engine in the status view: a state picture, the stage's
// title and two counts below it (jobs done, jobs failed).
//
// The panel is hidden until one of its Show methods first runs. The
// pictures come from the view's list (index 0 stopped, 1 failure, 2 ready
// and success, 3 to 6 the busy animation, 7 busy in the service); without a
// list the panel shows its counts only. Each busy call moves the animation
// on (pictures 4, 5, 6, 5, 4, 3, 3, 4 ...); a ready, success, failure or
// stopped call starts it again. GUI thread only.

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QString>

class QLabel;
class QLineEdit;

class TStatsPanel : public QFrame {
    Q_OBJECT
public:
    explicit TStatsPanel(QWidget* Parent = nullptr);

    const QString& Title() const { return FTitle; }
    void FSetTitle(const QString& Value) { FTitle = Value; }
    const QList<QPixmap>* ImageList() const { return FImageList; }
    void FSetImageList(const QList<QPixmap>* Value) { FImageList = Value; }
    int Valid() const { return FValid; }
    int Error() const { return FError; }
    void SetValid(int Value);
    void SetError(int Value);

    void ShowStopped();
    void ShowReady();
    void ShowSuccess(bool Count);
    void ShowFailure(bool Count);
    void ShowProgress();
    void ShowServerProgr();
    void MakeVisible();

    // The picture shown (-1 before the first), and the busy animation's step.
    int PictureIndex() const { return FPictureIndex; }
    int AnimationCounter() const { return FAnimation; }

private:
    // A picture of a state (not busy): the animation starts again, Count (if any) goes up by one.
    void ShowState(int Index, int* Count);
    void ShowPicture(int Index);
    void ShowCounts();
    void Repaint(bool PictureOnly);

    QLabel* FPicture;
    QLabel* FTitleLabel;
    QLineEdit* FValidEdit;
    QLineEdit* FErrorEdit;
    const QList<QPixmap>* FImageList = nullptr;
    QString FTitle;
    int FValid = 0;
    int FError = 0;
    int FAnimation = 0;
    int FPictureIndex = -1;
    // The panel's place in its form; the picture keeps that distance from its top.
    int FDesignTop = -1;
};
