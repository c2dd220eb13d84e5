#pragma once
// Form resources: each form's design-time properties, components and event bindings, as
// a JSON file compiled into the program under ":/forms/<form class>.json".

#include "platform/ui/SysUtils.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <type_traits>

class TForm;

// Reads the form's resource, if it has one: sets properties, creates the components,
// binds events by handler name, then calls Loaded on every component created. Throws
// Exception naming the component and the property or event at fault.
void LoadFormResource(TForm* form);
// The same for a resource given as its JSON text.
void ReadFormResource(TForm* form, const QByteArray& json);

// A component class of a unit that the reader may create by name; it needs a Q_INVOKABLE
// constructor taking the owner. The layer's own classes are known without this.
void RegisterComponentClass(const QMetaObject* metaObject);

// The type of a handler's parameter; a reference counts as the type it refers to.
QMetaType HandlerParameterType(const QMetaMethod& method, int index);

// Whether a handler method takes what an event passes: one parameter of each argument's
// type, in order.
template <class... Args> bool TakesEventArguments(const QMetaMethod& method) {
    const std::array<QMetaType, sizeof...(Args)> wanted = {
        QMetaType::fromType<std::remove_cvref_t<Args>>()...};
    if (method.parameterCount() != int(wanted.size()))
        return false;
    for (int i = 0; i < int(wanted.size()); ++i) {
        // Registered by name, so that a reference parameter's type can be found by its name.
        wanted[size_t(i)].id();
        if (HandlerParameterType(method, i) != wanted[size_t(i)])
            return false;
    }
    return true;
}

// Says why a handler's parameters do not fit an event's arguments.
[[noreturn]] void ThrowHandlerMismatch(const QMetaObject* meta, const QString& name,
                                       const QStringList& wanted);

// An event handler bound by name: the method of target with that name whose parameters
// are the event's arguments. Throws when there is none.
template <class... Args>
std::function<void(Args...)> BindHandler(QObject* target, const QString& name) {
    const QMetaObject* meta = target->metaObject();
    const QByteArray wanted = name.toLatin1();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != wanted || !TakesEventArguments<Args...>(method))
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
    ThrowHandlerMismatch(
        meta, name,
        {QString::fromLatin1(QMetaType::fromType<std::remove_cvref_t<Args>>().name())...});
}
