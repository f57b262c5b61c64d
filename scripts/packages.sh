# Debian packages the build, the tests and the program need. Sourced by scripts/test and scripts/run.
KRV_PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config git clang-format
    qt6-base-dev qt6-qpa-plugins libqt6test6 libqt6opengl6-dev libgl-dev
    libicu-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    # X client libraries
    libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xkb-dev
    libxcb-damage0-dev libx11-dev libxtst-dev libxrandr-dev
    # a private desktop for the platform and end-to-end tests
    xvfb xauth xfonts-base openbox trayer wmctrl xdotool x11-utils x11-xserver-utils xterm
    # icon, screenshots and the fonts that render the Japanese labels and the pin
    imagemagick librsvg2-bin fonts-noto-cjk fonts-noto-color-emoji fontconfig
    # benchmarks
    hyperfine
    # bench/app/startup.sh: a GTK program with windows and a tray icon of its own, a session bus, a tray to compare with
    yad dbus tint2
    # a headless KDE Plasma (KWin) Wayland session for the KWin suites: the compositor with its Mesa
    # drivers and Xwayland, the native test client's Qt platform, kscreen-doctor (and the Qt 5 Wayland
    # platform it runs on) for screen-size changes
    kwin-wayland libegl-mesa0 libgl1-mesa-dri libgbm1 xwayland qt6-wayland libkf5screen-bin qtwayland5
    # KWin's fake-input protocol (keys typed into KWin): wayland-client, wayland-scanner, Plasma's protocol files
    libwayland-dev libwayland-bin plasma-wayland-protocols
    # the Windows build (mingw-w64, posix threads) and its suites under Wine
    g++-mingw-w64-x86-64-posix wine wine64
    # the Windows installer (CPack's NSIS generator runs makensis)
    nsis
    # the Debian package (dpkg-shlibdeps, and file, which CPack asks what is a binary) and its entries' check
    dpkg-dev file desktop-file-utils
)

# Installs whatever of KRV_PACKAGES is missing; quick when everything is present.
krv_install_packages() {
    local missing=()
    local pkg
    for pkg in "${KRV_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
