#pragma once
// The text entry box of the text tool: floats over the canvas where the user pressed, grows
// with its text up to the canvas's right and bottom edges and can be dragged inside the
// canvas. A tool form owned by the capture overlay and kept above it.

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class Tfrmtextinput : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)

public:
    Q_INVOKABLE explicit Tfrmtextinput(QWidget* AOwner);
    // A form freed with its owner, past the code that clears its variable, clears it here.
    ~Tfrmtextinput() override;

    TMemo* Memo1 = nullptr;

    // Characters may be typed; off once the text has reached the height limit.
    bool Caninput = true;
    // The box's width and height stay below these.
    int MaxTextWidth = 0;
    int MaxTextHeight = 0;

    Q_INVOKABLE void Memo1Change(TObject* Sender);
    Q_INVOKABLE void Memo1KeyPress(TObject* Sender, QChar& Key);
    Q_INVOKABLE void Memo1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);

private:
    // Pulls the box back inside an area given in screen coordinates.
    void KeepInside(int areaLeft, int areaTop, int areaWidth, int areaHeight);
};

// Null while the form does not exist.
extern Tfrmtextinput* frmtextinput;
