"""The two programs as the tests, the fault table, the benchmarks and the package test meet them:
each one's window caption, the caption of its report boxes, its desktop id, and where its controls
stand in the window's client area (the rectangles of its Designer file)."""

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Program:
    name: str  # the executable's file name
    title: str  # the main window's caption
    report_title: str  # the report boxes' caption: the application's name
    desktop_id: str  # the menu entry's, the icon's and the metadata's id
    button: tuple  # the centre of the Play (sonwick: Play/Stop) button
    size: tuple = (418, 212)  # the window's client area at the normal scale
    # Sliders by name: (left, top, width, height) of each.
    sliders: dict = field(default_factory=dict, hash=False)

    def on_slider(self, name, fraction):
        """The point on a slider's groove at the fraction of its length from the left."""
        left, top, width, height = self.sliders[name]
        return left + int(width * fraction), top + height // 2


# A 75 x 25 button's centre is 37, 12 in from its corner.
SONWICK = Program("sonwick", "Streaming", "sonwick", "org.sonwickpellmar.sonwick",
                  button=(136 + 37, 168 + 12),
                  sliders={"volume": (136, 32, 249, 45), "frequency": (136, 96, 249, 45)})
PELLMAR = Program("pellmar", "Pellmar", "pellmar", "org.sonwickpellmar.pellmar",
                  button=(24 + 37, 16 + 12))

PROGRAMS = {program.name: program for program in (SONWICK, PELLMAR)}
