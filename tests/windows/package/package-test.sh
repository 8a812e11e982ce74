#!/usr/bin/env bash
# The installer package of one width on a fresh Wine prefix of that width, as an administrator
# meets it, one phase at a time; each phase is a test of its own (PackagePhases.cmake chains
# them, so a phase runs only after the one before it passed), and fails for one reason:
#   prefix             a fresh prefix with the stand-in winmm and the machine's state before;
#   older_windows_refused  on a Windows older than 7 (Wine told to be Vista) the package
#                      refuses to install and changes nothing;
#   install_older      a package of a lower version (its module marked, so it can be told apart)
#                      installs;
#   upgrade            the package under test replaces it (a major upgrade): one product, the new
#                      module, the documents and examples beside it;
#   examples           the examples it installed run under Wine's cscript against the installed
#                      control, with no regsvr32, and the stand-in winmm records what they send;
#   repair             the same package again is a repair: still one product;
#   downgrade_refused  a lower version is refused and changes nothing;
#   uninstall          uninstalling leaves the machine's classes and Program Files as before;
#   regsvr32_rows      the rows the package wrote are exactly those regsvr32 writes for the
#                      installed module;
#   beside             with the other width's package given (the 64-bit test, 32-bit package):
#                      both install side by side, removing the other keeps the rows both share,
#                      and removing both restores the machine's classes;
#   per_user           and both installed for the current user alone, where both widths'
#                      Program Files folders are one: each keeps a module of its own there, each
#                      width's class names its own, and removing both leaves neither files nor
#                      rows;
#   end                ends the prefix's wineserver (and with it Wine's background processes).
# Install and uninstall times are printed.
#
#   package-test.sh <phase> <x86|x64> <package.msi> <Corvanta.ocx> <Corvanta.sxs.manifest>
#                   <source folder> <examples folder> <stand-in winmm.dll> <registry rows folder>
#                   <expected folder> <work folder> [<the other width's package.msi>]
# The prefix lives in <work folder>/prefix, the state the phases hand on in <work folder>.
set -euo pipefail
phase=$1 arch=$2 package=$3 module=$4 manifest=$5 source_dir=$6 examples=$7 winmm=$8 rows=$9
expected=${10} work=${11} other_package=${12:-}
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"

case $phase in
  end)
    end_server
    exit 0
    ;;
  prefix)
    fresh_work
    ;;
  *) [ -f "$work/prefix.done" ] || { echo "FAIL: no prefix prepared in $work"; exit 1; } ;;
esac
trap 'exit 1' INT TERM

program_files="Program Files"
use_prefix
[ -f "$prefix/.corvanta-ready" ] || { echo "FAIL: no Wine prefix at $prefix"; exit 1; }
installed="$prefix/drive_c/$program_files/Corvanta"
installed_wine="C:\\$program_files\\Corvanta"
# The script host of the prefix's width, a copy outside system32 (by name, or by its path in
# system32, a 64-bit prefix starts the 32-bit one); the prefix phase makes it.
cscript=$work/client/cscript.exe
older=$work/Corvanta-0.9.0-$arch.msi
version=$(basename "$package" .msi | sed -E 's/^Corvanta-([0-9.]+)-.*/\1/')

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The machine's classes as sorted lines "key<TAB>value" (a key alone: "key<TAB>"), continuation
# lines joined; Windows Installer's own bookkeeping below Classes\Installer is left out.
classes() {
  local out=$1
  wine reg export 'HKLM\Software\Classes' "$(winpath "$work")\\export.reg" /y $regview \
    </dev/null >/dev/null
  iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' | awk '
    /\\$/ { sub(/\\$/, ""); pending = pending $0; next }
    { line = pending $0; pending = "" }
    line ~ /^\[.*\]$/ { key = substr(line, 2, length(line) - 2); print key "\t"; next }
    line != "" && key != "" { print key "\t" line }
  ' | grep -v -i -P '^HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer(\\|\t)' |
    LC_ALL=C sort >"$out"
  rm -f "$work/export.reg"
}
program_files_listing() {
  (cd "$prefix/drive_c" && find "Program Files"* -printf '%p %s\n' 2>/dev/null | LC_ALL=C sort) \
    >"$1"
}
# The installed products named Corvanta, as "name version" lines.
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s $regview </dev/null |
    tr -d '\r' | awk '
      /^HKEY/ { name = ""; version = "" }
      $1 == "DisplayName" { name = $0; sub(/.*REG_SZ +/, "", name) }
      $1 == "DisplayVersion" { version = $3 }
      name ~ /^Corvanta/ && version != "" { print name " " version; name = "" }'
}
msi() {
  WINEDLLOVERRIDES=$system_overrides wine msiexec "$@" </dev/null
}

# The installed examples' folder, as Wine names it.
examples_wine="$installed_wine\\examples"
run_example() {  # <name> <language> <script> [arguments...]
  local name=$1 language=$2 script=$3
  shift 3
  rm -f "$work/client/winmm.log"
  CORVANTA_WINMM_LOG="$(winpath "$work/client")\\winmm.log" \
    WINEDLLOVERRIDES="winmm=n;$system_overrides" \
    timeout 120 wine "$cscript" //nologo "$examples_wine\\$script" "$@" \
    </dev/null | tr -d '\r' >"$work/$name.$language.out" || true
  diff -u "$expected/$name.out" "$work/$name.$language.out" >"$work/$name.diff" ||
    fail "$script $* printed other lines than $name.out: $(cat "$work/$name.diff")"
  bash "$root/tests/windows/fixtures/winmm/messages.sh" "$work/client/winmm.log" \
    >"$work/$name.$language.messages"
  if [ -f "$expected/$name.messages" ]; then
    diff -u "$expected/$name.messages" "$work/$name.$language.messages" >"$work/$name.diff" ||
      fail "$script $* sent other messages than $name.messages: $(cat "$work/$name.diff")"
  fi
}

case $phase in
  prefix)
    # The examples run through Wine's cscript against the stand-in winmm, put in as the prefix's
    # system winmm (the control binds winmm from there alone). cscript registers its own
    # interfaces on its first run: before the first snapshot.
    mkdir -p "$work/client"
    bash "$root/tests/windows/fixtures/winmm/install-stand-in.sh" "$winmm" >/dev/null
    cp "$prefix/drive_c/windows/system32/cscript.exe" "$cscript"
    printf 'WScript.Echo "ready"\n' >"$work/warm.vbs"
    wine "$cscript" //nologo "$(winpath "$work/warm.vbs")" </dev/null >/dev/null
    classes "$work/classes.before"
    program_files_listing "$work/files.before"
    ;;

  older_windows_refused)
    # Wine reports the Windows version of its settings to the installer (VersionNT).
    wine reg add 'HKCU\Software\Wine' /v Version /d vista /f </dev/null >/dev/null
    if msi /i "$(winpath "$package")" /qn; then fail "the package installed on Windows Vista"; fi
    wine reg delete 'HKCU\Software\Wine' /v Version /f </dev/null >/dev/null
    [ -z "$(products)" ] || fail "a product is installed after the refusal: $(products)"
    program_files_listing "$work/files.refused"
    diff -u "$work/files.before" "$work/files.refused" >"$work/refused.diff" ||
      fail "Program Files differs after the refusal: $(cat "$work/refused.diff")"
    ;;

  install_older)
    # Version 0.9.0, its module marked by trailing bytes the loader ignores.
    cp "$module" "$work/Corvanta-older.ocx"
    printf 'an older build of Corvanta.ocx' >>"$work/Corvanta-older.ocx"
    cmake -DARCH="$arch" -DVERSION=0.9.0 -DMODULE="$work/Corvanta-older.ocx" \
      -DMANIFEST="$manifest" -DEXAMPLES_DIR="$examples" -DROWS="$rows" -DWORK="$work/older" \
      -DOUTPUT="$older" -P "$root/tools/package/MakePackage.cmake" >/dev/null
    start=$(now)
    msi /i "$(winpath "$older")" /qn || fail "msiexec /i of the 0.9.0 package: exit $?"
    echo "install of $(basename "$older") on a fresh prefix: $(seconds "$start" "$(now)") s"
    cmp -s "$work/Corvanta-older.ocx" "$installed/Corvanta.ocx" ||
      fail "the 0.9.0 package did not install its module"
    ;;

  upgrade)
    start=$(now)
    msi /i "$(winpath "$package")" /qn || fail "msiexec /i $(basename "$package") (upgrade): exit $?"
    echo "upgrade install of $(basename "$package"): $(seconds "$start" "$(now)") s"
    products >"$work/products.txt"
    [ "$(cat "$work/products.txt")" = "$product $version" ] ||
      fail "after the upgrade the installed products are [$(tr '\n' ';' <"$work/products.txt")]," \
        "expected one, version $version"
    cmp -s "$module" "$installed/Corvanta.ocx" || fail "the upgrade did not replace the module"
    # The license, the notices and the Windows guide with its picture go beside the module.
    documents=("$source_dir/LICENSE" "$source_dir/THIRD-PARTY-NOTICES.md"
               "$source_dir/docs/windows.md" "$source_dir/docs/panel.png")
    for f in "$manifest" "${documents[@]}" "$examples"/*.vbs "$examples"/*.js; do
      case $f in
        "$manifest") target=$installed/Corvanta.sxs.manifest ;;
        "$examples"/*) target=$installed/examples/$(basename "$f") ;;
        *) target=$installed/$(basename "$f") ;;
      esac
      cmp -s "$f" "$target" || fail "the package did not install $(basename "$f") as $target"
    done
    classes "$work/classes.installed"
    ;;

  examples)
    # The VBScript and the JScript version of each example print and send the same.
    for language in vbs js; do
      run_example play-tune "$language" "play-tune.$language"
      run_example play-tune-violin "$language" "play-tune.$language" Violin
      run_example instruments "$language" "instruments.$language"
      run_example note-names "$language" "note-names.$language"
      run_example note-names-cis "$language" "note-names.$language" CIS 4
      run_example note-names-overflow "$language" "note-names.$language" C 3000
    done
    ;;

  repair)
    # The same package again changes nothing.
    msi /i "$(winpath "$package")" /qn || fail "msiexec /i of the installed package again: exit $?"
    products >"$work/products.again.txt"
    cmp -s "$work/products.txt" "$work/products.again.txt" ||
      fail "installing again left the products [$(tr '\n' ';' <"$work/products.again.txt")]"
    cmp -s "$module" "$installed/Corvanta.ocx" || fail "installing again changed the module"
    ;;

  downgrade_refused)
    if msi /i "$(winpath "$older")" /qn; then fail "the 0.9.0 package installed over $version"; fi
    products >"$work/products.refused.txt"
    cmp -s "$work/products.txt" "$work/products.refused.txt" ||
      fail "the refused downgrade left the products [$(tr '\n' ';' <"$work/products.refused.txt")]"
    cmp -s "$module" "$installed/Corvanta.ocx" || fail "the refused downgrade changed the module"
    ;;

  uninstall)
    start=$(now)
    msi /x "$(winpath "$package")" /qn || fail "msiexec /x $(basename "$package"): exit $?"
    echo "uninstall of $(basename "$package"): $(seconds "$start" "$(now)") s"
    classes "$work/classes.after"
    program_files_listing "$work/files.after"
    diff -u "$work/classes.before" "$work/classes.after" >"$work/classes.diff" ||
      fail "the machine's classes differ after uninstalling: $(cat "$work/classes.diff")"
    diff -u "$work/files.before" "$work/files.after" >"$work/files.diff" ||
      fail "Program Files differs after uninstalling: $(cat "$work/files.diff")"
    [ -z "$(products)" ] || fail "a product is still installed: $(products)"
    ;;

  regsvr32_rows)
    # regsvr32 on the same module at the same place writes exactly the rows of the package.
    mkdir -p "$installed"
    cp "$module" "$installed/Corvanta.ocx"
    WINEDLLOVERRIDES=$system_overrides wine regsvr32 /s "$installed_wine\\Corvanta.ocx" </dev/null ||
      fail "regsvr32 of the installed module: exit $?"
    classes "$work/classes.regsvr32"
    WINEDLLOVERRIDES=$system_overrides wine regsvr32 /s /u "$installed_wine\\Corvanta.ocx" \
      </dev/null || fail "regsvr32 /u of the installed module: exit $?"
    rm -rf "$installed"
    LC_ALL=C comm -13 "$work/classes.before" "$work/classes.installed" >"$work/rows.package"
    LC_ALL=C comm -13 "$work/classes.before" "$work/classes.regsvr32" >"$work/rows.regsvr32"
    [ -s "$work/rows.package" ] || fail "the package wrote no rows"
    diff -u "$work/rows.regsvr32" "$work/rows.package" >"$work/rows.diff" ||
      fail "the package's rows differ from regsvr32's (- regsvr32, + package): $(cat "$work/rows.diff")"
    ;;

  beside)
    # Both widths side by side: the ProgID and the type library's version key belong to both.
    [ -n "$other_package" ] || { echo "FAIL: beside needs the other width's package"; exit 1; }
    msi /i "$(winpath "$package")" /qn || fail "msiexec /i $(basename "$package") beside: exit $?"
    msi /i "$(winpath "$other_package")" /qn ||
      fail "msiexec /i $(basename "$other_package") beside $(basename "$package"): exit $?"
    msi /x "$(winpath "$other_package")" /qn || fail "msiexec /x $(basename "$other_package"): exit $?"
    classes "$work/classes.beside"
    diff -u "$work/classes.installed" "$work/classes.beside" >"$work/beside.diff" ||
      fail "removing $(basename "$other_package") changed the rows of $(basename "$package"):" \
        "$(cat "$work/beside.diff")"
    run_example note-names-cis js "note-names.js" CIS 4
    msi /x "$(winpath "$package")" /qn || fail "msiexec /x $(basename "$package") at last: exit $?"
    classes "$work/classes.last"
    diff -u "$work/classes.before" "$work/classes.last" >"$work/last.diff" ||
      fail "the machine's classes differ after removing both widths: $(cat "$work/last.diff")"
    ;;

  per_user)
    # For the current user alone. Wine's msiexec keeps the machine's context whatever the command
    # line says (and takes no folder property from it), so the context is simulated in a copy of
    # each package: no ALLUSERS, as Windows Installer leaves it empty for one user in the end, and
    # first of all an action that sends both Program Files folders to one folder, as Windows
    # resolves them then.
    [ -n "$other_package" ] || { echo "FAIL: per_user needs the other width's package"; exit 1; }
    per_user_wine='C:\PerUser\Programs\'
    per_user="$prefix/drive_c/PerUser/Programs"
    for width_package in "$package" "$other_package"; do
      copy=$work/per-user-$(basename "$width_package")
      cp "$width_package" "$copy"
      msibuild "$copy" -q "DELETE FROM \`Property\` WHERE \`Property\` = 'ALLUSERS'" \
        -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 2 WHERE \`Action\` = 'PerUserFolder'"
      for folder in ProgramFilesFolder ProgramFiles64Folder; do
        msibuild "$copy" \
          -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('User$folder', 51, '$folder', '$per_user_wine')" \
          -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('User$folder', 1)"
      done
    done
    per_user_msi() { msi "$1" "$(winpath "$work/per-user-$(basename "$2")")" /qn; }
    # The machine a module is built for, from its PE header: 14c (x86) or 8664 (x64).
    machine() {
      local at
      at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
      printf '%x' "0x$(od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' ')"
    }
    inproc() {
      wine reg query "HKLM\\Software\\Classes\\CLSID\\{533CFD8F-3373-44E2-9C71-4A676FBB87E2}\\InprocServer32" \
        /ve "$1" </dev/null 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ { sub(/.*REG_SZ +/, ""); print }'
    }
    per_user_msi /i "$other_package" ||
      fail "msiexec /i $(basename "$other_package") for the user alone: exit $?"
    per_user_msi /i "$package" || fail "msiexec /i $(basename "$package") for the user alone: exit $?"
    for width in x86 x64; do
      want=14c
      [ $width = x86 ] || want=8664
      file=$per_user/Corvanta/$width/Corvanta.ocx
      if [ ! -f "$file" ]; then
        fail "for the user alone, no $width module at $file"
      elif [ "$(machine "$file")" != $want ]; then
        fail "for the user alone, $file is not the $width module (machine $(machine "$file"))"
      fi
    done
    [ "$(inproc /reg:64)" = "${per_user_wine}Corvanta\\x64\\Corvanta.ocx" ] ||
      fail "for the user alone, the 64-bit class names [$(inproc /reg:64)]"
    [ "$(inproc /reg:32)" = "${per_user_wine}Corvanta\\x86\\Corvanta.ocx" ] ||
      fail "for the user alone, the 32-bit class names [$(inproc /reg:32)]"
    examples_wine="${per_user_wine}Corvanta\\x64\\examples"
    run_example note-names-cis js "note-names.js" CIS 4
    per_user_msi /x "$package" || fail "msiexec /x $(basename "$package") for the user: exit $?"
    per_user_msi /x "$other_package" || fail "msiexec /x $(basename "$other_package") for the user: exit $?"
    left=$(find "$prefix/drive_c/PerUser" -type f 2>/dev/null || true)
    [ -z "$left" ] || fail "removing both for the user alone left [$(echo $left)]"
    classes "$work/classes.per-user"
    diff -u "$work/classes.before" "$work/classes.per-user" >"$work/per-user.diff" ||
      fail "the classes differ after removing both for the user alone: $(cat "$work/per-user.diff")"
    ;;

  *)
    echo "FAIL: no phase $phase"
    exit 1
    ;;
esac

if [ $failures -ne 0 ]; then
  echo "$failures failure(s) in $phase; the files are in $work"
  exit 1
fi
touch "$work/$phase.done"
echo "$(basename "$package"): $phase as expected"
