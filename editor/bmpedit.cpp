#include "editor/bmpedit.h"

Tfrmeditbmp* frmeditbmp = nullptr;

void DrawShapeRect(TPoint, TPoint, TCanvas&, int, TColor) {}
void DrawShapeEllipse(TPoint, TPoint, TCanvas&, int, TColor) {}
void DrawShapeArrow(TPoint, TPoint, TCanvas&, int, TColor) {}

Tfrmeditbmp::Tfrmeditbmp(QWidget* AOwner) : TForm(AOwner) {}

void Tfrmeditbmp::FormCreate(TObject*) {}
void Tfrmeditbmp::FormDestroy(TObject*) {}
void Tfrmeditbmp::PaintBox1Paint(TObject*) {}
void Tfrmeditbmp::PaintBox1MouseDown(TObject*, TMouseButton, TShiftState, int, int) {}
void Tfrmeditbmp::PaintBox1MouseMove(TObject*, TShiftState, int, int) {}
void Tfrmeditbmp::PaintBox1MouseUp(TObject*, TMouseButton, TShiftState, int, int) {}
void Tfrmeditbmp::CancelEdit() {}
void Tfrmeditbmp::CommitOpenText() {}
void Tfrmeditbmp::WndProc(TMessage& Message) {
    TForm::WndProc(Message);
}
void Tfrmeditbmp::SetPenSizeAndColor() {}
void Tfrmeditbmp::TakeSnapshot() {}
void Tfrmeditbmp::OpenTextBox(int, int) {}
