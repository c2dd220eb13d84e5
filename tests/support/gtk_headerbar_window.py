#!/usr/bin/python3
# A GTK 3 window as GNOME-style programs show theirs: a header bar for its title bar, drawn
# by the client with a shadow margin around it, and a content area of one plain colour.
# Arguments: title, x and y of its visible top-left corner, width and height of the content,
# the content's colour (#rrggbb). Runs until killed.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, x, y, width, height, colour = sys.argv[1:7]

css = Gtk.CssProvider()
css.load_from_data(f".plain {{ background-color: {colour}; }}".encode())
Gtk.StyleContext.add_provider_for_screen(
    Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION
)

bar = Gtk.HeaderBar(title=title, show_close_button=True)
content = Gtk.EventBox()
content.get_style_context().add_class("plain")

window = Gtk.Window(title=title)
window.set_titlebar(bar)
window.add(content)
window.set_default_size(int(width), int(height))
window.move(int(x), int(y))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
