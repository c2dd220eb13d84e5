#include "editor/capturetool.h"

Tfrmcapturetool* frmcapturetool = nullptr;

Tfrmcapturetool::Tfrmcapturetool(QWidget* AOwner) : TForm(AOwner) {}

void Tfrmcapturetool::FormCreate(TObject*) {
    Rcolor = clRed;
    RpenSize = 1;
    ecolor = clRed;
    epensize = 1;
    ArrowColor = clRed;
    Arrowpensize = 1;
    Bcolor = clRed;
    Bpensize = 1;
    textColor = clRed;
    TextSize = 12;
}
