#pragma once
// A read-only text field without a frame, for values a dialog shows but
// never lets the user change (the job properties). It is left out of the
// Tab order; a click still selects text for copying, and a double click is
// passed on. GUI thread only.

#include <QLineEdit>

class TRdEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TRdEdit(QWidget* Parent = nullptr);

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
};
