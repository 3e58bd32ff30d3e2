#!/usr/bin/env bash
# Every callgrind figure in one run: the processor models' run loops and the
# segment load (callgrind_models.sh), then the symbol database's load against
# a bare libdwarf walk (callgrind_symbols.sh). Takes the same variables.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/bench/callgrind_models.sh"
bash "$root/bench/callgrind_symbols.sh"
