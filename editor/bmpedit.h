#pragma once
// The annotation canvas: lies exactly over the frozen region while the user annotates it,
// holds the working image with every committed drawing, previews shapes while the pointer
// is dragged, draws brush strokes, places typed text and keeps a small undo store. A tool
// form owned by the capture overlay and kept above it.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"

#include <cstdint>

// The annotation tools, one byte wide. EkBursh is the free-hand brush.
enum TEditKind : std::uint8_t { EkRect, EkEllipse, EkArrow, EkBursh, EkText };

// The tool forms' levels above the overlay that owns them: the bars stay reachable over
// the text box, and the text box over the canvas it writes on.
enum TToolFormLevel { tlCanvas, tlTextBox, tlBar };

// The arrow head in pen widths, in the cap's own coordinates (y onward past the line's end).
inline constexpr TPoint ArrowCapPoints[3] = {{-2, 0}, {2, 0}, {0, 4}};

// Outlines drawn without antialiasing, the pen centred on the outline. Dragging in any
// direction gives the same shape.
void DrawShapeRect(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color);
void DrawShapeEllipse(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color);
// A line with the arrow head at EndPt and no cap at StartPt.
void DrawShapeArrow(TPoint StartPt, TPoint EndPt, TCanvas& Canvas, int PenSize, TColor Color);
// A rectangle that holds every pixel the shape of that kind draws (EkRect, EkEllipse or
// EkArrow), with some room to spare.
TRect ShapeBounds(TEditKind Kind, TPoint StartPt, TPoint EndPt, int PenSize);

class Tfrmeditbmp : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPaintBox* PaintBox1 MEMBER PaintBox1)

public:
    Q_INVOKABLE explicit Tfrmeditbmp(QWidget* AOwner);
    // A form freed with its owner, past the code that clears its variable, clears it here.
    ~Tfrmeditbmp() override;

    TPaintBox* PaintBox1 = nullptr;

    TEditKind CurEditKind = EkRect;
    // The working image: the region with every committed drawing.
    TBitmap oldbmp;
    // Where a shape's preview is composed before it goes to the surface in one copy.
    TBitmap Tembmp;
    // The undo store: the bare region, then the working image after the first four edits.
    TBitmap copybmp0, copybmp1, copybmp2, copybmp3, copybmp4;

    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormDestroy(TObject* Sender);
    Q_INVOKABLE void PaintBox1Paint(TObject* Sender);
    Q_INVOKABLE void PaintBox1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                        int X, int Y);
    Q_INVOKABLE void PaintBox1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    Q_INVOKABLE void PaintBox1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                      int X, int Y);

    // Undoes one edit; below the bare region nothing changes.
    void CancelEdit();
    // Draws the text still open in the text entry box onto the working image and closes
    // the box, as a press with the text tool does; nothing when no box is open. The
    // finishing paths call it so that typed text is never dropped.
    void CommitOpenText();

    // Committed edits minus undos (for tests).
    int EditCount() const { return copybmpnum; }

protected:
    void WndProc(TMessage& Message) override;

private:
    void SetPenSizeAndColor();
    void TakeSnapshot();
    void OpenTextBox(int X, int Y);
    int PreviewPenSize() const;
    void DrawPreviewShape(TPoint StartPt, TPoint EndPt);
    // The source's pixels within the area, drawn to the target at the same place.
    static void CopyArea(TCanvas& target, const TBitmap& source, const TRect& area);

    int bx = 0;
    int by = 0;
    bool islmd = false;
    int copybmpnum = 0;
    // Where the shape now previewed lies; the scratch image and the surface differ from the
    // working image nowhere else. Valid once a drag has shown its first preview.
    TRect FPreviewBounds;
    bool FPreviewShown = false;
};

// Null while the form does not exist.
extern Tfrmeditbmp* frmeditbmp;
