#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the project needs and is missing. Safe to run twice.
#   scripts/setup.sh [GROUP...]   build, host, arm, kernel, device or all (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/packages.sh
install_groups "$@"
