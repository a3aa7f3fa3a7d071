#include "components/ButtonBmp.h"

#include <QBitmap>
#include <QEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// The picture passes a click on to its button.
class TButtonPicture final : public QLabel {
public:
    explicit TButtonPicture(QPushButton* Button) : QLabel(Button), FButton(Button) {}

protected:
    void mousePressEvent(QMouseEvent* Event) override { Event->accept(); }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        Event->accept();
        if (rect().contains(Event->position().toPoint()) && FButton->isEnabled())
            FButton->click();
    }

private:
    QPushButton* FButton;
};

constexpr int PictureMargin = 4;

} // namespace

TButtonBmp::TButtonBmp(QWidget* Parent) : QPushButton(Parent), FPicture(new TButtonPicture(this)) {
    FPicture->setObjectName("Picture");
    FPicture->setGeometry(0, 0, 0, 0);
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setScaledContents(false);
    FPicture->setAttribute(Qt::WA_TranslucentBackground);
    FPicture->hide();
}

void TButtonBmp::FSetBitmap(const QPixmap& Value) {
    FBitmap = Value;
    AdjustImage();
    DrawBitmap(isEnabled());
}

void TButtonBmp::AdjustImage() {
    FPicture->setGeometry(PictureMargin, PictureMargin, FBitmap.width() / 2, FBitmap.height());
    FPicture->setVisible(!FBitmap.isNull());
    update();
}

void TButtonBmp::DrawBitmap(bool Enabled) {
    if (FBitmap.isNull()) {
        FPicture->clear();
        return;
    }
    if (!FPicture->isVisible())
        AdjustImage();
    const int Half = FBitmap.width() / 2;
    QPixmap Look = FBitmap.copy(Enabled ? 0 : Half, 0, Half, FBitmap.height());
    // The colour of the top-left pixel shows the button's face.
    const QColor Clear = FBitmap.toImage().pixelColor(0, 0);
    Look.setMask(Look.createMaskFromColor(Clear, Qt::MaskInColor));
    FPicture->setPixmap(Look);
}

void TButtonBmp::changeEvent(QEvent* Event) {
    QPushButton::changeEvent(Event);
    if (Event->type() == QEvent::EnabledChange) {
        DrawBitmap(isEnabled());
        FPicture->setEnabled(isEnabled());
    }
}

void TButtonBmp::paintEvent(QPaintEvent*) {
    QStylePainter Painter(this);
    QStyleOptionButton Option;
    initStyleOption(&Option);
    const QString Caption = Option.text;
    Option.text.clear();
    Option.icon = QIcon();
    Painter.drawControl(QStyle::CE_PushButton, Option);
    if (FPicture->isVisible())
        Option.rect.setLeft(FPicture->geometry().right() + 1);
    Option.text = Caption;
    Painter.drawControl(QStyle::CE_PushButtonLabel, Option);
}
