#!/usr/bin/env bash
# Installs the mail readers from Debian (tests/readers/readers.py names them) and runs the harness
# on the given msg2mbx-cli: every reader's count of messages against --check's prediction.
#   bash tests/readers/run.sh [MSG2MBX_CLI]   (default build/cli/msg2mbx-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=${1:-build/cli/msg2mbx-cli}
bash scripts/install-packages.sh python3
/usr/bin/python3 tests/readers/run_readers.py --install "$cli"
