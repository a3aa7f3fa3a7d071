#include "components/RdEdit.h"

#include <algorithm>

namespace {
constexpr int DesignHeight = 14;
}

TRdEdit::TRdEdit(QWidget* Parent) : QLineEdit(Parent) {
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    // The text shows on the form's own background, as a label would.
    QPalette Colours = palette();
    Colours.setColor(QPalette::Base, Colours.color(QPalette::Window));
    setPalette(Colours);
    resize(width(), std::max(DesignHeight, fontMetrics().height()));
}

void TRdEdit::mouseDoubleClickEvent(QMouseEvent* Event) {
    QLineEdit::mouseDoubleClickEvent(Event);
    emit DoubleClicked();
}
