#pragma once
// The invisible main form: it hosts one capture session and closes the program when the
// capture overlay is gone.

#include "platform/ui/Forms.h"

class TMainForm : public TForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* AOwner);

    Q_INVOKABLE void FormCreate(TObject* Sender);
    void CopyScreenFormCloseForm(TObject* Sender);
};

extern TMainForm* MainForm;
