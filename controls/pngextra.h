#pragma once
// The image push-button of the tool bars: a windowless button drawn from PNG images with
// alpha over whatever its form painted beneath it, and the disabled image it makes.

#include "platform/ui/Controls.h"
#include "platform/ui/PngImage.h"

enum TPNGButtonState { pbsNormal, pbsDown, pbsChecked, pbsDisabled };

// A copy of Source at a third of its opacity; a palette image comes out as an opaque copy.
// An empty Source raises the image library's error for an image without a header.
void MakeDisabledImage(const TPngImage& Source, TPngImage& Dest);

class TPNGButton : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(int Align READ AlignValue WRITE SetAlignValue)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool UseJoinPng READ UseJoinPng WRITE SetUseJoinPng)
    Q_PROPERTY(bool UseCaption READ UseCaption WRITE SetUseCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bool TextLeft READ TextLeft WRITE SetTextLeft)

public:
    Q_INVOKABLE explicit TPNGButton(QObject* AOwner);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value);
    const TPngImage& ImageNormal() const { return FImageNormal; }
    void SetImageNormal(const TPngImage& Value);
    const TPngImage& ImageDown() const { return FImageDown; }
    void SetImageDown(const TPngImage& Value);
    const TPngImage& ImageOver() const { return FImageOver; }
    void SetImageOver(const TPngImage& Value);
    bool UseJoinPng() const { return FUseJoinPng; }
    void SetUseJoinPng(bool Value);
    bool UseCaption() const { return FuseCaption; }
    void SetUseCaption(bool Value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool TextLeft() const { return FTextLeft; }
    void SetTextLeft(bool Value) { FTextLeft = Value; }

    TPNGButtonState ButtonState() const { return FButtonState; }
    void SetButtonState(TPNGButtonState Value);
    bool IsMouseOver() const { return fMouseOverControl; }

    // Recolours the down, normal and over images towards AColor; the disabled one stays.
    void ChangeUIColor(TColor AColor);

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;
    // Streamed images load into the button's own objects, past the setters: no disabled
    // image is made for them.
    TGraphic* PictureObject(const QString& name) override;

protected:
    void Paint() override;
    void Click() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void CMMouseEnter(TMessage& Message) override;
    void CMMouseLeave(TMessage& Message) override;
    void CMEnabledChanged(TMessage& Message) override;

private:
    int AlignValue() const { return Align(); }
    void SetAlignValue(int Value) { SetAlignNumber(Value); }
    const TPngImage& ChosenImage() const;
    void DrawCaption(int X);

    bool fMouseOverControl = false;
    QString FCaption;
    TPNGButtonState FButtonState = pbsNormal;
    TPngImage FImageDown;
    TPngImage FImageNormal;
    TPngImage FImageDisabled;
    TPngImage FImageOver;
    bool FUseJoinPng = false;
    bool FuseCaption = false;
    bool FTextLeft = false;
    bool FChecked = false;
};
