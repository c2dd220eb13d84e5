#include "platform/ui/FormResource.h"

#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <vector>

namespace {

std::map<QString, const QMetaObject*>& ComponentClasses() {
    static std::map<QString, const QMetaObject*> classes = {
        {"TApplicationEvents", &TApplicationEvents::staticMetaObject},
    };
    return classes;
}

// Identifiers that stand for numbers in form resources: colours and enumeration values.
const std::map<QString, int>& Identifiers() {
    static const std::map<QString, int> identifiers = {
        {"clBlack", clBlack},
        {"clWhite", clWhite},
        {"clRed", clRed},
        {"clHighlight", clHighlight},
        {"clBtnFace", clBtnFace},
        {"fsNormal", fsNormal},
        {"fsStayOnTop", fsStayOnTop},
        {"bsNone", bsNone},
        {"bsSingle", bsSingle},
        {"bsSizeable", bsSizeable},
        {"bsToolWindow", bsToolWindow},
        {"wsNormal", wsNormal},
        {"wsMaximized", wsMaximized},
    };
    return identifiers;
}

QVariant PropertyValue(const QJsonValue& value) {
    if (value.isString()) {
        const auto found = Identifiers().find(value.toString());
        if (found != Identifiers().end())
            return found->second;
        return value.toString();
    }
    return value.toVariant();
}

void SetProperties(QObject* object, const QJsonObject& properties) {
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.value().isObject()) {
            // Nested properties such as Font.Name are published flat: FontName.
            const QJsonObject nested = it.value().toObject();
            for (auto sub = nested.begin(); sub != nested.end(); ++sub)
                object->setProperty((it.key() + sub.key()).toLatin1(), PropertyValue(sub.value()));
            continue;
        }
        if (!object->setProperty(it.key().toLatin1(), PropertyValue(it.value())))
            throw Exception(QStringLiteral("Error reading %1.%2: property does not exist")
                                .arg(object->objectName(), it.key()));
    }
}

void BindEvents(QObject* object, TForm* form, const QJsonObject& events) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        bool bound = false;
        if (auto* f = qobject_cast<TForm*>(object))
            bound = BindFormEvent(f, it.key(), form, it.value().toString());
        else if (auto* component = qobject_cast<TComponent*>(object))
            bound = component->BindEvent(it.key(), form, it.value().toString());
        if (!bound)
            throw Exception(QStringLiteral("Error reading %1.%2: event does not exist")
                                .arg(object->objectName(), it.key()));
    }
}

void ReadComponents(QObject* owner, TForm* form, const QJsonArray& list,
                    std::vector<TComponent*>& created) {
    for (const QJsonValue& entry : list) {
        const QJsonObject description = entry.toObject();
        const QString className = description["class"].toString();
        const auto found = ComponentClasses().find(className);
        if (found == ComponentClasses().end())
            throw Exception(QStringLiteral("Class %1 not found").arg(className));
        QObject* object = found->second->newInstance(Q_ARG(QObject*, owner));
        auto* component = qobject_cast<TComponent*>(object);
        if (!component)
            throw Exception(QStringLiteral("Class %1 is not a component").arg(className));
        const QString name = description["name"].toString();
        component->setObjectName(name);
        created.push_back(component);
        // A form field of the component's name points at it.
        form->setProperty(name.toLatin1(), QVariant::fromValue(object));
        component->SetLoading(true);
        SetProperties(component, description["properties"].toObject());
        const QJsonObject binary = description["binary"].toObject();
        for (auto it = binary.begin(); it != binary.end(); ++it)
            component->ReadBinaryProperty(it.key(),
                                          QByteArray::fromHex(it.value().toString().toLatin1()));
        BindEvents(component, form, description["events"].toObject());
        ReadComponents(component, form, description["components"].toArray(), created);
    }
}

} // namespace

void RegisterComponentClass(const QMetaObject* metaObject) {
    ComponentClasses()[metaObject->className()] = metaObject;
}

void LoadFormResource(TForm* form) {
    QFile file(QStringLiteral(":/forms/%1.json").arg(form->metaObject()->className()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull())
        throw Exception(QStringLiteral("Form resource of %1 is invalid: %2")
                            .arg(form->metaObject()->className(), error.errorString()));
    const QJsonObject root = document.object();
    form->setObjectName(root["name"].toString());
    SetProperties(form, root["properties"].toObject());
    BindEvents(form, form, root["events"].toObject());
    std::vector<TComponent*> created;
    ReadComponents(form, form, root["components"].toArray(), created);
    for (TComponent* component : created) {
        component->SetLoading(false);
        component->Loaded();
    }
}
