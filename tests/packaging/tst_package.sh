#!/usr/bin/env bash
# Makes the Debian package of the programs built in BUILD, checks what it holds and names, and
# starts the program unpacked from it as an installed copy: under Xvfb, from a program folder
# its user cannot write, with its data in that user's XDG folders; then, when run as root, as
# root, who may write that folder but must leave it alone all the same.
#   tst_package.sh BUILD SOURCE VERSION
# Everything it makes is in a temporary folder of its own (the package too), so that it runs
# beside the other tests of the same build.
set -Eeuo pipefail
# No step ends the test without a word, not even a grep that finds nothing.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
build="$1"
source="$2"
version="$3"

started=$SECONDS
step() { echo "[$((SECONDS - started))s] $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Prints a file after a failure, indented, with a heading.
show() {
    echo "--- $1:" >&2
    sed 's/^/    /' "$2" >&2 || true
}

for tool in cpack dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli Xvfb xwininfo; do
    [[ -n "$(command -v "$tool")" ]] ||
        fail "$tool is not installed (it is in tools/packages.txt: run tools/setup)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tst_package.XXXXXX")"
# What the quiet steps say (a process already gone, a file dpkg does not know).
quiet="$work/quiet.log"
xvfb=""
program=""
# Ends a process started here and waits for it.
stop() {
    kill "$1" 2>>"$quiet" || true
    wait "$1" 2>>"$quiet" || true
}
cleanup() {
    [[ -n "$program" ]] && stop "$program"
    [[ -n "$xvfb" ]] && stop "$xvfb"
    chmod -R u+w "$work"
    rm -rf "$work"
}
trap cleanup EXIT
# The unprivileged user below must reach the unpacked root and its own folders in here.
chmod 755 "$work"

# --- The package, from the programs as they are built: cpack installs them, it builds nothing.
step "cpack -G DEB"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 || {
    show "cpack" "$work/cpack.log"
    fail "cpack did not make the package"
}
debs=("$work"/package/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single .deb: ${debs[*]}"
deb="${debs[0]}"
arch="$(dpkg --print-architecture)"
[[ "$(basename "$deb")" == "orvane_${version}_${arch}.deb" ]] ||
    fail "the package is named $(basename "$deb"), not orvane_${version}_${arch}.deb"
for field in Package:orvane Version:"$version" Architecture:"$arch"; do
    value="$(dpkg-deb -f "$deb" "${field%%:*}")"
    [[ "$value" == "${field#*:}" ]] || fail "its ${field%%:*} is '$value', not '${field#*:}'"
done

# Debian's Qt 6: the libraries dpkg-shlibdeps finds, and what Qt loads that it cannot see.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 \
    libqt6webenginecore6 libqt6webenginewidgets6 libqt6sql6-sqlite qt6-qpa-plugins \
    libqt6webenginecore6-bin; do
    [[ ",$depends," =~ [,\ ]${package}[\ ,] ]] || fail "Depends does not name $package: $depends"
done
[[ "$depends" == *"fonts-wqy-microhei | fonts-noto-cjk"* ]] ||
    fail "Depends names no Chinese font (fonts-wqy-microhei | fonts-noto-cjk): $depends"
recommends="$(dpkg-deb -f "$deb" Recommends)"
[[ "$recommends" == *qt6-translations-l10n* ]] ||
    fail "Recommends does not name qt6-translations-l10n: $recommends"

# --- What it holds, where.
step "dpkg-deb -x"
root="$work/root"
dpkg-deb -c "$deb" >"$work/contents.txt"
dpkg-deb -x "$deb" "$root"
chmod 755 "$root"
usr="$root/usr"
expect_file() {
    [[ -f "$usr/$1" && ! -L "$usr/$1" ]] || {
        show "dpkg-deb -c" "$work/contents.txt"
        fail "the package holds no file usr/$1"
    }
}
# Orvane and Update in one folder, off the PATH, beside the mark of an installed copy; the link
# to Orvane and the signing tool on the PATH.
for program_file in lib/orvane/Orvane lib/orvane/Update bin/orvane-sign; do
    expect_file "$program_file"
    file -b "$usr/$program_file" | grep -q "^ELF .* executable" ||
        fail "usr/$program_file is no program: $(file -b "$usr/$program_file")"
    [[ -x "$usr/$program_file" ]] || fail "usr/$program_file may not be run"
done
[[ -L "$usr/bin/orvane" && "$(readlink "$usr/bin/orvane")" == ../lib/orvane/Orvane ]] ||
    fail "usr/bin/orvane is no link to ../lib/orvane/Orvane"
expect_file lib/orvane/orvane.installed
cmp -s "$source/data/orvane.installed" "$usr/lib/orvane/orvane.installed" ||
    fail "usr/lib/orvane/orvane.installed differs from data/orvane.installed"
on_path="$(cd "$usr/bin" && echo *)"
[[ "$on_path" == "orvane orvane-sign" ]] || fail "usr/bin holds '$on_path', not 'orvane orvane-sign'"
expect_file share/applications/orvane.desktop
expect_file share/metainfo/com.orvane.orvane.metainfo.xml
expect_file share/icons/hicolor/scalable/apps/orvane.svg
expect_file share/doc/orvane/copyright
head -n 1 "$usr/share/doc/orvane/copyright" |
    grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "usr/share/doc/orvane/copyright is not in Debian's machine-readable format"
icons=0
for icon in "$source"/data/icons/*x*/orvane.png; do
    size="$(basename "$(dirname "$icon")")"
    expect_file "share/icons/hicolor/$size/apps/orvane.png"
    cmp -s "$icon" "$usr/share/icons/hicolor/$size/apps/orvane.png" ||
        fail "the installed $size icon differs from data/icons/$size/orvane.png"
    icons=$((icons + 1))
done
[[ $icons -gt 0 ]] || fail "no icons in $source/data/icons"

# --- The desktop entry and the AppStream data as installed.
step "desktop-file-validate, appstreamcli validate"
desktop="$usr/share/applications/orvane.desktop"
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || {
    show "desktop-file-validate" "$work/desktop.log"
    fail "the desktop entry is not valid"
}
! grep -E "error|warning" "$work/desktop.log" >&2 || fail "desktop-file-validate complains"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[[ "$exec_name" == orvane ]] || fail "Exec= starts '$exec_name', not orvane (what is on the PATH)"
metainfo="$usr/share/metainfo/com.orvane.orvane.metainfo.xml"
# Software centres file the program where the menus do.
desktop_categories="$(sed -n 's/^Categories=//p' "$desktop")"
metainfo_categories="$(sed -n 's|^ *<category>\(.*\)</category>|\1;|p' "$metainfo" | tr -d '\n')"
[[ "$metainfo_categories" == "$desktop_categories" ]] ||
    fail "the AppStream categories '$metainfo_categories' are not the desktop entry's '$desktop_categories'"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || {
    show "appstreamcli validate" "$work/appstream.log"
    fail "the AppStream data are not valid"
}
# The tree as a whole: the launchable desktop entry and the icon found beside the data.
appstreamcli validate-tree --no-net "$root" >"$work/appstream-tree.log" 2>&1 || {
    show "appstreamcli validate-tree" "$work/appstream-tree.log"
    fail "the installed tree's AppStream data are not valid"
}

# --- The installed program, started by a user who cannot write its folder.
step "start usr/bin/orvane under Xvfb"
program_folder="$usr/lib/orvane"
# Settings beside the program that keep it off the internet: every request goes to a closed
# port on this machine and fails at once. The tips address has no host: the tips step, the last
# of the start-up, notes that in Error.log, which tells the test that the start-up is over.
cat >"$program_folder/Orvane.ini" <<'EOF'
[Endpoints]
MakerSite=127.0.0.1:9
RelayHost=127.0.0.1:9
RelayFallbackHost=127.0.0.1:9

[Relay]
TipsBaseURL=http:///
EOF
# HOME and the XDG folders of one user of the program.
make_home() {
    mkdir -p "$1"/{data,config,cache,runtime}
    chmod 700 "$1/runtime"
}
user="$work/user"
make_home "$user"
run_as=()
if [[ $(id -u) -eq 0 ]]; then
    # Root writes anywhere: the program runs as nobody, who owns only its own folders.
    chown -R 65534:65534 "$user"
    run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod -R a-w "$root"
fi
find "$root" -printf '%p %s %T@\n' | sort >"$work/root-before.txt"

# Xvfb picks a free display and names it once it listens; the program's user must reach it.
Xvfb -displayfd 3 -screen 0 1280x860x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
display=""
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && display=":$(head -n 1 "$work/display")"
    [[ -n "$display" ]] &&
        "${run_as[@]}" env -i DISPLAY="$display" xwininfo -root >>"$quiet" 2>&1 && break
    kill -0 "$xvfb" 2>>"$quiet" || break
    sleep 0.1
done
"${run_as[@]}" env -i DISPLAY="$display" xwininfo -root >>"$quiet" 2>&1 || {
    show "Xvfb" "$work/xvfb.log"
    fail "the program's user cannot open Xvfb's display '$display'"
}

# Window titles in UTF-8, whatever the test's own locale.
windows() { LC_ALL=C.UTF-8 DISPLAY="$display" xwininfo -root -tree 2>>"$quiet" || true; }
# The id of the main window ("岚鹊宝贝助手 V1.0"; the splash is titled without the version) when
# it is mapped.
main_window() {
    local id
    for id in $(windows | sed -n 's/^ *\(0x[0-9a-f]*\) "岚鹊宝贝助手 V.*/\1/p'); do
        if DISPLAY="$display" xwininfo -id "$id" 2>>"$quiet" | grep -q "Map State: IsViewable"; then
            echo "$id"
            return
        fi
    done
}
log=""
program_failed() {
    show "the program's output" "$log"
    show "Xvfb" "$work/xvfb.log"
    echo "--- the windows on $display:" >&2
    windows | sed -n 's/^  */    /p' >&2
    fail "$*"
}
# Fails the test when the program has ended; the arguments say when.
running() {
    kill -0 "$program" 2>>"$quiet" || {
        wait "$program" && code=0 || code=$?
        program=""
        program_failed "the program ended (exit code $code) $*"
    }
}

# start_program HOME [COMMAND...]: starts usr/bin/orvane through COMMAND (as another user) with
# HOME and its XDG folders in HOME, and waits until its main window shows and its start-up is
# over.
start_program() {
    local home="$1"
    shift
    log="$work/program-$(basename "$home").log"
    "$@" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" HOME="$home" \
        XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/runtime" "$usr/bin/orvane" >"$log" 2>&1 &
    program=$!
    window=""
    for _ in $(seq 600); do
        running "before its main window showed"
        window="$(main_window)"
        [[ -n "$window" ]] && break
        # The program's error box ("错误"), as when its store does not open, stays until answered.
        windows | grep -q '^ *0x[0-9a-f]* "错误"' &&
            program_failed "the program shows an error box instead of its main window"
        sleep 0.1
    done
    [[ -n "$window" ]] || program_failed "no main window after 60 s (its windows are listed above)"
    step "main window $window is mapped"
    # It stays up while its start-up requests fail, to the last (wherever its Error.log lands:
    # where is checked below).
    local noted=""
    for _ in $(seq 300); do
        running "while its start-up requests failed"
        noted="$(find "$home/data" "$program_folder" -name Error.log -print -quit)"
        [[ -n "$noted" ]] && break
        sleep 0.1
    done
    [[ -n "$noted" ]] || program_failed "the tips step wrote no Error.log within 30 s"
    running "after its start-up requests failed"
    [[ "$(main_window)" == "$window" ]] || program_failed "the main window went away"
}

# installed_copy HOME: the program keeps its store with the user whose data folder is in HOME,
# and writes nothing beside itself.
installed_copy() {
    [[ -f "$1/data/Orvane/TBData/TBDataORV.db" ]] || {
        find "$1" "$program_folder" >&2
        program_failed "no store at \$XDG_DATA_HOME/Orvane/TBData/TBDataORV.db (the files are listed above)"
    }
    find "$root" -printf '%p %s %T@\n' | sort >"$work/root-after.txt"
    diff "$work/root-before.txt" "$work/root-after.txt" >&2 ||
        program_failed "the program changed its installed files (above)"
}

start_program "$user" "${run_as[@]}"

# Every Qt 6 package whose files the running program maps (libraries, plugins, translations) is
# pulled in by the package's Depends or Recommends: what only Qt loads is missing from a fresh
# system otherwise.
awk '$6 ~ /^\// { print $6 }' "/proc/$program/maps" | grep -vF "$root/" | sort -u >"$work/mapped.txt"
# The packages owning the files named on the input, one a line, without their architecture.
owners() {
    { xargs -r dpkg -S 2>>"$quiet" || true; } | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//'
}
{
    owners <"$work/mapped.txt"
    # A merged-/usr system maps the files that dpkg knows by their name without /usr.
    sed -n 's|^/usr/|/|p' "$work/mapped.txt" | owners
} | { grep -E '^(libqt6|qt6-)' || true; } | sort -u >"$work/qt-used.txt"
[[ -s "$work/qt-used.txt" ]] || fail "dpkg -S finds no Qt 6 package among the mapped files"
read -ra named <<<"$(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends, $recommends")"
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${named[@]}" 2>>"$quiet" | grep -v '^[ <]' | sort -u >"$work/pulled.txt"
missing="$(comm -23 "$work/qt-used.txt" "$work/pulled.txt" | tr '\n' ' ')"
[[ -z "$missing" ]] || fail "the running program uses Qt packages the package does not pull in: $missing"
echo "Qt packages in use: $(tr '\n' ' ' <"$work/qt-used.txt")"

installed_copy "$user"
stop "$program"
program=""

# --- Root, who may write the program's folder: the mark beside the programs keeps it an
# installed copy, so root's data go to root's own folder and the packaged files stay dpkg's.
if [[ $(id -u) -eq 0 ]]; then
    step "start usr/bin/orvane as root"
    admin="$work/admin"
    make_home "$admin"
    start_program "$admin"
    installed_copy "$admin"
    stop "$program"
    program=""
fi
step "passed"
