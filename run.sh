#!/usr/bin/env bash
# Installs what is missing, builds, and starts Cadenzo.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADENZO_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"

if [ -x build/out/cadenzo ]; then
  exec build/out/cadenzo "$@"
fi
# Until the player window exists, show what Cadenzo reads from the sample files.
exec build/out/cadenzo-info tests/data/media/*
