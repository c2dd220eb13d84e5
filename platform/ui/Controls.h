#pragma once
// Components and non-windowed controls. A component's owner frees it (Qt's object tree);
// events are method pointers that an unassigned value skips.

#include "platform/winapi/WinTypes.h"

#include <QObject>
#include <QPointer>
#include <functional>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Raises an event if it is assigned; an empty event is skipped.
inline void RaiseEvent(const TNotifyEvent& event, TObject* sender) {
    if (event)
        event(sender);
}

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crSizeAll = -22;

class TForm;

class TComponent : public QObject {
    Q_OBJECT
public:
    explicit TComponent(QObject* owner) : QObject(owner) {}
    QObject* Owner() const { return parent(); }

    // Form resources: published properties are set while loading is on; Loaded runs once
    // the whole resource has been read.
    bool Loading() const { return FLoading; }
    void SetLoading(bool loading) { FLoading = loading; }
    virtual void Loaded() {}
    // Binds one of the component's events to a handler method of handlers by name;
    // false when the component has no such event.
    virtual bool BindEvent(const QString& event, QObject* handlers, const QString& method);
    // Receives a binary property (the hex text of the resource, decoded).
    virtual void ReadBinaryProperty(const QString& name, const QByteArray& data);

private:
    bool FLoading = false;
};

// A control without a window of its own: bounds in its parent form's client coordinates
// and a cursor that shows while the pointer is over those bounds. It never paints.
class TControl : public TComponent {
    Q_OBJECT
public:
    explicit TControl(QObject* owner);
    ~TControl() override;

    TForm* Parent() const;
    void SetParent(TForm* parent);

    int Left() const { return FBounds.Left; }
    int Top() const { return FBounds.Top; }
    int Width() const { return FBounds.Width(); }
    int Height() const { return FBounds.Height(); }
    TRect BoundsRect() const { return FBounds; }
    void SetBounds(int left, int top, int width, int height);

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);

private:
    QPointer<TForm> FParent;
    TRect FBounds;
    TCursor FCursor = crDefault;
};
