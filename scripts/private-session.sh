# Sourced by the test launcher and the demo: starts a private D-Bus session bus with an unlocked GNOME
# keyring on it, for a program that must not see the user's own bus, names or secrets.
# Needs XDG_RUNTIME_DIR set to a private folder; exports DBUS_SESSION_BUS_ADDRESS and sets bus_pid and
# keyring_pid, which the caller stops when it is done.

start_private_session() {
  unset SSH_AUTH_SOCK GNOME_KEYRING_CONTROL
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --nosyslog >/dev/null 2>&1 &
  bus_pid=$!
  for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.02; done

  # A random throw-away password on stdin creates and unlocks the "login" keyring, the default collection
  # (an empty one creates nothing).
  head -c 12 /dev/urandom | base64 | tr -d '\n' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 1 150); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.02
  done
}
