#pragma once
// The capture toolbar under the region. Its public fields are the annotation tools'
// settings, which the canvas, the picker and the text box read and write on the one
// instance. A tool form owned by the capture overlay and kept above it.

#include "editor/bmpedit.h"
#include "platform/ui/Forms.h"

class Tfrmcapturetool : public TForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit Tfrmcapturetool(QWidget* AOwner);

    // The tool settings. A pen size is a step: 1 small, 2 middle, 3 big; the text size is
    // in points: 9, 12 or 16.
    TEditKind curEditKind = EkRect;
    TColor Rcolor = clRed;
    int RpenSize = 1;
    TColor ecolor = clRed;
    int epensize = 1;
    TColor ArrowColor = clRed;
    int Arrowpensize = 1;
    TColor Bcolor = clRed;
    int Bpensize = 1;
    TColor textColor = clRed;
    int TextSize = 12;

    // Gives the settings their defaults.
    Q_INVOKABLE void FormCreate(TObject* Sender);
};

// Null while the form does not exist.
extern Tfrmcapturetool* frmcapturetool;
