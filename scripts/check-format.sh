#!/bin/sh
# Checks that the product code is laid out as .clang-format says, changing
# nothing; prints each place that differs and fails when there is one:
#   scripts/check-format.sh [source folder]      (default: this script's project)
# Exits 77 (skipped) where clang-format is not installed.
set -eu
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format not found; format check skipped"
    exit 77
fi
cd "$top"
find app engine platform settings ui -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z \
    | xargs -0 clang-format --dry-run -Werror --style=file || {
    echo "laid out otherwise than .clang-format says: clang-format -i the files above"
    exit 1
}
