#pragma once
// The full-screen capture overlay: freezes the primary screen when shown and lets the user
// choose a region of that frozen image under a darkened veil, with a magnifier next to the
// pointer and a size label. The selection control does the choosing; the overlay paints
// from its public state after every mouse message.

#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "selection/U_SnapRect.h"

#include <QRegion>
#include <memory>

class TCopyScreenForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TApplicationEvents* ApplicationEvents1 MEMBER ApplicationEvents1)

public:
    explicit TCopyScreenForm(QWidget* AOwner);

    TSnapRect* FSnapRect = nullptr;
    QString SCFileName;
    TApplicationEvents* ApplicationEvents1 = nullptr;

    // Raised at the end of the overlay's destruction.
    TNotifyEvent OnCloseForm;

    // Event handlers bound by the form resource.
    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormShow(TObject* Sender);
    Q_INVOKABLE void FormPaint(TObject* Sender);
    Q_INVOKABLE void FormClose(TObject* Sender, TCloseAction& Action);
    Q_INVOKABLE void FormDeactivate(TObject* Sender);
    Q_INVOKABLE void FormDestroy(TObject* Sender);
    Q_INVOKABLE void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    Q_INVOKABLE void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                                   int Y);
    Q_INVOKABLE void ApplicationEvents1Message(MSG& Msg, bool& Handled);

    // Ends the capture without a result.
    Q_INVOKABLE void SnapRectCancel(TObject* Sender);

    // The frozen snapshot (for tests and the finishing code).
    const TBitmap& Snapshot() const { return *FBitScreen; }
    // Paints a whole frame into image the plain way, blending the veil anew, for
    // checking the incremental repaint against.
    void PaintFullFrame(QImage& image);

protected:
    void WndProc(TMessage& Message) override;

private:
    void CaptureScreen(TBitmap& Bitmap);
    void DoCloseForm();
    void FreeToolWindows();

    void SnapRectSnapOK(TObject* Sender);
    void SnapRectRightMouseDown(TObject* Sender);
    void SnapRectLeftMouseUp(TObject* Sender);
    void SnapRectLeftMouseDown(TObject* Sender);
    void SnapRectSnapAgain(TObject* Sender);

    // Painting steps, in the order a frame is drawn.
    void PaintVeil(TCanvas& C);
    void PaintRegion(TCanvas& C);
    void PaintMagnifier(TCanvas& C);
    void PaintSizeLabel(TCanvas& C);
    bool MagnifierShown() const;
    TRect MagnifierBox() const;
    TRect SizeLabelRect() const;
    // Everything a frame draws over the plain veil; what changes between two frames lies
    // in the union of both frames' decorations.
    QRegion Decorations() const;

    bool FAlwaysOnTop = false;
    bool FAutoState = false;
    std::unique_ptr<TBitmap> FBitScreen;
    // The snapshot blended at 160 over black, made once: the veil never changes.
    std::unique_ptr<TBitmap> FVeil;
    bool FBlendVeilEachTime = false;
    QRegion FLastDecorations;
    QString AppPath;
    std::unique_ptr<TPngImage> MPng;
};

extern TCopyScreenForm* CopyScreenForm;
