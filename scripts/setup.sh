#!/usr/bin/env bash
# Installs every Debian package Velbro needs to build, test and run.
# Idempotent: only missing packages are installed, and the package lists
# are refreshed once, only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # VelbroCore
  libicu-dev nlohmann-json3-dev
  # ExportEngine (CRC-32; tests read workbooks back with openpyxl and need time zones)
  zlib1g-dev python3-openpyxl tzdata
  # DocumentKit
  libxml2-dev nettle-dev libpoppler-cpp-dev libqpdf-dev
  libtesseract-dev libleptonica-dev
  # Persistence
  libsqlite3-dev libsqlitecpp-dev
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-tur tesseract-ocr-deu
  poppler-utils qpdf
  # AIEngine
  libcurl4-openssl-dev
  # application (Qt 6 Widgets)
  qt6-base-dev
  # tests switch Qt's accessibility on in process to record its events
  qt6-base-private-dev
  # application: xdg-email hands the accountant package to the mail client
  xdg-utils
  # the icon theme the windows use, set explicitly (full-colour PNG icons)
  adwaita-icon-theme
  # application shell: the X11 hot key, and its test under a virtual X server
  libxcb1-dev libxcb-keysyms1-dev xvfb xdotool
  # fixture generators
  python3 python3-reportlab python3-pil fonts-dejavu-core
  # the supplier sets held beside the checkout are drawn with img2pdf too
  img2pdf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
