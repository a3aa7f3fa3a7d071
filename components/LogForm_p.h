#pragma once
// What the job list view's own sources share.

#include "components/LogForm.h"

// Keeps the view alive while it runs a fill, an action or a dialog; a
// release asked for meanwhile is carried out when the last of them ends.
class TLogForm::TBusy {
public:
    explicit TBusy(TLogForm* Form) : FForm(Form) { ++FForm->FBusy; }
    ~TBusy() {
        if (--FForm->FBusy == 0 && FForm->FReleased)
            FForm->deleteLater();
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TLogForm* FForm;
};
