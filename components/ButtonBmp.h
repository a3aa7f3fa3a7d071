#pragma once
// A push button with a picture at its left that changes between an enabled
// and a disabled look.
//
// Bitmap holds both looks side by side: the left half enabled, the right
// half disabled. The picture (a child named "Picture") sits at (4, 4), as
// high as the bitmap and half as wide; the colour of the bitmap's top-left
// pixel is transparent. The caption is drawn in the room right of the
// picture. A click on the picture clicks the button. GUI thread only.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

class TButtonBmp : public QPushButton {
    Q_OBJECT
public:
    explicit TButtonBmp(QWidget* Parent = nullptr);

    const QPixmap& Bitmap() const { return FBitmap; }
    void FSetBitmap(const QPixmap& Value);
    // Shows the enabled or the disabled half.
    void DrawBitmap(bool Enabled);
    void AdjustImage();
    QLabel* Picture() const { return FPicture; }

protected:
    void changeEvent(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    QPixmap FBitmap;
    QLabel* FPicture;
};
