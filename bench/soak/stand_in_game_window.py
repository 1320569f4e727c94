#!/usr/bin/env python3
"""A window titled as the game's main window, for the soak benchmark: the program sees the game
running and in front, and shows its overlays over it.

    stand_in_game_window.py X Y WIDTH HEIGHT

Drawn through libX11 (ctypes) on $DISPLAY; stays until stopped (SIGTERM).
"""

import ctypes
import ctypes.util
import signal
import sys
import time

TITLE = b"Entropia Universe Client"


def main():
    x, y, width, height = (int(value) for value in sys.argv[1:5])
    lib = ctypes.util.find_library("X11")
    if not lib:
        sys.exit("stand_in_game_window: libX11 not found")
    xlib = ctypes.CDLL(lib)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XPending.argtypes = [ctypes.c_void_p]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("stand_in_game_window: cannot open the display")
    window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), x, y, width, height, 0, 0, 0x1d2a1d)
    xlib.XStoreName(display, window, TITLE)
    xlib.XChangeProperty(display, window, xlib.XInternAtom(display, b"_NET_WM_NAME", 0),
                         xlib.XInternAtom(display, b"UTF8_STRING", 0), 8, 0, TITLE, len(TITLE))
    # No frame, so the window manager keeps it where it was asked to be.
    motif = (ctypes.c_long * 5)(2, 0, 0, 0, 0)
    hints = xlib.XInternAtom(display, b"_MOTIF_WM_HINTS", 0)
    xlib.XChangeProperty(display, window, hints, hints, 32, 0, ctypes.cast(motif, ctypes.c_char_p), 5)
    xlib.XMapWindow(display, window)
    xlib.XFlush(display)
    print(window, flush=True)

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    event = ctypes.create_string_buffer(192)  # an XEvent
    while not stopping:
        while xlib.XPending(display):
            xlib.XNextEvent(display, event)
        time.sleep(0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
