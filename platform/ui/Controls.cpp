#include "platform/ui/Controls.h"

#include "platform/ui/Forms.h"

TControl::TControl(QObject* owner) : TComponent(owner) {}

TControl::~TControl() {
    if (FParent)
        FParent->RemoveControl(this);
}

TForm* TControl::Parent() const {
    return FParent;
}

void TControl::SetParent(TForm* parent) {
    if (FParent == parent)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    FParent = parent;
    if (FParent)
        FParent->InsertControl(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FBounds = {left, top, left + width, top + height};
}

void TControl::SetCursor(TCursor cursor) {
    if (FCursor == cursor)
        return;
    FCursor = cursor;
    if (FParent)
        FParent->UpdateCursor();
}

bool TComponent::BindEvent(const QString&, QObject*, const QString&) {
    return false;
}

void TComponent::ReadBinaryProperty(const QString& name, const QByteArray&) {
    throw std::runtime_error("Error reading " + objectName().toStdString() + "." +
                             name.toStdString() + ": property does not exist");
}
