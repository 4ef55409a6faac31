#!/bin/sh
# Installs the FUSE package from the distribution's archive; pkexec asks for the administrator's
# password in a window of its own. Dorvane does not wait for it: it polls until the package is there.
exec /usr/bin/pkexec /usr/bin/apt-get install -y fuse3
