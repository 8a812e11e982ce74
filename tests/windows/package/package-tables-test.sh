#!/usr/bin/env bash
# The installer package's tables, read with msitools, against the rules Windows Installer holds
# packages to and Wine's msiexec never checks (it runs no validation rules):
#   - the module is a versioned file: its File row has the module's version and language, and
#     no file hash (which is for unversioned files only), so Windows' file versioning applies;
#   - the license, the notices and the Windows guide (with its picture) lie beside the module;
#   - every long file or folder name has a short name, unique in its folder;
#   - the class rows are in the component whose key path is the module, and every row that
#     names an installed file ([#File]) is in that file's component;
#   - the feature cannot be made absent;
#   - a major upgrade removes the older product before installing the files;
#   - the module's folder in every installation context (for all users, for one user quiet or
#     with the UI, the context chosen in a dialog, a folder given): for one user, where both
#     widths' Program Files folders are one, a folder of its width there;
#   - the installed-programs entry (icon, web addresses, contact), INSTALLDIR among the secure
#     properties, Windows 7 and Windows Installer 5.0 at least;
#   - with the other width's package given: no component GUID stands for a 32-bit component in
#     one package and a 64-bit one in the other, and every row both write to a key that both
#     views of the registry share is in one component of the same GUID in both, so removing
#     either width leaves the rows the other needs.
#
#   package-tables-test.sh <package.msi> <x86|x64> <module version> <module language>
#                          [<the other width's package.msi>]
set -euo pipefail
package=$1 arch=$2 version=$3 language=$4 other=${5:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $(basename "$package"): $*"
  failures=$((failures + 1))
}
# A table's rows, tab-separated, without the three header lines. msiinfo writes a table's binary
# streams (the Icon table's) into a folder named like the table in the current one: a folder of
# the work folder's own.
mkdir "$work/streams"
table() { (cd "$work/streams" && msiinfo export "$(realpath "$1")" "$2") | tr -d '\r' | tail -n +4; }

for name in File Component Directory Registry Feature MsiFileHash CustomAction Property Icon \
  LaunchCondition InstallExecuteSequence InstallUISequence; do
  table "$package" $name >"$work/$name"
done

# The module.
awk -F'\t' -v v="$version" -v l="$language" '
  { n = split($3, names, "|") }
  names[n] == "Corvanta.ocx" {
    found = 1
    if ($5 != v || $6 != l) printf "the module'\''s File row has version [%s] language [%s], not %s %s\n", $5, $6, v, l
  }
  END { if (!found) print "no File row for Corvanta.ocx" }' "$work/File" >"$work/out"
module=$(awk -F'\t' '{ n = split($3, names, "|") } names[n] == "Corvanta.ocx" { print $1 }' \
  "$work/File")
module_component=$(awk -F'\t' -v f="$module" '$1 == f { print $2 }' "$work/File")
awk -F'\t' -v f="$module" '$1 == f { print "the module has a file hash, as an unversioned file" }' \
  "$work/MsiFileHash" >>"$work/out"

# The documents beside the module: the license, the notices of what it links statically, the
# Windows guide with its picture; the repository's README is no user's document.
awk -F'\t' -v module_component="$module_component" '
  FILENAME ~ /Component$/ { folder[$1] = $3; next }
  { n = split($3, names, "|"); where[names[n]] = folder[$2] }
  END {
    home = folder[module_component]
    split("LICENSE THIRD-PARTY-NOTICES.md windows.md panel.png", wanted, " ")
    for (i in wanted) {
      if (!(wanted[i] in where)) printf "no File row for %s\n", wanted[i]
      else if (where[wanted[i]] != home) printf "%s is in folder %s, not beside the module (%s)\n", wanted[i], where[wanted[i]], home
    }
    if ("README.md" in where) print "the package still carries README.md"
  }' "$work/Component" "$work/File" >>"$work/out"

# Short names. A name is short when it is 1 to 8 characters, then at most one dot and 1 to 3
# characters, all of them ones a short name may hold.
awk -F'\t' '
  function short(name, parts, n) {
    if (name !~ /^[A-Za-z0-9_$%'\''@~!(){}^#&`.-]+$/) return 0
    n = split(name, parts, ".")
    if (n > 2 || length(parts[1]) < 1 || length(parts[1]) > 8) return 0
    return n == 1 || (length(parts[2]) >= 1 && length(parts[2]) <= 3)
  }
  function check(kind, folder, value) {
    n = split(value, names, "|")
    if (n == 1 && !short(value)) printf "%s %s has a long name without a short one\n", kind, value
    if (n == 2 && !short(names[1])) printf "%s %s: %s is no short name\n", kind, names[2], names[1]
    if (n == 2 || short(value)) {
      key = folder SUBSEP toupper(names[1])
      if (key in seen) printf "%s %s: short name %s also used by %s\n", kind, value, names[1], seen[key]
      seen[key] = value
    }
  }
  FILENAME ~ /Component$/ { folder[$1] = $3; next }
  FILENAME ~ /File$/ { check("file", folder[$2], $3); next }
  FILENAME ~ /Directory$/ && $3 != "." && $3 != "SourceDir" { check("folder", $2, $3) }
' "$work/Component" "$work/File" "$work/Directory" >>"$work/out"

# The class rows and the rows that name a file.
awk -F'\t' -v module_component="$module_component" '
  FILENAME ~ /File$/ { component_of[$1] = $2; next }
  $3 ~ /^(CLSID|Interface)\\/ || $3 ~ /\\(win32|win64)$/ {
    if ($6 != module_component) printf "class row %s is in component %s, not the module'\''s %s\n", $3, $6, module_component
  }
  {
    rest = $5
    while (match(rest, /\[#[^]]+\]/)) {
      file = substr(rest, RSTART + 2, RLENGTH - 3)
      if (component_of[file] != $6) printf "row %s names [#%s] of component %s from component %s\n", $3, file, component_of[file], $6
      rest = substr(rest, RSTART + RLENGTH)
    }
  }' "$work/File" "$work/Registry" >>"$work/out"

# The feature.
awk -F'\t' 'int($8 / 16) % 2 == 0 { printf "feature %s can be made absent (attributes %s)\n", $1, $8 }' \
  "$work/Feature" >>"$work/out"

# The module's folder in each installation context: the property actions of both sequences
# evaluated with that context's properties (module-folder.awk). Windows Installer resets ALLUSERS
# for one user at a moment its documentation leaves open, so that context is tried with ALLUSERS
# already empty and still 2; with the UI, the client's public properties reach the server; a
# dialog may choose the context after the client's costing.
if [ "$arch" = x64 ]; then machine_folder='C:\Program Files\Corvanta\'; else machine_folder='C:\Program Files (x86)\Corvanta\'; fi
user_programs='C:\Users\u\AppData\Local\Programs\'
user_folder="${user_programs}Corvanta\\$arch\\"
given_folder="D:\\Tools\\Corvanta-$arch\\"
M='ProgramFilesFolder=C:\Program Files (x86)\;ProgramFiles64Folder=C:\Program Files\;LocalAppDataFolder=C:\Users\u\AppData\Local\'
U="ProgramFilesFolder=$user_programs;ProgramFiles64Folder=$user_programs;LocalAppDataFolder=C:\\Users\\u\\AppData\\Local\\"
module_directory=$(awk -F'\t' -v c="$module_component" '$1 == c { print $3 }' "$work/Component")
# name | the UI sequence's properties (none: a quiet installation) | the execute sequence's | folder
contexts=(
  "for all users, quiet||ALLUSERS=1;$M|$machine_folder"
  "for all users, with the UI|ALLUSERS=2;$M|ALLUSERS=1;$M|$machine_folder"
  "for one user, quiet, ALLUSERS already reset||ALLUSERS=;MSIINSTALLPERUSER=1;$U|$user_folder"
  "for one user, quiet, ALLUSERS still 2||ALLUSERS=2;MSIINSTALLPERUSER=1;$U|$user_folder"
  "for one user, with the UI, ALLUSERS still 2 there|ALLUSERS=2;MSIINSTALLPERUSER=1;$U|ALLUSERS=;MSIINSTALLPERUSER=1;$U|$user_folder"
  "for one user, with the UI, ALLUSERS 2 in both|ALLUSERS=2;MSIINSTALLPERUSER=1;$U|ALLUSERS=2;MSIINSTALLPERUSER=1;$U|$user_folder"
  "for one user, chosen in a dialog after the client's costing|ALLUSERS=2;$M|ALLUSERS=;MSIINSTALLPERUSER=1;$U|$user_folder"
  "for all users, chosen in a dialog after the client's costing|ALLUSERS=2;MSIINSTALLPERUSER=1;$U|ALLUSERS=1;MSIINSTALLPERUSER=;$M|$machine_folder"
  "a folder given on the command line, for one user|ALLUSERS=2;MSIINSTALLPERUSER=1;INSTALLDIR=$given_folder;$U|ALLUSERS=;MSIINSTALLPERUSER=1;INSTALLDIR=$given_folder;$U|$given_folder"
)
for context in "${contexts[@]}"; do
  IFS='|' read -r name ui exec want <<<"$context"
  got=$(awk -F'\t' -v directory="$module_directory" -v ui="$ui" -v exec="$exec" \
    -f "$here/module-folder.awk" "$work/Property" "$work/CustomAction" "$work/Directory" \
    "$work/InstallUISequence" "$work/InstallExecuteSequence" 2>&1) || true
  [ "$got" = "$want" ] || echo "$name: the module goes to [$got], not [$want]" >>"$work/out"
done

# A major upgrade removes the older product before this one's files go in: otherwise Windows keeps
# an older module of the same version.
awk -F'\t' '
  { at[$1] = $3 }
  END {
    if (!("RemoveExistingProducts" in at)) print "no RemoveExistingProducts"
    else if (at["RemoveExistingProducts"] <= at["InstallValidate"] || at["RemoveExistingProducts"] >= at["InstallInitialize"])
      printf "RemoveExistingProducts at %s, not between InstallValidate (%s) and InstallInitialize (%s)\n", at["RemoveExistingProducts"], at["InstallValidate"], at["InstallInitialize"]
  }' "$work/InstallExecuteSequence" >>"$work/out"

# The installed-programs entry and what the package asks of Windows.
property() { awk -F'\t' -v p="$1" '$1 == p { print $2 }' "$work/Property"; }
icon=$(property ARPPRODUCTICON)
if [ -z "$icon" ]; then
  echo "no ARPPRODUCTICON" >>"$work/out"
elif ! awk -F'\t' -v i="$icon" '$1 == i { found = 1 } END { exit !found }' "$work/Icon"; then
  echo "ARPPRODUCTICON names $icon, which is no row of the Icon table" >>"$work/out"
fi
for name in ARPURLINFOABOUT ARPHELPLINK; do
  [[ "$(property $name)" =~ ^https?://[^\ ]+$ ]] || echo "$name is [$(property $name)], no web address" >>"$work/out"
done
[[ "$(property ARPCONTACT)" =~ ^[^\ @]+@[^\ @]+$ ]] || echo "ARPCONTACT is [$(property ARPCONTACT)], no e-mail address" >>"$work/out"
tr ';' '\n' <<<"$(property SecureCustomProperties)" | grep -qx INSTALLDIR ||
  echo "INSTALLDIR is not among the SecureCustomProperties [$(property SecureCustomProperties)]" >>"$work/out"
# Windows 7 (VersionNT 601) at least, a copy already installed always removable; with a message.
awk -F'\t' '
  $1 ~ /VersionNT *>= *601/ && $1 ~ /^Installed OR / && $2 ~ /Windows 7/ { found = 1 }
  END { if (!found) print "no launch condition asks for Windows 7 (VersionNT >= 601) with a message" }' \
  "$work/LaunchCondition" >>"$work/out"
[ "$(msiinfo suminfo "$package" | sed -n 's/^Version: *\([0-9]*\).*/\1/p')" -ge 500 ] ||
  echo "the package does not ask for Windows Installer 5.0" >>"$work/out"

# Both widths.
if [ -n "$other" ]; then
  table "$other" Component >"$work/other.Component"
  table "$other" Registry >"$work/other.Registry"
  awk -F'\t' '
    FILENAME ~ /other.Component$/ { bits[$2] = int($4 / 256) % 2; name[$2] = $1; next }
    ($2 in bits) && bits[$2] != int($4 / 256) % 2 {
      printf "component GUID %s is %s here and %s in the other package\n", $2, ($4 >= 256 ? "64-bit " $1 : "32-bit " $1), (bits[$2] ? "64-bit " : "32-bit ") name[$2]
    }' "$work/other.Component" "$work/Component" >>"$work/out"
  # Each row as root, key, name and value with its component's GUID; shared keys only.
  rows() {
    awk -F'\t' '
      FILENAME ~ /Component$/ { guid[$1] = $2; next }
      $3 !~ /^(CLSID|Interface)\\/ { print $2 "|" $3 "|" $4 "|" $5 "\t" guid[$6] }' "$1" "$2" |
      LC_ALL=C sort
  }
  rows "$work/Component" "$work/Registry" >"$work/rows.here"
  rows "$work/other.Component" "$work/other.Registry" >"$work/rows.other"
  LC_ALL=C join -t $'\t' "$work/rows.here" "$work/rows.other" |
    awk -F'\t' '$2 != $3 { printf "shared row %s is in component %s here and %s in the other package\n", $1, $2, $3 }' \
      >>"$work/out"
fi

while IFS= read -r line; do fail "$line"; done <"$work/out"
if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "$(basename "$package"): its tables keep Windows Installer's rules${other:+, beside $(basename "$other")}"
