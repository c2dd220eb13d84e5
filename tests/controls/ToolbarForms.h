#pragma once
// The two tool bars' skins as their form resources store them: the control's size, the
// mask's size, the RgnData value (N, then the region block) and the rectangles it holds.

#include "controls/BitmapForm.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <vector>

// A form with the skin control, as the tool bars have it.
class ShapedForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TBitmapForm* QuillForm1 MEMBER QuillForm1)
public:
    using TForm::TForm;
    TBitmapForm* QuillForm1 = nullptr;
};

// Little-endian 32-bit words as bytes.
inline QByteArray Words(std::initializer_list<std::int64_t> words) {
    QByteArray bytes;
    for (std::int64_t w : words) {
        const auto v = static_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
    }
    return bytes;
}

struct Toolbar {
    const char* Name;
    int ControlWidth, ControlHeight, MaskWidth, MaskHeight;
    QByteArray Stored; // N, then the block
    std::vector<TRect> Rects;
};

inline const Toolbar Toolbars[] = {
    {"CaptureToolbar",
     301,
     29,
     299,
     28,
     Words({80, 32, 1, 3, 48, 1, 1, 298, 27, 2, 1, 297, 2, 1, 2, 298, 26, 2, 26, 297, 27}),
     {{2, 1, 297, 2}, {1, 2, 298, 26}, {2, 26, 297, 27}}},
    {"PenAndColourPicker",
     251,
     39,
     250,
     39,
     Words({80, 32, 1, 3, 48, 1, 1, 249, 38, 2, 1, 248, 2, 1, 2, 249, 37, 2, 37, 248, 38}),
     {{2, 1, 248, 2}, {1, 2, 249, 37}, {2, 37, 248, 38}}},
};

// A tool bar's form resource with the RgnData given as hex text; extra goes on after the
// control's last property.
inline QByteArray Resource(const Toolbar& t, const QByteArray& rgnHex, const QString& extra = {}) {
    return QStringLiteral(
               R"({"name": "Toolbar", "properties": {"ClientWidth": %1, "ClientHeight": %2},
        "components": [{"name": "QuillForm1", "class": "TBitmapForm",
            "properties": {"Left": 0, "Top": 0, "Width": %1, "Height": %2, "CanMove": false,
                           "MaskColor": "clFuchsia"%4},
            "binary": {"RgnData": "%3"}}]})")
        .arg(t.ControlWidth)
        .arg(t.ControlHeight)
        .arg(QString::fromLatin1(rgnHex), extra)
        .toUtf8();
}
