#!/usr/bin/env bash
# The ZIP of both widths holds exactly the two modules and manifests, the license, the notices,
# the Windows guide with its picture, and the example scripts, each byte for byte the one built or
# checked in.
#   zip-test.sh <Corvanta-<version>.zip> <mingw-i686 build> <mingw-x86_64 build> <source folder>
set -euo pipefail
zip=$1 x86=$2 x64=$3 source=$4
top=$(basename "$zip" .zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A expected=(
  ["$top/x86/Corvanta.ocx"]=$x86/Corvanta.ocx
  ["$top/x86/Corvanta.sxs.manifest"]=$x86/Corvanta.sxs.manifest
  ["$top/x64/Corvanta.ocx"]=$x64/Corvanta.ocx
  ["$top/x64/Corvanta.sxs.manifest"]=$x64/Corvanta.sxs.manifest
  ["$top/LICENSE"]=$source/LICENSE
  ["$top/THIRD-PARTY-NOTICES.md"]=$source/THIRD-PARTY-NOTICES.md
  ["$top/windows.md"]=$source/docs/windows.md
  ["$top/panel.png"]=$source/docs/panel.png
)
for example in "$source"/examples/*.vbs "$source"/examples/*.js; do
  expected["$top/examples/$(basename "$example")"]=$example
done

unzip -q "$zip" -d "$work"
status=0
listed=$(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${!expected[@]}" | LC_ALL=C sort)
if [ "$listed" != "$wanted" ]; then
  echo "FAIL: $(basename "$zip") holds other files than expected:"
  diff <(echo "$wanted") <(echo "$listed") || true
  status=1
fi
for name in "${!expected[@]}"; do
  if [ -f "$work/$name" ] && ! cmp -s "${expected[$name]}" "$work/$name"; then
    echo "FAIL: $name in $(basename "$zip") is not ${expected[$name]}"
    status=1
  fi
done
[ $status -ne 0 ] || echo "$(basename "$zip"): both widths, the documents and the examples"
exit $status
