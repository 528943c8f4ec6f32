"""Both built programs through a sound server of the test's own (sound_server.py), under their own
X server, with the library's pulse output: the sound reaches the server's sink; the stream carries
the program's name and icon from its menu entry; the server killed while the program plays leaves
it running and saying so once; started again, sonwick's tone comes back without a press and
pellmar plays on the next press; after ten more losses in a row the program holds one stream, one
client and the threads and files it held after the first.

usage: sound_server_test.py BIN_DIR sonwick|pellmar
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
import programs  # noqa: E402
from recording import first_sound, frequency, sounding_after  # noqa: E402
from sound_server import RATE, SoundServer  # noqa: E402

LOST = "The sound output was lost"
NAMES = {"sonwick": "Sonwick", "pellmar": "Pellmar"}
LOSSES = 10


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def held(session):
    """The threads and open files of the program."""
    pid = session.proc.pid
    with open(f"/proc/{pid}/status") as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return threads, len(os.listdir(f"/proc/{pid}/fd"))


def our_stream(server, program):
    """The program's one stream on the server, once it is there."""
    def one():
        inputs = server.sink_inputs()
        return inputs[0] if len(inputs) == 1 else None
    stream = harness.wait_until(one, f"{program}'s one stream on the server")
    return stream


def lose(server, session, reports, losses):
    """Kills the server and waits until the program has said so, the losses-th time; it must go
    on running."""
    server.kill()
    harness.wait_until(lambda: session.stderr().count(LOST) >= losses,
                       f"loss {losses} said on standard error", timeout=10)
    check(session.running(), f"{session.name} ended when the server went away:\n{session.stderr()}")
    reports.watch(0.3)


def sound_after(server, start, what, seconds=0.2):
    return server.wait_recording(lambda r: sounding_after(r, start, seconds), what)


def play(session, window, server):
    """Presses Play on a silent recording and waits for the sound that follows."""
    at_press = len(server.recording())
    session.press(window)
    heard = sound_after(server, at_press, "the sound after a press")
    check(first_sound(heard) >= at_press, "sound before the press")


def main(bin_dir, program):
    info = programs.PROGRAMS[program]
    with SoundServer() as server, \
            harness.Session(program, bin_dir, env=server.client_env()) as session:
        window = session.wait_window()
        reports = harness.Reports(session)
        play(session, window, server)
        if program == "sonwick":
            heard = sound_after(server, 0, "a second of the tone", seconds=1.0)
            first = first_sound(heard)
            check(abs(frequency(heard[first:first + RATE]) - 220) < 1, "the tone is not 220 Hz")

        stream = our_stream(server, program)
        check(stream.get("application.name") == NAMES[program],
              f"the stream's application.name is {stream.get('application.name')!r}")
        check(stream.get("application.icon_name") == info.desktop_id,
              f"the stream's application.icon_name is {stream.get('application.icon_name')!r}")
        print(f"stream: {stream.get('application.name')}, icon {stream.get('application.icon_name')},"
              f" buffer latency {stream.get('Buffer Latency')}")

        # Lost while it plays (sonwick streaming, pellmar's sound going on or just ended).
        if program == "pellmar":
            session.press(window)
        lose(server, session, reports, 1)
        check(session.stderr().count(LOST) == 1, "the loss was said more than once")
        server.start()
        if program == "sonwick":
            sound_after(server, 0, "the tone again without a press")
            print(f"sound again {time.monotonic() - server.started_at:.2f} s after the server's "
                  f"return")
        else:
            our_stream(server, program)
            # The button comes back as the device does; the press after it plays.
            press_until_sound(session, window, server, reports)
            print(f"sound again {time.monotonic() - server.started_at:.2f} s after the server's "
                  f"return, with a press")
        reports.watch(0.3)
        after_first = held(session)

        for loss in range(2, LOSSES + 2):
            lose(server, session, reports, loss)
            server.start()
            if program == "sonwick":
                sound_after(server, 0, f"the tone again after loss {loss}")
            else:
                our_stream(server, program)
        if program == "pellmar":
            press_until_sound(session, window, server, reports)
        check(len(server.sink_inputs()) == 1, "more than one stream")
        clients = [line for line in server.pactl("list", "short", "clients").splitlines()
                   if not line.endswith(("\tpacat", "\tpactl"))]
        check(len(clients) == 1, f"clients: {clients}")
        # What a device and its context hold (the library's mixing thread, its connection) was
        # given back each time.
        harness.wait_until(lambda: held(session) == after_first,
                           f"the threads and files held after the first return, {after_first} "
                           f"(now {held(session)})", timeout=5)
        reports.watch(3.5)  # a box held back for its quiet time shows, and goes
        check(session.stderr().count(LOST) == LOSSES + 1, "each loss said once")
        session.finish(window)
    print(f"{program}: {LOSSES + 1} losses, each said once; sound again after each")


def press_until_sound(session, window, server, reports):
    """Presses once the button is back: a press while it is still disabled plays nothing, so each
    press waits a moment for its sound before the next. A report box still open (the loss's, shown
    later than it was written on a slow machine) takes the presses, so it goes first."""
    def pressed():
        reports.watch(0.1)
        at_press = len(server.recording())
        session.press(window)
        try:
            server.wait_recording(lambda r: sounding_after(r, at_press, 0.2), "sound", timeout=1.5)
            return True
        except TimeoutError:
            return False
    try:
        harness.wait_until(pressed, "a press that plays after the server's return", timeout=30)
    except TimeoutError as error:
        raise TimeoutError(f"{error}; {session.name}'s standard error:\n{session.stderr()}") from None


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]), sys.argv[2])
