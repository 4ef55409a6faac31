# Sourced by the test launcher and the demo: starts a private D-Bus session bus with an unlocked GNOME
# keyring on it, for a program that must not see the user's own bus, names or secrets.
# Needs HOME and XDG_RUNTIME_DIR set to private folders; exports DBUS_SESSION_BUS_ADDRESS and sets bus_pid and
# keyring_pid, which the caller stops when it is done.

start_private_session() {
  unset SSH_AUTH_SOCK GNOME_KEYRING_CONTROL
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --nosyslog >/dev/null 2>&1 &
  bus_pid=$!
  for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.02; done

  # The password on stdin creates and unlocks the "login" keyring, the default collection (an empty one
  # creates nothing). It is made at random once and kept beside the keyring in the private home (0600),
  # so a later start on the same home unlocks the keyring it made before.
  local keyrings="${XDG_DATA_HOME:-$HOME/.local/share}/keyrings"
  local password_file="$keyrings/private-session.password"
  mkdir -p "$keyrings"
  chmod 700 "$keyrings"
  if [ ! -s "$password_file" ]; then
    (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '\n' >"$password_file")
  fi
  chmod 600 "$password_file"
  gnome-keyring-daemon --foreground --unlock --components=secrets <"$password_file" >/dev/null 2>&1 &
  keyring_pid=$!
  for _ in $(seq 1 150); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.02
  done
}
