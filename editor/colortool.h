#pragma once
// The pen size and colour picker: the second bar, under the capture toolbar while a tool is
// selected. Three size buttons and a palette of sixteen cells beside a swatch of the current
// colour; a choice goes at once into the toolbar's settings for its current tool. A tool
// form owned by the capture overlay and kept above it.

#include "controls/BitmapForm.h"
#include "controls/pngextra.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

#include <array>
#include <memory>

class Tfrmcolortool : public TForm {
    Q_OBJECT
    Q_PROPERTY(TBitmapForm* QuillForm1 MEMBER QuillForm1)
    Q_PROPERTY(TPaintBox* colorbox MEMBER colorbox)
    Q_PROPERTY(TPNGButton* btnbig MEMBER btnbig)
    Q_PROPERTY(TPNGButton* btnmiddle MEMBER btnmiddle)
    Q_PROPERTY(TPNGButton* btnsmall MEMBER btnsmall)

public:
    Q_INVOKABLE explicit Tfrmcolortool(QWidget* AOwner);
    // A form freed with its owner, past the code that clears its variable, clears it here.
    ~Tfrmcolortool() override;

    TBitmapForm* QuillForm1 = nullptr;
    TPaintBox* colorbox = nullptr;
    TPNGButton* btnbig = nullptr;
    TPNGButton* btnmiddle = nullptr;
    TPNGButton* btnsmall = nullptr;

    // The colour the swatch shows: the last one picked, or the current tool's.
    TColor CurColor = clRed;

    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormDestroy(TObject* Sender);
    // The toolbar's tool buttons call these too, to show a tool's stored size.
    Q_INVOKABLE void btnsmallClick(TObject* Sender);
    Q_INVOKABLE void btnmiddleClick(TObject* Sender);
    Q_INVOKABLE void btnbigClick(TObject* Sender);
    Q_INVOKABLE void colorboxPaint(TObject* Sender);
    Q_INVOKABLE void colorboxMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    Q_INVOKABLE void colorboxMouseLeave(TObject* Sender);
    Q_INVOKABLE void colorboxMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                       int X, int Y);

    // Places the picker 5 pixels below the toolbar, or 5 pixels above it where below would
    // pass the work area's bottom.
    void FollowToolbar(const TForm& Toolbar);

    // The cell under the pointer (for tests): its rectangle, or nothing.
    bool HoveringCell(TRect& Cell) const {
        Cell = MouseInRect;
        return MouseInColor;
    }

private:
    // Store a size step or a colour for the toolbar's current tool.
    void SetToolPenSize(int Size);
    void SetToolColor(TColor Color);
    void SelectSize(TPNGButton* Button, int Size);

    QString AppPath;
    std::unique_ptr<TBitmap> colorbmp;
    std::unique_ptr<TBitmap> MouseonBmp;
    TRect BigRect;
    TRect MouseInRect;
    bool MouseInColor = false;
    std::array<TRect, 16> ColorRect{};
};

// Null while the form does not exist.
extern Tfrmcolortool* frmcolortool;
