#pragma once
// Form resources: each form's design-time properties, components and event bindings, as
// a JSON file compiled into the program under ":/forms/<form class>.json".

#include "platform/ui/SysUtils.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class TForm;

// Reads the form's resource, if it has one: sets properties, creates the components,
// binds events by handler name, then calls Loaded on every component created.
void LoadFormResource(TForm* form);

// Component classes the reader may create by name; they need a Q_INVOKABLE constructor
// taking the owner.
void RegisterComponentClass(const QMetaObject* metaObject);

// An event handler bound by name: the method of target with that name and as many
// parameters as the event passes. Throws when there is none.
template <class... Args>
std::function<void(Args...)> BindHandler(QObject* target, const QString& name) {
    const QMetaObject* meta = target->metaObject();
    const QByteArray wanted = name.toLatin1();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != wanted || method.parameterCount() != int(sizeof...(Args)))
            continue;
        QPointer<QObject> guard(target);
        return [guard, i](Args... args) {
            if (!guard)
                return;
            // The meta-call reads each argument through a pointer to it, so references
            // stay references (in-out parameters).
            void* argv[] = {nullptr,
                            const_cast<void*>(static_cast<const void*>(std::addressof(args)))...};
            QMetaObject::metacall(guard.data(), QMetaObject::InvokeMetaMethod, i, argv);
        };
    }
    throw Exception(QStringLiteral("Method %1 not found in %2").arg(name, meta->className()));
}
