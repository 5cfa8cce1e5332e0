# The pieces the private desktop sessions of scripts/wharness and scripts/gharness share, sourced by both:
# a work folder removed at the end with everything started in it, the unprivileged user a session runs
# as when the caller is root, fresh XDG folders, the private session bus and the portal's readiness.
# The sourcing script sets `here` (its folder) and `session_name` (for messages and folder names).

work="$(mktemp -d "${TMPDIR:-/tmp}/kestrapix-$session_name.XXXXXX")"
chmod 755 "$work"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

as=()
if [ "$(id -u)" = 0 ]; then
    user_id=65534 group_id=65534
    as=(setpriv --reuid="$user_id" --regid="$group_id" --clear-groups --)
fi
mkdir -p "$work/runtime" "$work/config" "$work/state" "$work/data" "$work/cache" "$work/home" "$work/share"
chmod 700 "$work/runtime"
# Files the session's user writes and the caller reads back (saved captures): world-writable, sticky.
chmod 1777 "$work/share"
if [ ${#as[@]} -gt 0 ]; then
    chown -R "$user_id:$group_id" "$work/runtime" "$work/config" "$work/state" "$work/data" "$work/cache" \
        "$work/home"
fi
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work/home"
export XDG_SESSION_TYPE=wayland
export OMP_THREAD_LIMIT=1
export KP_WAYLAND_SHARE="$work/share"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

fail() {
    echo "$session_name: $1" >&2
    for log in "$work"/*.log; do [ -s "$log" ] && { echo "== $log" >&2; tail -n 20 "$log" >&2; }; done
    exit 1
}

# start_bus NAME TYPE: a bus of TYPE (session or system) as the session's user; its address in bus_address.
# Like the bus of scripts/xharness it starts no installed service on demand; the caller (root) may connect
# to it as well as the session's user.
start_bus() {
    sed -e 's#<policy context="default">#<policy context="default">\n    <allow user="*"/>#' \
        -e "s#<type>session</type>#<type>$2</type>#" "$here/test-session-bus.conf" >"$work/$1.conf"
    "${as[@]}" dbus-daemon --config-file="$work/$1.conf" --nofork --print-address=3 3>"$work/$1-address" \
        >"$work/$1.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q . "$work/$1-address" && break; sleep 0.05; done
    bus_address="$(head -n1 "$work/$1-address")"
    [ -n "$bus_address" ] || fail "dbus-daemon did not start"
}

start_session_bus() {
    start_bus bus session
    export DBUS_SESSION_BUS_ADDRESS="$bus_address"
}

# wait_for_compositor NAME: until a compositor's socket appears, which becomes WAYLAND_DISPLAY.
wait_for_compositor() {
    local socket=""
    for _ in $(seq 200); do
        socket="$(find "$work/runtime" -maxdepth 1 -name 'wayland-*' -type s -printf '%f\n' 2>/dev/null | head -n1)"
        [ -n "$socket" ] && break
        sleep 0.05
    done
    [ -n "$socket" ] || fail "$1 did not start"
    export WAYLAND_DISPLAY="$socket"
}

has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# wait_for_names NAME...: until each is owned on the session bus, for up to five seconds.
wait_for_names() {
    for _ in $(seq 100); do
        local missing=""
        for name in "$@"; do has_name "$name" || missing=1; done
        [ -z "$missing" ] && return 0
        sleep 0.05
    done
    return 1
}

# PipeWire and its session manager, as the session's user: the desktop's screen casts are its streams.
start_pipewire() {
    "${as[@]}" pipewire >"$work/pipewire.log" 2>&1 &
    pids+=($!)
    "${as[@]}" wireplumber >"$work/wireplumber.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$work/runtime/pipewire-0" ] && break; sleep 0.05; done
    [ -S "$work/runtime/pipewire-0" ] || fail "PipeWire did not start"
}

# The portal uses only the backends on the bus when it starts: none is started on demand here.
start_portal() {
    "${as[@]}" /usr/libexec/xdg-desktop-portal --replace --verbose >"$work/portal.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
            org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.Screenshot string:version \
            >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "the desktop portal did not start"
}
