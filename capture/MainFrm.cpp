#include "capture/MainFrm.h"

#include "capture/CopyScreenFrm.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* AOwner) : TForm(AOwner) {}

// Runs the whole session: the overlay's modal loop returns only when the capture is over.
void TMainForm::FormCreate(TObject*) {
    SetBounds(10000, 10000, 0, 0);
    CopyScreenForm = CreateForm<TCopyScreenForm>(this);
    CopyScreenForm->OnCloseForm = [this](TObject* sender) { CopyScreenFormCloseForm(sender); };
    CopyScreenForm->SetWindowState(wsMaximized);
    CopyScreenForm->ShowModal();
}

void TMainForm::CopyScreenFormCloseForm(TObject*) {
    CopyScreenForm = nullptr;
    Close();
}
