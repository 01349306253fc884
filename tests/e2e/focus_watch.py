#!/usr/bin/env python3
# Prints "role | name" of each object that takes the focus on the desktop,
# one line per change, as an assistive technology sees it over AT-SPI.
# A name that cannot be read (a program that no longer answers) prints as
# "unreadable | <the error>".
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def focused(event):
    if event.detail1 != 1:
        return
    try:
        line = f"{event.source.get_role_name()} | {event.source.get_name()}"
    except Exception as error:  # the reading itself timed out or failed
        line = f"unreadable | {error}"
    print(line, flush=True)


listener = Atspi.EventListener.new(focused)
listener.register("object:state-changed:focused")
print("watching", flush=True)
Atspi.event_main()
