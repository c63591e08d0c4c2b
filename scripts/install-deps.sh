#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: installs only what is missing, runs apt-get update at most once.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev libicu-dev libglib2.0-dev libglib2.0-dev-bin
  libsecret-1-dev libcurl4-openssl-dev libcpp-httplib-dev
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libpolkit-gobject-1-dev libnautilus-extension-dev libxtst-dev
  gnome-keyring dbus dbus-x11 xvfb xauth libglib2.0-bin
  desktop-file-utils appstream libxml2-utils dpkg-dev
  openssl ca-certificates curl procps iproute2 util-linux
  at-spi2-core libatspi2.0-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

