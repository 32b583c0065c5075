#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake --preset dev >/dev/null
cmake --build --preset dev -j2
ctest --preset dev -j2
