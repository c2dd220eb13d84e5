#pragma once
// The primary output read through wlroots' screen copy protocol: no prompt and no portal,
// on the compositors that offer it (sway, Hyprland, river, labwc, Wayfire).

#include <QImage>
#include <QString>

class WaylandConnection;

// The primary output's pixels, Format_RGB32, one pixel per physical pixel, without the
// cursor. A null image when the copy cannot be made; failure then says why.
QImage CopyPrimaryOutput(const WaylandConnection& connection, QString& failure);
