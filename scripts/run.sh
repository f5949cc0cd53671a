#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)"
if [ -x build/src/app/velbro ]; then
  exec build/src/app/velbro "$@"
fi
echo "build/src/app/velbro was not built." >&2
exit 1
