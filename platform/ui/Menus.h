#pragma once
// Pop-up menus: a TPopupMenu's items are the TMenuItem components it owns, in the order
// they were created.

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h" // completes TForm for Controls.h

#include <QList>
#include <QString>

class QMenu;

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    Q_INVOKABLE explicit TMenuItem(QObject* owner);

    // "&" marks the accelerator letter.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }

    TNotifyEvent OnClick;
    // What choosing the item does: raises OnClick.
    void Click() { RaiseEvent(OnClick, this); }

    bool BindEvent(const QString& event, QObject* handlers, const QString& method) override;

private:
    QString FCaption;
    bool FVisible = true;
};

class TPopupMenu : public TComponent {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPopupMenu(QObject* owner);

    QList<TMenuItem*> Items() const;

    // Shows the visible items at a screen position and returns once the menu has closed;
    // the chosen item's OnClick runs after that, so a handler may open its own dialog.
    void Popup(int x, int y);

protected:
    // Runs the built menu in place of its modal loop; returns the chosen item or null.
    virtual TMenuItem* Run(QMenu& menu, int x, int y);
};
