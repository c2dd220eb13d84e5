/*
 * Shows a popup's items in a temporary QMenu and raises the click of the chosen one. Popup makes
 * one action per item and stores the item in the action's data; Run shows the menu and reads the
 * item back.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FormResource.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

TMenuItem::TMenuItem(QObject* owner) : TComponent(owner) {}

bool TMenuItem::BindEvent(const QString& event, QObject* handlers, const QString& method) {
    if (event != QLatin1String("OnClick"))
        return TComponent::BindEvent(event, handlers, method);
    OnClick = BindHandler<TObject*>(handlers, method);
    return true;
}

TPopupMenu::TPopupMenu(QObject* owner) : TComponent(owner) {}

QList<TMenuItem*> TPopupMenu::Items() const {
    // Direct children only, so an item owned by another item is not listed.
    return findChildren<TMenuItem*>(QString(), Qt::FindDirectChildrenOnly);
}

void TPopupMenu::Popup(int x, int y) {
    QMenu menu(qobject_cast<QWidget*>(Owner()));
    for (TMenuItem* item : Items()) {
        QAction* action = menu.addAction(item->Caption());
        action->setVisible(item->Visible());
        action->setData(QVariant::fromValue(static_cast<QObject*>(item)));
    }
    QPointer<TMenuItem> chosen = Run(menu, x, y);
    if (chosen)
        RunHandler([&] { chosen->Click(); });
}

TMenuItem* TPopupMenu::Run(QMenu& menu, int x, int y) {
    // Moves the caller's screen position by the desktop origin into the coordinates Qt uses.
    const TPoint origin = ScreenOrigin();
    QAction* action = menu.exec(QPoint(x + origin.X, y + origin.Y));
    // exec gives null when the menu closes without a choice.
    return action ? qobject_cast<TMenuItem*>(action->data().value<QObject*>()) : nullptr;
}
