/*
 * Builds a form from a JSON description, using Qt's meta-objects to create components and set
 * properties by name. ReadFormResource treats the form first, then ReadComponents walks the
 * component tree depth first, creating and filling one component at a time. All of them stay in
 * the loading state until the whole tree is read; only then does Loaded run on each. Any mismatch
 * between the resource and the classes ends the read with an exception naming the object and item.
 */
#include "platform/ui/FormResource.h"

#include "platform/ui/ApplicationEvents.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

// Every component class a form resource may name: the layer's own are listed here, the
// units' own join through RegisterComponentClass.
std::map<QString, const QMetaObject*>& ComponentClasses() {
    // Filled on the first call, so the table is ready whether a registration or a form read comes
    // first.
    static std::map<QString, const QMetaObject*> classes = [] {
        std::map<QString, const QMetaObject*> table;
        for (const QMetaObject* meta :
             {&TApplicationEvents::staticMetaObject, &TPopupMenu::staticMetaObject,
              &TMenuItem::staticMetaObject, &TSaveDialog::staticMetaObject,
              &TPaintBox::staticMetaObject, &TMemo::staticMetaObject})
            table[meta->className()] = meta;
        return table;
    }();
    return classes;
}

// Identifiers that stand for numbers in form resources: colours and enumeration values.
const std::map<QString, int>& Identifiers() {
    static const std::map<QString, int> identifiers = {
        {"clBlack", clBlack},       {"clWhite", clWhite},
        {"clRed", clRed},           {"clHighlight", clHighlight},
        {"clBtnFace", clBtnFace},   {"clFuchsia", clFuchsia},
        {"alNone", alNone},         {"alTop", alTop},
        {"alBottom", alBottom},     {"alLeft", alLeft},
        {"alRight", alRight},       {"alClient", alClient},
        {"fsNormal", fsNormal},     {"fsStayOnTop", fsStayOnTop},
        {"bsNone", bsNone},         {"bsSingle", bsSingle},
        {"bsSizeable", bsSizeable}, {"bsToolWindow", bsToolWindow},
        {"wsNormal", wsNormal},     {"wsMaximized", wsMaximized},
        {"crDefault", crDefault},   {"crArrow", crArrow},
        {"crCross", crCross},       {"crSizeAll", crSizeAll},
    };
    return identifiers;
}

// The message starts with the object's name, as in "Error reading Box.Font.Name: ...", so callers
// set objectName before reading anything else into an object.
[[noreturn]] void ThrowReadError(const QObject* object, const QString& item,
                                 const QString& reason) {
    throw Exception(
        QStringLiteral("Error reading %1.%2: %3").arg(object->objectName(), item, reason));
}

QVariant PropertyValue(const QJsonValue& value) {
    if (value.isString()) {
        // The match is on the exact text: "clRed" becomes its number, while a string not in the
        // table stays text.
        const auto found = Identifiers().find(value.toString());
        if (found != Identifiers().end())
            return found->second;
        return value.toString();
    }
    return value.toVariant();
}

// Sets one published property; path is the name as the resource writes it (Font.Name).
void SetProperty(QObject* object, const QString& name, const QString& path,
                 const QJsonValue& value) {
    const QByteArray key = name.toLatin1();
    // Checked first because setProperty stores an unknown name as a dynamic property and returns
    // false, which would look the same as a value of the wrong type.
    if (object->metaObject()->indexOfProperty(key) < 0)
        ThrowReadError(object, path, QStringLiteral("property does not exist"));
    if (!object->setProperty(key, PropertyValue(value)))
        ThrowReadError(object, path, QStringLiteral("invalid property value"));
}

void SetProperties(QObject* object, const QJsonObject& properties) {
    // QJsonObject keeps its keys sorted, so the setters run in the order of the names and not in
    // the order the resource lists them.
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!it.value().isObject()) {
            SetProperty(object, it.key(), it.key(), it.value());
            continue;
        }
        // Nested properties such as Font.Name are published flat: FontName.
        const QJsonObject nested = it.value().toObject();
        // {"Font": {"Name": "Arial"}} sets the property FontName, while an error message says
        // Font.Name. Only this one level is unfolded.
        for (auto sub = nested.begin(); sub != nested.end(); ++sub)
            SetProperty(object, it.key() + sub.key(), it.key() + '.' + sub.key(), sub.value());
    }
}

// Connects events to handler methods by name. The handlers are looked up on the form, whichever
// component raises the event.
void BindEvents(QObject* object, TForm* form, const QJsonObject& events) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        const QString handler = it.value().toString();
        bool bound = false;
        try {
            // Forms bind through BindFormEvent and other components through their own BindEvent.
            // For any other object bound stays false, which is reported as an unknown event.
            if (auto* f = qobject_cast<TForm*>(object))
                bound = BindFormEvent(f, it.key(), form, handler);
            else if (auto* component = qobject_cast<TComponent*>(object))
                bound = component->BindEvent(it.key(), form, handler);
        } catch (const Exception& error) {
            // Thrown again with the object and event in front, since the binding code's message
            // does not have to name them.
            ThrowReadError(object, it.key(), error.Message());
        }
        if (!bound)
            ThrowReadError(object, it.key(), QStringLiteral("event does not exist"));
    }
}

// Binary properties are hex text, two digits a byte.
void ReadBinaryProperties(TComponent* component, const QJsonObject& binary) {
    for (auto it = binary.begin(); it != binary.end(); ++it) {
        const QByteArray hex = it.value().toString().toLatin1();
        // Checked beforehand because QByteArray::fromHex skips characters that are not hex digits
        // without a word. "0A1F" gives the two bytes 0x0A and 0x1F; "0A1" is refused for its odd
        // length, and an empty string passes as no bytes.
        const bool wellFormed = it.value().isString() && hex.size() % 2 == 0 &&
                                std::all_of(hex.begin(), hex.end(), [](char c) {
                                    // The cast matters: isxdigit is undefined for negative values,
                                    // which a plain char can hold.
                                    return std::isxdigit(static_cast<unsigned char>(c));
                                });
        if (!wellFormed)
            ThrowReadError(component, it.key(),
                           QStringLiteral("binary property is not hex text of whole bytes"));
        try {
            component->ReadBinaryProperty(it.key(), QByteArray::fromHex(hex));
        } catch (const EReadError& error) {
            ThrowReadError(component, it.key(), error.Message());
        }
    }
}

// Pictures are files compiled in beside the form resources (or given by a full path); each
// is loaded straight into the component's own image object, past its property setter, and
// ahead of the properties, whose setters may need the pictures there.
void ReadPictures(TComponent* component, const QJsonObject& pictures) {
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        TGraphic* graphic = component->PictureObject(it.key());
        if (!graphic)
            ThrowReadError(component, it.key(), QStringLiteral("picture property does not exist"));
        const QString path = it.value().toString();
        // A bare name such as "logo.png" is read from ":/forms/logo.png"; resource paths and
        // absolute paths are used as they are.
        const bool rooted = path.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(path);
        try {
            graphic->LoadFromFile(rooted ? path : QStringLiteral(":/forms/") + path);
        } catch (const Exception& error) {
            ThrowReadError(component, it.key(), error.Message());
        }
    }
}

// Reads one list of components and, through recursion, the lists inside them. The owner changes
// with each level, but fields, event handlers and the parent of controls always belong to the
// form. Sections missing from an entry read as empty objects or arrays and do nothing.
void ReadComponents(QObject* owner, TForm* form, const QJsonArray& list,
                    std::vector<TComponent*>& created) {
    for (const QJsonValue& entry : list) {
        const QJsonObject description = entry.toObject();
        const QString name = description["name"].toString();
        const QString className = description["class"].toString();
        const auto found = ComponentClasses().find(className);
        if (found == ComponentClasses().end())
            ThrowReadError(form, name, QStringLiteral("class %1 not found").arg(className));
        // Needs a constructor marked Q_INVOKABLE that takes a QObject*. Without one newInstance
        // returns null, which the cast below passes on and which is then reported as not a
        // component.
        QObject* object = found->second->newInstance(Q_ARG(QObject*, owner));
        auto* component = qobject_cast<TComponent*>(object);
        if (!component) {
            delete object;
            ThrowReadError(form, name,
                           QStringLiteral("class %1 is not a component").arg(className));
        }
        component->setObjectName(name);
        // A component goes in ahead of its children, which fixes the order of the Loaded calls in
        // ReadFormResource.
        created.push_back(component);
        // A form field of the component's name points at it.
        if (!form->setProperty(name.toLatin1(), QVariant::fromValue(object)))
            ThrowReadError(form, name,
                           QStringLiteral("the form has no field for a %1").arg(className));
        // Set before pictures and properties are read, so setters can tell a value being loaded
        // from a later change; ReadFormResource clears it.
        component->SetLoading(true);
        // A control lies on the form it is read into, before its properties are set.
        if (auto* control = qobject_cast<TControl*>(component))
            control->SetParent(form);
        ReadPictures(component, description["pictures"].toObject());
        SetProperties(component, description["properties"].toObject());
        ReadBinaryProperties(component, description["binary"].toObject());
        // Events follow the properties, so setters called during the read find no handlers from
        // the resource on this component yet.
        BindEvents(component, form, description["events"].toObject());
        ReadComponents(component, form, description["components"].toArray(), created);
    }
}

} // namespace

// Gives the type of a handler's parameter, by name when the meta-object has no type for it:
// "WORD&" loses its ampersand and is looked up as "WORD". A name unknown to QMetaType gives an
// invalid type.
QMetaType HandlerParameterType(const QMetaMethod& method, int index) {
    const QMetaType type = method.parameterMetaType(index);
    if (type.isValid())
        return type;
    // moc records no type for a non-const reference, only its name. The layer's events
    // pass typedefs by reference too; their names are made known here.
    static const bool typedefsKnown = [] {
        QMetaType::registerNormalizedTypedef("WORD", QMetaType::fromType<WORD>());
        return true;
    }();
    (void)typedefsKnown;
    QByteArray name = method.parameterTypeName(index);
    if (name.endsWith('&'))
        name.chop(1);
    return QMetaType::fromName(name);
}

// Explains why no handler fitted. It collects the parameter lists of every method with that name,
// inherited ones included, so two overloads read "takes (int) or (int, int)"; with none at all,
// the method is reported as not found.
void ThrowHandlerMismatch(const QMetaObject* meta, const QString& name, const QStringList& wanted) {
    QStringList found;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name.toLatin1())
            found << QString::fromLatin1(method.parameterTypes().join(", "));
    }
    if (found.isEmpty())
        throw Exception(QStringLiteral("Method %1 not found in %2").arg(name, meta->className()));
    throw Exception(QStringLiteral("Method %1 of %2 takes (%3) where the event passes (%4)")
                        .arg(name, meta->className(), found.join(QStringLiteral(") or (")),
                             wanted.join(QStringLiteral(", "))));
}

// A class of the same name registered earlier is replaced. The table keeps the pointer, so the
// meta-object has to live as long as forms are read, as a staticMetaObject does.
void RegisterComponentClass(const QMetaObject* metaObject) {
    ComponentClasses()[metaObject->className()] = metaObject;
}

void ReadFormResource(TForm* form, const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Text that does not parse gives a null document and the parser's message; valid JSON with an
    // array at the top is not null and gets the second message.
    if (!document.isObject())
        throw Exception(QStringLiteral("Form resource of %1 is invalid: %2")
                            .arg(form->metaObject()->className(),
                                 document.isNull() ? error.errorString()
                                                   : QStringLiteral("not a JSON object")));
    const QJsonObject root = document.object();
    form->setObjectName(root["name"].toString());
    // The form's own properties are set before any component exists, so their setters cannot count
    // on the form's component fields.
    SetProperties(form, root["properties"].toObject());
    BindEvents(form, form, root["events"].toObject());
    std::vector<TComponent*> created;
    ReadComponents(form, form, root["components"].toArray(), created);
    for (TComponent* component : created) {
        // Runs after the whole tree is read, so Loaded can use other components with their
        // properties set. Those further down the list still count as loading at that moment.
        component->SetLoading(false);
        component->Loaded();
    }
}

void LoadFormResource(TForm* form) {
    // The file is named after the form's run-time class: TMainForm reads ":/forms/TMainForm.json".
    // In a base class constructor metaObject() would still name the base class, so the call
    // belongs after that. A form whose file cannot be opened is left as it is, without an error.
    QFile file(QStringLiteral(":/forms/%1.json").arg(form->metaObject()->className()));
    if (file.open(QIODevice::ReadOnly))
        ReadFormResource(form, file.readAll());
}
