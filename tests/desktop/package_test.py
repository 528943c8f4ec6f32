"""The Debian package as a desktop would meet it: its control fields and files checked, its
copyright file against the licence, the package passed through lintian (built package only), its
menu entries and metadata through the desktop validators, and both programs started as their menu
entries would start them, each under an X server of its own, showing its window and no report.

usage: package_test.py CPACK_CONFIG   builds the package into a temporary folder with cpack and
                                      checks it unpacked there
       package_test.py --installed    checks the package installed on this machine
"""

import configparser
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from programs import PROGRAMS  # noqa: E402

PROJECT = "sonwick-pellmar"
DATA_DIR = f"/usr/share/{PROJECT}"
DOC_DIR = f"/usr/share/doc/{PROJECT}"
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# What each entry's Exec gives after the program, and the files it is offered for: pellmar takes one
# sound file, which a file manager hands it in place of %f.
ENTRY_ARGS = {"sonwick": [], "pellmar": ["%f"]}
# The programs whose entries offer them for files, and so name the kinds of sound they open.
OPENS_FILES = {"sonwick": False, "pellmar": True}
# Named in Depends whatever the programs link: the audio library is opened by file name, and the X
# platform plugin is loaded by Qt at run time.
REQUIRED_DEPENDS = {"libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins", "libopenal1"}
# Recommended: the Wayland platform plugin, for a session with no X server.
REQUIRED_RECOMMENDS = {"qt6-wayland"}


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


def need_tools(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise SystemExit(f"error: missing tools {missing} (./scripts/test installs their packages)")


def depends_names(field):
    """Package names in a Depends field, version constraints and architecture qualifiers dropped."""
    names = set()
    for clause in field.split(","):
        for alternative in clause.split("|"):
            name = re.sub(r"\(.*?\)|:\S+", "", alternative).strip()
            if name:
                names.add(name)
    return names


def path_variants(path):
    """A library's path as dpkg may have recorded it: as given, real, and with or without /usr (the
    two differ where /lib is a link to /usr/lib)."""
    variants = {path, os.path.realpath(path)}
    for p in list(variants):
        variants.add(p[len("/usr"):] if p.startswith("/usr/lib/") else "/usr" + p)
    return variants


def linked_packages(programs):
    """For each program, the installed package of each library it names as needed, as this machine
    resolves them; one dpkg look-up for all of them, which is slow per call."""
    resolved = {}
    for program in programs:
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", program))
        found = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", program), re.M))
        for library in needed:
            assert library in found, f"{program}: {library} does not resolve"
        resolved[program] = {library: found[library] for library in needed}
    paths = set().union(*(path_variants(p) for libs in resolved.values() for p in libs.values()))
    # dpkg answers 1 when some of the paths are not its own; the others are still listed.
    listing = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True).stdout
    owner = {}
    for line in listing.splitlines():
        package, _, path = line.partition(": ")
        owner[path.strip()] = package.split(":")[0]
    packages = {}
    for program, libs in resolved.items():
        for library, path in libs.items():
            owners = {owner[p] for p in path_variants(path) if p in owner}
            assert owners, f"no installed package holds {path}"
            packages[(program, library)] = owners.pop()
    return packages


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


def check_validators(root):
    for entry in glob.glob(f"{root}/usr/share/applications/*.desktop"):
        out = run("desktop-file-validate", entry)
        assert out.strip() == "", f"desktop-file-validate {entry}:\n{out}"
    for metainfo in glob.glob(f"{root}/usr/share/metainfo/*.metainfo.xml"):
        out = run("appstreamcli", "validate", "--no-net", metainfo)
        assert not re.search(r"^\s*[EW]:", out, re.M), f"appstreamcli validate {metainfo}:\n{out}"
    # The tree as a whole: each component's menu entry and icon where the metadata says.
    out = run("appstreamcli", "validate-tree", "--no-net", root)
    assert not re.search(r"^\s*[EWI]:", out, re.M), f"appstreamcli validate-tree:\n{out}"
    print("validators: no errors, warnings or notes")


def check_fields(depends_field):
    print(f"Depends: {depends_field}")
    depends = depends_names(depends_field)
    assert REQUIRED_DEPENDS <= depends, f"Depends lacks {REQUIRED_DEPENDS - depends}"
    return depends


def ffmpeg_module(files):
    """The path of pellmar's module of FFmpeg's decoder among the package's files: in a folder of
    pellmar's own in the library folder, with or without the architecture's name."""
    modules = [path for path in files
               if re.fullmatch(r"/usr/lib(/[^/]+)?/pellmar/ffmpeg_decoder\.so", path)]
    assert len(modules) == 1, f"the package holds no single module of FFmpeg's decoder: {modules}"
    return modules[0]


def check_files(files):
    # The package is native (its version has no Debian revision), so its changelog is changelog.gz.
    expected = {f"{DATA_DIR}/LanternHarbourTune.wav", f"{DOC_DIR}/copyright",
                f"{DOC_DIR}/changelog.gz"}
    ffmpeg_module(files)
    for program, info in PROGRAMS.items():
        app_id = info.desktop_id
        expected |= {f"/usr/bin/{program}", f"/usr/share/man/man1/{program}.1.gz",
                     f"/usr/share/applications/{app_id}.desktop",
                     f"/usr/share/icons/hicolor/scalable/apps/{app_id}.svg",
                     f"/usr/share/metainfo/{app_id}.metainfo.xml"}
    assert expected <= files, f"the package lacks {sorted(expected - files)}"


def check_copyright(path):
    """The copyright file names the licence that the source's LICENSE holds, with its copyright
    line and its whole text."""
    with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as file:
        licence = file.read()
    with open(path, encoding="utf-8") as file:
        paragraphs = file.read().split("\n\n")
    header, files = paragraphs[0], paragraphs[1]
    assert header.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                             "copyright-format/1.0/\n"), header
    fields = dict(re.findall(r"^(\S+): (.*)$", files, re.M))
    assert fields.get("Files") == "*", files
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
    assert fields.get("Copyright") == holder, f"{fields.get('Copyright')!r}, not {holder!r}"
    assert fields.get("License") == "Expat", fields.get("License")
    # The licence's text follows its name, each line indented by one space, " ." for an empty one.
    body = files.split("\nLicense: Expat\n", 1)[1]
    text = "\n".join("" if line == " ." else line[1:] for line in body.rstrip("\n").split("\n"))
    expected = licence[licence.index("Permission is hereby granted"):].rstrip("\n")
    assert text == expected, f"the copyright file's licence text differs from LICENSE:\n{text}"
    print("copyright: the licence of LICENSE, whole")


def check_lintian(deb):
    """lintian finds no error and no warning; its notes (info and pedantic tags), which are allowed,
    are listed."""
    version = run("lintian", "--version").strip()
    result = subprocess.run(["lintian", "--display-info", "--pedantic", "--fail-on", "error,warning",
                             deb], capture_output=True, text=True)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[A-Z]: ", line)]
    failing = [tag for tag in tags if tag[0] in "EW"]
    assert result.returncode == 0 and not failing, (
        f"{version} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    print(f"{version}: no errors or warnings; notes: {len(tags)}")
    for tag in tags:
        print(f"  {tag}")


def check_media_types(root, app_id, entry, opens_files):
    """The entry's kinds of file are sound (a video type would offer the program for films) and
    the software centre's metadata names the same ones."""
    types = [t for t in entry.get("MimeType", "").split(";") if t]
    assert bool(types) == opens_files, entry.get("MimeType")
    assert all(t.startswith("audio/") for t in types), [t for t in types if "audio/" not in t]
    assert len(set(types)) == len(types), types
    metainfo = ET.parse(f"{root}/usr/share/metainfo/{app_id}.metainfo.xml").getroot()
    provided = [m.text for m in metainfo.iter("mediatype")]
    assert provided == types, f"the metadata names {provided}, the entry {types}"


def check_programs(root, depends, module):
    """The programs under root (empty: the installed ones) and pellmar's module of FFmpeg's decoder
    need nothing that Depends leaves out; both programs start as their menu entries say, each
    showing its window and no report, and pellmar opens an AAC file through the module."""
    needs = linked_packages([f"{root}/usr/bin/{program}" for program in PROGRAMS] + [root + module])
    for (program, library), package in needs.items():
        assert package in depends, f"{program} needs {library} of {package}, not in Depends"

    for program, info in PROGRAMS.items():
        entry = read_entry(f"{root}/usr/share/applications/{info.desktop_id}.desktop")
        command = shlex.split(entry["Exec"])
        assert command == [f"/usr/bin/{program}", *ENTRY_ARGS[program]], entry["Exec"]
        check_media_types(root, info.desktop_id, entry, OPENS_FILES[program])
        assert entry["Path"] == DATA_DIR, entry["Path"]
        assert os.path.exists(f"{root}/usr/share/icons/hicolor/scalable/apps/"
                              f"{entry['Icon']}.svg"), entry["Icon"]

        # Started from the menu, with no file: %f stands for nothing.
        bin_dir = root + os.path.dirname(command[0])
        with harness.Session(program, bin_dir=bin_dir, cwd=root + entry["Path"]) as session:
            session.finish(session.wait_window())
        print(f"{program}: started as {bin_dir}/{program} in {root + entry['Path']}, "
              f"window {info.title!r} shown, no report")

    # A file that only FFmpeg reads, as a file manager hands it over.
    with tempfile.TemporaryDirectory(prefix="package-test-aac-") as folder:
        aac = os.path.join(folder, "tone.m4a")
        run("ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=d=1", "-c:a",
            "aac", aac)
        with harness.Session("pellmar", bin_dir=f"{root}/usr/bin", args=[aac]) as session:
            window = session.wait_window()

            def module_mapped():
                with open(f"/proc/{session.proc.pid}/maps") as maps:
                    return any(line.rstrip().endswith(root + module) for line in maps)

            harness.wait_until(module_mapped, "the module of FFmpeg's decoder mapped")
            session.finish(window)
    print(f"pellmar: an AAC file opened through {module}, no report")


def check_built(config):
    """Builds the package into a temporary folder and checks it unpacked there, its folders
    standing in for /usr."""
    if not os.path.exists(config):
        raise SystemExit(f"error: {config} is missing (the build was not configured with CPack)")
    with tempfile.TemporaryDirectory(prefix="package-test-") as tmp:
        out_dir, root = os.path.join(tmp, "out"), os.path.join(tmp, "root")
        run("cpack", "--config", config, "-G", "DEB", "-B", out_dir)
        debs = glob.glob(f"{out_dir}/*.deb")
        assert len(debs) == 1, f"cpack made {debs}"
        deb = debs[0]
        print(f"package: {os.path.basename(deb)}")

        fields = {name: run("dpkg-deb", "-f", deb, name).strip()
                  for name in ("Package", "Architecture", "Depends", "Recommends")}
        assert fields["Package"] == PROJECT, fields
        recommends = depends_names(fields["Recommends"])
        assert REQUIRED_RECOMMENDS <= recommends, f"Recommends lacks {REQUIRED_RECOMMENDS - recommends}"
        assert fields["Architecture"] == run("dpkg", "--print-architecture").strip(), fields
        depends = check_fields(fields["Depends"])
        listing = run("dpkg-deb", "-c", deb)
        check_files({line.split()[-1].lstrip(".") for line in listing.splitlines()})
        check_lintian(deb)

        run("dpkg-deb", "-x", deb, root)
        check_copyright(root + f"{DOC_DIR}/copyright")
        check_validators(root)
        check_programs(root, depends, ffmpeg_module(
            {line.split()[-1].lstrip(".") for line in listing.splitlines()}))


def check_installed():
    """Checks the package as it is installed on this machine."""
    depends = check_fields(run("dpkg-query", "-W", "-f=${Depends}", PROJECT))
    files = set(run("dpkg", "-L", PROJECT).split("\n")) - {""}
    check_files(files)
    check_copyright(f"{DOC_DIR}/copyright")
    # The validators see the package's own files alone, in a tree of their own, and not whatever
    # else the machine holds.
    with tempfile.TemporaryDirectory(prefix="package-test-") as root:
        for path in files:
            if os.path.isfile(path) and path.startswith("/usr/share/"):
                os.makedirs(os.path.dirname(root + path), exist_ok=True)
                shutil.copy(path, root + path)
        check_validators(root)
    check_programs("", depends, ffmpeg_module(files))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    need_tools("cpack", "dpkg-deb", "dpkg", "readelf", "ldd", "desktop-file-validate",
               "appstreamcli", "lintian", "ffmpeg")
    if sys.argv[1] == "--installed":
        check_installed()
    else:
        check_built(os.path.abspath(sys.argv[1]))
    print("ok")


if __name__ == "__main__":
    main()
