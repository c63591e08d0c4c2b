#!/usr/bin/env bash
# The project's run command: installs what is missing, builds build/ and
# starts the application.
#
# With VELMORA_CONTROL_ORIGIN unset it runs against the local fake owner's
# computer and control origin (scripts/fake-world.sh): sign in with the
# fake's form ("approve") and look around. The fake keeps its authority and
# the devices it signed in in $XDG_STATE_HOME/velmora-fake-computer, so the
# next run is still signed in; delete that folder to start afresh. With
# VELMORA_CONTROL_ORIGIN set to a real control origin (https://…) it builds
# for that origin and starts the application on this machine as it is.
set -euo pipefail

cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

scripts/install-deps.sh

# Run from the build folder, the application still asks polkit for the
# action of its review of waiting clients, which polkit reads only from the
# system folder: install that one file (an installation of the application
# brings it along). Written only when absent or different.
policy_source=data/org.velmora.review-clients.policy
policy_target=/usr/share/polkit-1/actions/org.velmora.review-clients.policy
if ! cmp -s "$policy_source" "$policy_target"; then
    echo "Installing $policy_target"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO install -D -m 0644 "$policy_source" "$policy_target"
fi

if [ -n "${VELMORA_CONTROL_ORIGIN:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=OFF -DVELMORA_GUI=ON \
        -DVELMORA_CONTROL_ORIGIN="$VELMORA_CONTROL_ORIGIN"
    cmake --build build -j"$jobs" --target velmora velmora-share velmora-share-nautilus
    exec build/bin/velmora
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=OFF -DVELMORA_GUI=ON \
    -DVELMORA_CONTROL_ORIGIN=https://control.example.test:8443
# Everything `cmake --install build` installs, and the fake.
cmake --build build -j"$jobs" --target velmora velmora-share velmora-share-nautilus velmora-fake-computer
state_home="${XDG_STATE_HOME:-}"
case "$state_home" in
    /*) ;;
    *) state_home="$HOME/.local/state" ;;
esac
exec scripts/fake-world.sh --waiting "Laptop browser" --state "$state_home/velmora-fake-computer" \
    -- build/bin/velmora
