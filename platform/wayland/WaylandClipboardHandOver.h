#pragma once
// The clipboard after exit on Wayland, where a selection dies with its client and there is
// no manager to take it: the keeper sets it anew through the compositor's data-control
// protocol and serves it until another client takes the clipboard.

#include "platform/ui/Clipboard.h"

enum class TWaylandKeeper { Serving, NoDataControl, Failed };

// Starts the keeper on what was assigned and returns once it serves it (Serving) or has
// exited: NoDataControl where the compositor does not offer the protocol, Failed otherwise
// and when nothing was assigned. Never throws.
TWaylandKeeper HandToWaylandKeeper(const TClipboard& clipboard);

// The hand-over on the program's way out: to the keeper, unless another client has taken
// the clipboard since. Where the compositor offers no data-control it says so on standard
// error: the image was pastable only while the program ran.
TClipboard::THandOver WaylandHandOverClipboard(TClipboard& clipboard);
