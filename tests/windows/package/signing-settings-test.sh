#!/usr/bin/env bash
# What a build configured with signing settings says (cmake/Signing.cmake), case by case, in a
# small project of its own that includes it: without a key it builds unsigned and says so once;
# a key half given, two kinds at once or a file that is not there stop the configure with a
# message that names the setting; a complete key is taken, and the settings file the signing
# step reads holds the password file's path, never the password.
#   signing-settings-test.sh <source folder> <work folder>
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(SigningSettings NONE)
include("$source_dir/cmake/Signing.cmake")
EOF
openssl rand -hex 24 >"$work/password"
touch "$work/signer.p12" "$work/chain.pem" "$work/token.so"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# name | settings (-D...) | exit (0 configured, 1 refused) | what the output must hold
cases=(
  "no key||0|built unsigned: no signing key given"
  "a PKCS#12 file and its password file|-DCORVANTA_SIGN_PKCS12=$work/signer.p12 -DCORVANTA_SIGN_PASSWORD_FILE=$work/password|0|are signed with osslsigncode"
  "a PKCS#12 file without its password file|-DCORVANTA_SIGN_PKCS12=$work/signer.p12|1|CORVANTA_SIGN_PKCS12 needs CORVANTA_SIGN_PASSWORD_FILE"
  "a PKCS#12 file that is not there|-DCORVANTA_SIGN_PKCS12=$work/none.p12 -DCORVANTA_SIGN_PASSWORD_FILE=$work/password|1|CORVANTA_SIGN_PKCS12 names $work/none.p12, which does not exist"
  "a hardware key without its certificate|-DCORVANTA_SIGN_PKCS11_MODULE=$work/token.so -DCORVANTA_SIGN_PKCS11_KEY=pkcs11:object=key|1|needs CORVANTA_SIGN_CERT as well"
  "a hardware key in full|-DCORVANTA_SIGN_PKCS11_MODULE=$work/token.so -DCORVANTA_SIGN_PKCS11_KEY=pkcs11:token=t;object=key -DCORVANTA_SIGN_CERT=$work/chain.pem|0|are signed with osslsigncode"
  "both kinds of key|-DCORVANTA_SIGN_PKCS12=$work/signer.p12 -DCORVANTA_SIGN_PASSWORD_FILE=$work/password -DCORVANTA_SIGN_PKCS11_MODULE=$work/token.so|1|either CORVANTA_SIGN_PKCS12 or the CORVANTA_SIGN_PKCS11_* settings, not both"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name settings want_exit want_text <<<"$entry"
  rm -rf "$work/build"
  read -r -a options <<<"$settings"
  status=0
  cmake -S "$work/project" -B "$work/build" "${options[@]}" >"$work/out" 2>&1 || status=1
  output=$(tr -s ' \n' ' ' <"$work/out")
  [ "$status" = "$want_exit" ] || fail "$name: configure exit $status, not $want_exit: $output"
  [[ "$output" == *"$want_text"* ]] || fail "$name: the configure did not say [$want_text]: $output"
  if [ "$status" = 0 ] && [ -f "$work/build/signing-settings.cmake" ] &&
    grep -q -F "$(cat "$work/password")" "$work/build/signing-settings.cmake"; then
    fail "$name: the settings file holds the password itself"
  fi
done
# Unsigned is said once, not per file or per target.
rm -rf "$work/build"
cmake -S "$work/project" -B "$work/build" >"$work/out" 2>&1
[ "$(grep -c "built unsigned" "$work/out")" = 1 ] || fail "the unsigned build is not said exactly once"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "signing settings: every case configured or refused as expected"
