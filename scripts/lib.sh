# Shared by the scripts: install the Debian 12 packages that the build, the programs and the
# tests need, when any is missing.

# What a fresh Debian 12 machine lacks for building the programs and showing their windows on X or
# on Wayland (a font for their captions among it, pellmar's two decoders of sound files, and the
# reference Vorbis library's file layer, which pellmar jumps in Ogg Vorbis files with);
# ./scripts/run installs only these.
BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libgl-dev libegl-dev libxkbcommon-dev
    libopenal1 libopenal-dev libsndfile1-dev libvorbis-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    fonts-dejavu-core
)

# Everything for building, running and testing: the above, and the test and benchmark libraries,
# the fuzzing compiler, the X server and tools of the whole-program tests, the two sound servers
# that they start privately (PulseAudio; PipeWire with its session manager, its PulseAudio server
# and a D-Bus daemon for a session of its own) and their tools, a headless Wayland compositor, the
# real clients that the media controls are met with on a session bus of the tests' own (playerctl,
# busctl, gdbus, dbus-monitor), the writers of the tests' sound files and tags (python3-mutagen
# writes the ID3 and APE tags that no command-line tool here writes) and the independent decoders
# they are heard against (one for each format that another program than ours decodes; jmac, the
# encoder and decoder of Monkey's Audio, is Java and its package names no runtime; nothing in
# Debian writes AMR-WB, so the tests build a writer of their own over the VisualOn encoder), and the
# package's checkers (lintian also brings man, which it renders the manual pages with; dpkg-dev's
# dpkg-shlibdeps finds the package's dependencies).
PACKAGES=(
    "${BUILD_PACKAGES[@]}"
    git python3
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool x11-utils x11-apps
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon weston
    dbus-bin playerctl systemd libglib2.0-bin
    sox ffmpeg faad wavpack flac vorbis-tools opus-tools mpg123 musepack-tools mkvtoolnix speex
    python3-mutagen libsox-fmt-all openmpt123
    libvo-amrwbenc-dev
    libdca-utils
    libjmac-java default-jre-headless
    appstream desktop-file-utils lintian dpkg-dev
)

# Those of the packages named that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$package"
        fi
    done
}

# Installs what is missing of the packages named, or without names of all of PACKAGES.
ensure_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
    local missing
    missing=$(missing_packages "${wanted[@]}")
    [ -z "$missing" ] && return 0
    echo "Installing missing packages:" $missing
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "error: these packages are missing and neither root nor sudo is available:" $missing >&2
            exit 1
        fi
        sudo="sudo"
    fi
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
    missing=$(missing_packages "${wanted[@]}")
    if [ -n "$missing" ]; then
        echo "error: could not install:" $missing >&2
        exit 1
    fi
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir"
}
