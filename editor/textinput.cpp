#include "editor/textinput.h"

Tfrmtextinput* frmtextinput = nullptr;

Tfrmtextinput::Tfrmtextinput(QWidget* AOwner) : TForm(AOwner) {}

void Tfrmtextinput::Memo1Change(TObject*) {}

void Tfrmtextinput::Memo1KeyPress(TObject*, QChar&) {}

void Tfrmtextinput::Memo1MouseMove(TObject*, TShiftState, int, int) {}
