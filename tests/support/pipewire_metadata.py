"""What PipeWire's session manager holds in its default metadata (pw-metadata): the choices that
PipeWire's PulseAudio server writes there for a new default sink or a move of a stream, so that a
test can tell whether an order given through pactl reached it."""

import json
import re
import subprocess


def metadata(env, subject):
    """The keys and values that the default metadata holds for a subject (0: the defaults; a
    node's id: its target)."""
    listed = subprocess.run(["pw-metadata", "-n", "default", str(subject)], env=env,
                            capture_output=True, text=True).stdout
    return dict(re.findall(r"key:'([^']*)' value:'([^']*)'", listed))


def named(env, subject, key):
    """The name in a value of the form { "name": ... }, or None."""
    value = metadata(env, subject).get(key)
    try:
        return json.loads(value)["name"] if value else None
    except (ValueError, KeyError, TypeError):
        return None


def sink_property(server, sink, name):
    """A property of the sink, as pactl lists it, or None."""
    for block in server.pactl("list", "sinks").split("Sink #")[1:]:
        if f"Name: {sink}\n" in block:
            found = re.search(rf'{re.escape(name)} = "([^"]*)"', block)
            return found.group(1) if found else None
    return None


def order_written(server, args):
    """A condition that holds once the write of a pactl order (set-default-sink NAME,
    move-sink-input INDEX SINK) is in the metadata; None for an order that writes none."""
    env = server._env()
    if args[0] == "set-default-sink":
        return lambda: named(env, 0, "default.configured.audio.sink") == args[1]
    if args[0] == "move-sink-input":
        stream = next(s for s in server.sink_inputs() if s["index"] == str(args[1]))
        # A move to the default sink is written as none in particular.
        target = "-1" if named(env, 0, "default.audio.sink") == args[2] else \
            sink_property(server, args[2], "object.serial")
        return lambda: metadata(env, stream["object.id"]).get("target.object") == target
    return None
