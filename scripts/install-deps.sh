#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests, the benchmark and the demo need
# and is missing. The tests check the menu entry (desktop-file-utils), the metainfo (appstream) and
# the package (dpkg-dev, lintian), and drive the installed program on a virtual display (xvfb, xdotool);
# the notifications are tested on a private session bus (dbus), and so is the keyring (gnome-keyring,
# whose secrets QtKeychain reaches through libsecret, loaded at run time; secret-tool reads them back).
# The window is read off the accessibility bus (at-spi2-core) as a screen reader reads it (python3-pyatspi).
# Usage: install-deps.sh [screenshot]
# With "screenshot", also what `make screenshot` alone needs: the picture's tool (imagemagick) and
# fonts for the demo's Japanese and emoji, large enough that nothing else installs them.
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-translations-l10n libgl-dev qt6-networkauth-dev qtkeychain-qt6-dev libsecret-1-0
  dovecot-pop3d openssl python3
  desktop-file-utils appstream xvfb xdotool dpkg-dev lintian dbus
  gnome-keyring libsecret-tools
  at-spi2-core python3-pyatspi
)
case "${1:-}" in
  "") ;;
  screenshot) packages+=(imagemagick fonts-noto-cjk fonts-noto-color-emoji) ;;
  *) echo "usage: $0 [screenshot]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
