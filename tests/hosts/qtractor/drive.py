#!/usr/bin/env python3
"""Drives Debian's Qtractor through one format of the plug-in, as a user would,
for scripts/check-qtractor.sh (which sets up the environment and bounds the
run). It starts a private Xvfb and a JACK server on its dummy backend, then
Qtractor as a client of a session manager of its own (the NSM protocol over
OSC, which Qtractor speaks: open a session folder, show the window, save).

  1. A session with one stereo audio track with the plug-in on it (written
     here, as Qtractor writes it; the track monitors its input) opens:
     Qtractor loads the plug-in. A tone from JACK's example client goes into
     Qtractor's master input, and what comes out of its master output (the
     track through the plug-in) is recorded beside it with jack_rec: the
     plug-in processes audio when the output carries the tone.
  2. The plug-in's editor opens (a double-click on the plug-in in the track's
     list) and XTest drags its "Output" knob up: the output gets louder. The
     session saved then holds Qtractor's own view of the parameters (its
     generic parameter view): the plug-in's MainOut must have moved there,
     and the plug-in's state is saved.
  3. A new Qtractor process opens that session without its parameter values,
     so the plug-in's saved state alone must bring MainOut back: the output
     is as loud as after the drag. Its editor's "Slope" knob is dragged and
     the session saved again: MainOut is where the first process left it and
     InSlope followed the second drag.

Usage: drive.py WORK_DIR FORMAT PLUGIN   (FORMAT: clap or vst2; PLUGIN: its
file). Prints one line per step; exits 1 on a
failure, with the reason and the end of Qtractor's output.
"""

import os
import re
import signal
import socket
import struct
import subprocess
import sys
import time
import wave
import xml.etree.ElementTree as ET

WORK, FORMAT, PLUGIN = sys.argv[1], sys.argv[2], sys.argv[3]
# Qtractor's name of each format in its sessions.
KIND = {"clap": "CLAP", "vst2": "VST"}[FORMAT]
# The editor's knobs (their centres in the editor window) and the default of MainOut.
OUTPUT_KNOB, SLOPE_KNOB = (472, 427), (390, 427)
MAINOUT_DEFAULT = 0.5
# Where Qtractor 0.9.31 shows the first track's first plug-in in its main
# window on a 1280 x 1024 screen with its default layout.
PLUGIN_ITEM = (196, 179)
STEP_SECONDS = 20  # the longest any one step may take
# Qtractor's JACK client is named after the client id our session manager gives it.
CLIENT = "check.nKES"
TONE = "kes-tone"  # jack_simple_client's sine (its ports output1 and output2)

processes = []


class Failure(Exception):
    pass


def log(path):
    return open(os.path.join(WORK, path), "ab")


def start(args, out, env=None):
    p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
    processes.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def wait_for(what, check, seconds=STEP_SECONDS):
    end = time.time() + seconds
    while time.time() < end:
        result = check()
        if result:
            return result
        time.sleep(0.1)
    raise Failure(what)


# ---------------------------------------------------------------- OSC (NSM)

def osc(address, *args):
    def pad(b):
        return b + b"\0" * (4 - len(b) % 4)
    tags = "," + "".join("i" if isinstance(a, int) else "s" for a in args)
    out = pad(address.encode()) + pad(tags.encode())
    for a in args:
        out += struct.pack(">i", a) if isinstance(a, int) else pad(str(a).encode())
    return out


def parse_osc(data):
    def string(pos):
        end = data.index(b"\0", pos)
        return data[pos:end].decode(errors="replace"), (end + 4) & ~3
    address, pos = string(0)
    tags, pos = string(pos)
    args = []
    for t in tags[1:]:
        if t == "s":
            s, pos = string(pos)
            args.append(s)
        elif t in "if":
            args.append(struct.unpack(">" + t, data[pos:pos + 4])[0])
            pos += 4
    return address, args


class Qtractor:
    """One Qtractor process as the client of our session manager."""

    def __init__(self, session_dir, name):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        env = dict(os.environ, NSM_URL="osc.udp://127.0.0.1:%d/" % self.sock.getsockname()[1])
        self.process = start(["qtractor"], log("qtractor-%s.log" % name), env)
        address, args, self.client = self.receive("/nsm/server/announce")
        self.sock.sendto(osc("/reply", "/nsm/server/announce", "hello", "check-qtractor", ":server-control:"),
                         self.client)
        self.sock.sendto(osc("/nsm/client/open", session_dir, "check", CLIENT), self.client)
        self.expect_reply("/nsm/client/open")
        self.sock.sendto(osc("/nsm/client/show_optional_gui"), self.client)

    def receive(self, want):
        end = time.time() + STEP_SECONDS
        while time.time() < end:
            if self.process.poll() is not None:
                raise Failure("Qtractor ended (status %d) while waiting for %s" % (self.process.returncode, want))
            self.sock.settimeout(0.5)
            try:
                data, sender = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            address, args = parse_osc(data)
            if address == want or (address == "/reply" and args[:1] == [want]) or \
                    (address == "/error" and args[:1] == [want]):
                return address, args, sender
        raise Failure("Qtractor did not answer %s" % want)

    def expect_reply(self, request):
        address, args, _ = self.receive(request)
        if address == "/error":
            raise Failure("Qtractor refused %s: %s" % (request, args))

    def save(self):
        self.sock.sendto(osc("/nsm/client/save"), self.client)
        self.expect_reply("/nsm/client/save")

    def quit(self):
        stop(self.process)
        self.sock.close()


# ---------------------------------------------------------------- X11 input (xdotool over XTest)

def xdotool(*args):
    r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=STEP_SECONDS)
    return r.stdout.strip() if r.returncode == 0 else ""


def window(name_pattern):
    # The title without " — Qtractor" (WM_NAME, which xdotool searches).
    ids = xdotool("search", "--onlyvisible", "--name", name_pattern).split()
    return ids[0] if ids else None


def shown_windows():
    ids = xdotool("search", "--onlyvisible", "--name", ".").split()
    return ", ".join('"%s"' % xdotool("getwindowname", w) for w in ids) or "none"


def position(win):
    out = xdotool("getwindowgeometry", "--shell", win)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"])


def drag_up(x, y):
    xdotool("mousemove", x, y, "sleep", 0.1, "mousedown", 1, "sleep", 0.1)
    for i in range(1, 9):
        xdotool("mousemove", x, y - 5 * i, "sleep", 0.05)
    xdotool("mouseup", 1, "sleep", 0.3)


def launch(session, name):
    """Qtractor with the session open and its window shown. Now and then a
    Qtractor started right after JACK's server comes up stays on a session of
    its own ("Untitled", its engine off); another one then gets the session."""
    for attempt in (1, 2):
        q = Qtractor(session, "%s-%d" % (name, attempt))
        try:
            wait_for("", lambda: window(r"^check( \[modified\])?$"), seconds=10)
            return q
        except Failure:
            shown = shown_windows()
            q.quit()
    raise Failure("Qtractor did not open the session on JACK (windows: %s)" % shown)


# ---------------------------------------------------------------- audio through JACK

def jack(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=STEP_SECONDS)


def feed_tone():
    """The tone into Qtractor's master input, once its ports are there."""
    ports = ["%s:Master/in_%d" % (CLIENT, i) for i in (1, 2)]
    wait_for("", lambda: all(p in jack("jack_lsp").stdout.split("\n") for p in ports) or None)
    for i, port in enumerate(ports, 1):
        if jack("jack_connect", "%s:output%d" % (TONE, i), port).returncode != 0:
            raise Failure("the tone could not be connected to %s" % port)


def level(name):
    """The RMS of Qtractor's master output over that of the tone going in,
    over the last half of a second's recording of both."""
    path = os.path.join(WORK, name + ".wav")
    r = jack("jack_rec", "-f", path, "-d", "1", "-b", "16", TONE + ":output1", CLIENT + ":Master/out_1",
             CLIENT + ":Master/out_2")
    if r.returncode != 0 or not os.path.exists(path):
        raise Failure("jack_rec recorded nothing (%s)" % r.stderr.strip()[-200:])
    with wave.open(path) as w:
        channels, frames = w.getnchannels(), w.getnframes()
        data = w.readframes(frames)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    tail = samples[len(samples) // 2 // channels * channels:]
    power = [0.0] * channels
    for i, v in enumerate(tail):
        power[i % channels] += float(v) * v
    tone = power[0]
    out = sum(power[1:]) / 2
    if tone <= 0:
        raise Failure("the tone did not reach the recording")
    return (out / tone) ** 0.5


def open_editor():
    main = window(r"^check( \[modified\])?$")
    mx, my = position(main)
    # The plug-in's item in the track's list, once the session has loaded it.
    time.sleep(1)
    xdotool("mousemove", mx + PLUGIN_ITEM[0], my + PLUGIN_ITEM[1], "click", "--repeat", 2, "--delay", 80, 1)
    try:
        editor = wait_for("", lambda: window(r" - Audio 1$"))
    except Failure:
        raise Failure("the plug-in's editor did not open from its item in the track (windows: %s)" % shown_windows())
    time.sleep(1)  # painted
    return position(editor)


# ---------------------------------------------------------------- the session file

def write_session(path):
    with open(path, "w") as f:
        f.write("""<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="check">
 <properties><directory>%s</directory><sample-rate>48000</sample-rate></properties>
 <tracks>
  <track name="Audio 1" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <state><monitor>1</monitor></state>
   <plugins>
    <plugin type="%s"><filename>%s</filename><index>0</index><activated>1</activated></plugin>
   </plugins>
  </track>
 </tracks>
</session>
""" % (os.path.dirname(path), KIND, PLUGIN))


def saved_plugin(path):
    """The plug-in's element of a saved session: Qtractor's parameter values by name, and its state."""
    plugin = ET.parse(path).getroot().find("tracks/track/plugins/plugin")
    if plugin is None:
        raise Failure("the saved session has no plug-in")
    params = {p.get("name"): float(p.text) for p in plugin.findall("params/param")}
    state = "".join(c.text or "" for c in plugin.findall("configs/config"))
    return params, re.sub(r"\s+", "", state)


def main():
    # The server's display: Xvfb picks a free number and writes it to a pipe once it accepts connections.
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write], stdout=log("xvfb.log"), stderr=subprocess.STDOUT)
    processes.append(xvfb)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as r:
        while not number.endswith(b"\n"):
            c = r.read(1)
            if not c:
                raise Failure("Xvfb did not start")
            number += c
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    os.environ["JACK_DEFAULT_SERVER"] = "kes-qtractor-%d" % os.getpid()
    os.environ["JACK_NO_START_SERVER"] = "1"
    start(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024"], log("jackd.log"))
    if subprocess.run(["jack_wait", "-w", "-t", str(STEP_SECONDS)], capture_output=True).returncode != 0:
        raise Failure("JACK's dummy backend did not start")
    time.sleep(2)  # its first clients may not get going before (Qtractor's session stays off)
    start(["jack_simple_client", TONE], log("tone.log"))

    session = os.path.join(WORK, "session")
    os.makedirs(session)
    qtr = os.path.join(session, "session.qtr")
    write_session(qtr)

    q = launch(session, "first")
    feed_tone()
    before = level("first")
    if before < 0.05:
        raise Failure("Qtractor's output does not carry the tone through the plug-in (level %.4f)" % before)
    ex, ey = open_editor()
    print("qtractor %s: loaded, processes audio (output/input %.3f), its editor open" % (FORMAT, before), flush=True)
    drag_up(ex + OUTPUT_KNOB[0], ey + OUTPUT_KNOB[1])
    after = level("dragged")
    if after < before * 1.05:
        raise Failure("the output did not get louder after the Output drag (%.4f, before %.4f)" % (after, before))
    q.save()
    q.quit()
    first, state = saved_plugin(qtr)
    out = first.get("MainOut")
    if out is None or abs(out - MAINOUT_DEFAULT) < 0.01:
        raise Failure("Qtractor's parameters did not follow the editor's drag (MainOut %s, saved %s)" % (out, first))
    if not state:
        raise Failure("the saved session holds no state of the plug-in")
    print("qtractor %s: the drag made it louder (%.3f), reached Qtractor's parameters (MainOut %.3f) and the "
          "session saved its state" % (FORMAT, after, out), flush=True)

    # Without Qtractor's values only the plug-in's state can bring them back.
    with open(qtr) as f:
        text = f.read()
    with open(qtr, "w") as f:
        f.write(re.sub(r"<params>.*?</params>", "", text, flags=re.S))
    q = launch(session, "second")
    feed_tone()
    reloaded = level("reloaded")
    if abs(reloaded / after - 1) > 0.06:
        raise Failure("the reloaded session sounds different: level %.4f, %.4f when saved" % (reloaded, after))
    ex, ey = open_editor()
    drag_up(ex + SLOPE_KNOB[0], ey + SLOPE_KNOB[1])
    q.save()
    q.quit()
    second, _ = saved_plugin(qtr)
    if second.get("MainOut") is None or abs(second["MainOut"] - out) > 1e-6:
        raise Failure("the state did not come back: MainOut %s after reloading, %.3f saved" % (second.get("MainOut"), out))
    if second.get("InSlope") is None or abs(second["InSlope"] - first.get("InSlope", -1)) < 0.01:
        raise Failure("Qtractor's parameters did not follow the second drag (InSlope %s, before %s)"
                      % (second.get("InSlope"), first.get("InSlope")))
    print("qtractor %s: reloaded in a new process with its state (MainOut %.3f, level %.3f), a second drag followed "
          "(InSlope %.3f)" % (FORMAT, second["MainOut"], reloaded, second["InSlope"]), flush=True)


if __name__ == "__main__":
    # Bounded from outside by timeout(1): its SIGTERM still stops what was started here.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    status = 0
    try:
        main()
    except Failure as e:
        print("FAILED qtractor %s: %s" % (FORMAT, e), flush=True)
        status = 1
    finally:
        for p in reversed(processes):
            stop(p)
    sys.exit(status)
