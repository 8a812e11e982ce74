#!/usr/bin/env bash
# Packs both widths of the module into one ZIP, for registration by hand or use without
# registration:
#   make-zip.sh <out.zip> <x86 Corvanta.ocx> <x86 Corvanta.sxs.manifest>
#               <x64 Corvanta.ocx> <x64 Corvanta.sxs.manifest> <examples folder> <document>...
# Inside, one folder named like the ZIP: x86/ and x64/ (module and manifest), the documents
# (tools/package/PackageDocuments.cmake) and examples/ (the folder's *.vbs and *.js). The ZIP
# appears only when it was written in full.
set -euo pipefail
out=$1 x86_module=$2 x86_manifest=$3 x64_module=$4 x64_manifest=$5 examples=$6
shift 6

top=$(basename "$out" .zip)
stage=$(mktemp -d "$(dirname "$out")/.zip-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$top/x86" "$stage/$top/x64" "$stage/$top/examples"
cp "$x86_module" "$x86_manifest" "$stage/$top/x86/"
cp "$x64_module" "$x64_manifest" "$stage/$top/x64/"
[ $# -eq 0 ] || cp "$@" "$stage/$top/"
shopt -s nullglob
scripts=("$examples"/*.vbs "$examples"/*.js)
[ ${#scripts[@]} -eq 0 ] || cp "${scripts[@]}" "$stage/$top/examples/"
(cd "$stage" && zip -q -r -X "$stage/out.zip" "$top")
mv "$stage/out.zip" "$out"
