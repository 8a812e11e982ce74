#!/usr/bin/env bash
# The build's signing step with a throwaway code-signing certificate made here (openssl), in the
# work folder: nothing of it is kept in the repository.
#   1. the module is signed (cmake/SignFile.cmake), then again, as a rebuilt module would be:
#      one valid signature with the description Windows' prompt shows;
#   2. the package is built from it and signed (MakePackage.cmake with SIGN_SETTINGS);
#   3. osslsigncode verify accepts the module, the package and the module inside the package,
#      which is byte for byte the signed module;
#   4. the password reached osslsigncode in its file: no osslsigncode command line held it;
#   5. the signed package installs in a fresh Wine prefix and the installed control works (an
#      example script against the stand-in winmm), and uninstalls;
#   6. a PKCS#12 file with a time-stamp server, and a hardware key (its module, key URI,
#      certificate and PIN file), reach osslsigncode as such: recorded by a stand-in for it,
#      since no token and no time-stamp server are here.
#
#   signed-package-test.sh <x86|x64> <Corvanta.ocx> <Corvanta.sxs.manifest> <examples folder>
#                          <stand-in winmm.dll> <registry rows folder> <expected folder>
#                          <work folder>
set -euo pipefail
arch=$1 module=$2 manifest=$3 examples=$4 winmm=$5 rows=$6 expected=$7 work=$8
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"

fresh_work
mkdir "$work/bin"
trap end_server EXIT
trap 'exit 1' INT TERM
# The throwaway signer: a self-signed code-signing certificate, its key in a PKCS#12 file whose
# password is in a file of its own.
openssl rand -hex 24 >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Corvanta test signer/O=TALMIRE" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout "file:$work/password"
rm "$work/key.pem"

# osslsigncode through a wrapper that records each command line.
real=$(command -v osslsigncode)
cat >"$work/bin/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/command-lines"
exec "$real" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"
cat >"$work/signing.cmake" <<EOF
set(CORVANTA_SIGN_PKCS12 "$work/signer.p12")
set(CORVANTA_SIGN_PASSWORD_FILE "$work/password")
set(CORVANTA_SIGN_URL "https://corvanta.example/")
set(CORVANTA_OSSLSIGNCODE "$work/bin/osslsigncode")
EOF

verify() {  # <what> <file>
  if ! osslsigncode verify -CAfile "$work/cert.pem" -in "$2" >"$work/verify.out" 2>&1; then
    fail "osslsigncode verify refuses $1: $(cat "$work/verify.out")"
  elif ! grep -qx "Number of verified signatures: 1" "$work/verify.out"; then
    fail "$1 has other than one signature: $(grep -i signatures "$work/verify.out")"
  elif ! grep -q "Text description: $product\$" "$work/verify.out"; then
    fail "the signature of $1 does not describe it as $product"
  elif grep -q "MsiDigitalSignatureEx stream doesn't exist" "$work/verify.out"; then
    fail "the signature of $1 leaves its streams' metadata out (no MsiDigitalSignatureEx)"
  fi
  echo "== osslsigncode verify, $1 ($(stat -c %s "$2") bytes)"
  grep -E "Subject:|Text description|URL description|MsiDigitalSignatureEx|Signature verification|verified signatures" \
    "$work/verify.out" | sort -u
}

# 1. The module, signed twice.
cp "$module" "$work/Corvanta.ocx"
for round in 1 2; do
  cmake -DSETTINGS="$work/signing.cmake" -DFILE="$work/Corvanta.ocx" -DDESCRIPTION="$product" \
    -P "$root/cmake/SignFile.cmake" || fail "signing the module (round $round): exit $?"
done
verify "the module" "$work/Corvanta.ocx"
echo "unsigned module: $(stat -c %s "$module") bytes, signed: $(stat -c %s "$work/Corvanta.ocx") bytes"

# 2. The package from the signed module, signed.
version=1.0.0
package=$work/Corvanta-$version-$arch.msi
cmake -DARCH="$arch" -DVERSION=$version -DMODULE="$work/Corvanta.ocx" -DMANIFEST="$manifest" \
  -DEXAMPLES_DIR="$examples" -DROWS="$rows" -DWORK="$work/wxs" \
  -DOUTPUT="$package" -DSIGN_SETTINGS="$work/signing.cmake" \
  -P "$root/tools/package/MakePackage.cmake" >/dev/null || fail "building the signed package: exit $?"
[ -f "$package" ] || { echo "FAIL: no package"; exit 1; }

# 3. The package, and the module inside it.
verify "the package" "$package"
mkdir -p "$work/extracted"
(cd "$work/extracted" && msiextract "$package" >/dev/null)
inside=$(find "$work/extracted" -name Corvanta.ocx | head -1)
if [ -z "$inside" ]; then
  fail "no Corvanta.ocx inside the package"
else
  verify "the module inside the package" "$inside"
  cmp -s "$inside" "$work/Corvanta.ocx" || fail "the module inside the package is not the signed module"
fi

# 4. The password on no command line.
grep -q -- "-readpass $work/password" "$work/command-lines" ||
  fail "osslsigncode was not given the password's file: $(cat "$work/command-lines")"
if grep -q -F "$(cat "$work/password")" "$work/command-lines"; then
  fail "the password was on an osslsigncode command line"
fi

# 5. Installed under Wine, used, removed.
use_prefix
bash "$root/tests/windows/fixtures/winmm/install-stand-in.sh" "$winmm" >/dev/null
# The script host of the prefix's width, a copy outside system32 (by name, or by its path in
# system32, a 64-bit prefix starts the 32-bit one).
cscript=$work/cscript.exe
cp "$prefix/drive_c/windows/system32/cscript.exe" "$cscript"
WINEDLLOVERRIDES=$system_overrides wine msiexec /i "$(winpath "$package")" /qn </dev/null ||
  fail "msiexec /i of the signed package: exit $?"
installed="$prefix/drive_c/Program Files/Corvanta"
cmp -s "$work/Corvanta.ocx" "$installed/Corvanta.ocx" || fail "the signed module was not installed"
WINEDLLOVERRIDES="winmm=n;$system_overrides" timeout 120 wine "$cscript" //nologo \
  'C:\Program Files\Corvanta\examples\note-names.js' CIS 4 </dev/null | tr -d '\r' \
  >"$work/note-names-cis.out" || true
diff -u "$expected/note-names-cis.out" "$work/note-names-cis.out" ||
  fail "the installed control answered other lines than note-names-cis.out"
WINEDLLOVERRIDES=$system_overrides wine msiexec /x "$(winpath "$package")" /qn </dev/null ||
  fail "msiexec /x of the signed package: exit $?"
[ ! -e "$installed/Corvanta.ocx" ] || fail "uninstalling left the module behind"

# 6. What the signing step hands osslsigncode for each kind of key, recorded by a stand-in that
# copies the file where osslsigncode would sign it.
cat >"$work/bin/recorder" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/recorded"
[ "\$1" = sign ] || exit 1
while [ \$# -gt 0 ]; do
  case \$1 in -in) input=\$2 ;; -out) output=\$2 ;; esac
  shift
done
cp "\$input" "\$output"
EOF
chmod +x "$work/bin/recorder"
token_key='pkcs11:token=Corvanta%20signer;object=key'
# name | the settings | what the sign command line begins with
kinds=(
  "a PKCS#12 file and a time-stamp server|set(CORVANTA_SIGN_PKCS12 \"$work/signer.p12\") set(CORVANTA_SIGN_PASSWORD_FILE \"$work/password\") set(CORVANTA_SIGN_TIMESTAMP_URL \"http://timestamp.example/rfc3161\")|sign -pkcs12 $work/signer.p12 -readpass $work/password -h sha256 -n $product -ts http://timestamp.example/rfc3161 -in "
  "a hardware key with a PIN file|set(CORVANTA_SIGN_PKCS11_MODULE \"/usr/lib/token/pkcs11.so\") set(CORVANTA_SIGN_PKCS11_KEY \"$token_key\") set(CORVANTA_SIGN_CERT \"$work/cert.pem\") set(CORVANTA_SIGN_PASSWORD_FILE \"$work/password\")|sign -pkcs11module /usr/lib/token/pkcs11.so -key $token_key -certs $work/cert.pem -readpass $work/password -h sha256 -n $product -in "
)
for kind in "${kinds[@]}"; do
  IFS='|' read -r name settings want <<<"$kind"
  rm -f "$work/recorded"
  printf '%s\n' "set(CORVANTA_OSSLSIGNCODE \"$work/bin/recorder\")" "${settings// set(/$'\n'set(}" \
    >"$work/kind.cmake"
  cp "$module" "$work/kind.ocx"
  cmake -DSETTINGS="$work/kind.cmake" -DFILE="$work/kind.ocx" -DDESCRIPTION="$product" \
    -P "$root/cmake/SignFile.cmake" >/dev/null 2>&1 || fail "$name: the signing step failed"
  line=$(grep '^sign ' "$work/recorded" 2>/dev/null || true)
  [[ "$line" == "$want"* ]] || fail "$name: osslsigncode was given [$line], not [$want...]"
done

if [ $failures -ne 0 ]; then
  echo "$failures failure(s); the files are in $work"
  exit 1
fi
echo "signed module and package verified; the signed package installed, worked and was removed"
