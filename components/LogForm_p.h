#pragma once
// What the job list view's own sources share.

#include <QPointer>

#include "components/LogForm.h"

// Keeps the view alive while it runs a fill, an action or a dialog; a
// release asked for meanwhile is carried out when the last of them ends.
// One held by a callback that outlives the view does nothing.
class TLogForm::TBusy {
public:
    explicit TBusy(TLogForm* Form) : FForm(Form) { ++FForm->FBusy; }
    ~TBusy() {
        if (FForm && --FForm->FBusy == 0 && FForm->FReleased)
            FForm->deleteLater();
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    QPointer<TLogForm> FForm;
};
