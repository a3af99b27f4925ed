#!/usr/bin/python3
# click_frames.py RECORDING: clicks the left button where the pointer rests, through the X
# server's test extension, and prints how many frames RECORDING (16-bit stereo) held at the
# release. A button acts on its release, so that is the moment a play command is given;
# timing from before xdotool would count its start-up and the 12 ms it holds the button.
import os
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

screen = display.Display()
xtest.fake_input(screen, X.ButtonPress, 1)
screen.sync()
time.sleep(0.012)
frames = os.stat(sys.argv[1]).st_size // 4
xtest.fake_input(screen, X.ButtonRelease, 1)
screen.sync()
print(frames, flush=True)
# Python's own ending would share the processors with the program's first second.
time.sleep(1)
