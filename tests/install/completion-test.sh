#!/usr/bin/env bash
# The bash and zsh completions of corvanta offer what the command takes: its commands, each
# command's options exactly as its --help lists them, audio drivers the command accepts, the
# ports `corvanta ports` prints, the catalogue's instrument names, and files of the kind asked
# for. Each case is run in both shells, as a user's Tab would run it.
#   completion-test.sh <corvanta> <bash completion file> <zsh completion folder> <source dir>
set -euo pipefail

# Absolute, since the shells complete in a folder of their own.
corvanta=$(realpath "$1")
bash_completion=$(realpath "$2")
zsh_folder=$(realpath "$3")
source=$(realpath "$4")

source "$source/tests/install/setup.sh"

# What a shell offers for a command line (the last word is the one completed), one a line,
# sorted. The command runs in $work/files, so that files are offered from there.
offers() {
  local shell=$1 line=$2
  if [ "$shell" = bash ]; then
    (cd "$work/files" && bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      read -ra COMP_WORDS <<<"$2"
      [[ $2 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$2
      COMP_POINT=${#COMP_LINE}
      _corvanta
      printf "%s\n" "${COMPREPLY[@]}"' completion "$bash_completion" "$line")
  else
    (cd "$work/files" && timeout 30 zsh -f "$source/tests/install/zsh-complete.zsh" "$zsh_folder" "$line")
  fi | sed '/^$/d' | sort -u
}

# The option names at the start of each option line of a help text (`  -q, --quiet  ...`,
# `  --wav FILE  ...`, `  -q,--quiet ...`), one a line, sorted.
help_options() {
  sed -n 's/^ \{1,\}\(-[^ ,]*\(, \{0,1\}-[^ ,]*\)*\).*/\1/p' | tr ',' '\n' |
    sed 's/^ *//; s/[ =\[].*//' | grep -E '^--?[A-Za-z]' | sort -u
}

# The commands listed under "Commands:" (or "Subcommands:") of the command's --help.
help_commands() {
  sed -n '/^\(Sub\)\{0,1\}[Cc]ommands:/,/^$/p' | sed -n 's/^ \{1,\}\([a-z][a-z-]*\).*/\1/p' | sort -u
}

mkdir -p "$work/files/folder" "$work/stub"
touch "$work/files/tune.wav" "$work/files/song.txt" "$work/files/font.sf2" "$work/files/tune.mid"
# A command that prints ports as `corvanta ports` does, names with spaces too.
cat >"$work/stub/corvanta" <<'STUB'
#!/bin/sh
[ "$1" = ports ] && printf 'jack  system:midi_playback_1\nalsa  Midi Through:Midi Through Port-0 14:0\n'
exit 0
STUB
chmod +x "$work/stub/corvanta"

commands=$("$corvanta" --help | help_commands)
# The command names the drivers it takes when it refuses one that is none.
"$corvanta" play -q --audio-driver no-such-driver --midi "$work/out.mid" R:0.01 >/dev/null \
  2>"$work/refusal" && fail "corvanta takes --audio-driver no-such-driver"
grep -q 'there are ' "$work/refusal" ||
  fail "the refusal of an unknown driver names none the command takes: $(cat "$work/refusal")"
[ -n "$commands" ] || fail "no commands found in corvanta --help"

for shell in bash zsh; do
  # The commands: those of --help, and `help`, which shows a command's help.
  got=$(offers $shell "$corvanta " | grep -vx help || true)
  [ "$got" = "$commands" ] || fail "$shell: commands offered: $(echo $got); --help lists: $(echo $commands)"
  "$corvanta" help play >/dev/null || fail "corvanta help play does not work, yet $shell offers help"

  for option in $(offers $shell "$corvanta -"); do
    "$corvanta" "$option" >/dev/null || fail "$shell offers $option, which corvanta refuses"
  done

  for command in $commands; do
    wanted=$("$corvanta" "$command" --help | help_options | grep -vxE -- '-h|--help' || true)
    got=$(offers $shell "$corvanta $command -")
    grep -qx -- --help <<<"$got" || fail "$shell: corvanta $command: --help is not offered"
    got=$(grep -vxE -- '-h|--help' <<<"$got" || true)
    [ "$got" = "$wanted" ] || fail "$shell: corvanta $command: options offered: $(echo $got); its --help lists: $(echo $wanted)"
  done

  # The drivers: exactly those the command names when it refuses one that is none, and each
  # of them taken.
  drivers=$(offers $shell "$corvanta play --audio-driver ")
  wanted=$(sed -n 's/.*there are \(.*\)$/\1/p' "$work/refusal" | tr ',' '\n' | sed 's/^ *//' | sort)
  [ "$drivers" = "$wanted" ] || fail "$shell: drivers offered: $(echo $drivers); the command takes: $(echo $wanted)"
  for driver in $drivers; do
    "$corvanta" play -q --audio-driver "$driver" --midi "$work/out.mid" R:0.01 >/dev/null 2>"$work/err" ||
      fail "$shell: driver $driver is offered but refused: $(cat "$work/err")"
  done

  got=$(offers $shell "$work/stub/corvanta play --port ")
  wanted=$(printf '%s\n' "Midi Through:Midi Through Port-0 14:0" system:midi_playback_1 | sort)
  [ "$got" = "$wanted" ] || fail "$shell: ports offered: [$got], corvanta ports printed: [$wanted]"

  got=$(offers $shell "$corvanta play --instrument Vio")
  wanted=$("$corvanta" instruments | sed 's/^ *[0-9]*  //' | grep '^Vio' | sort)
  [ "$got" = "$wanted" ] || fail "$shell: instruments offered for Vio: [$got], the catalogue has: [$wanted]"

  # Files: the kind asked for, and folders to go on in; never a file of another kind.
  while IFS='|' read -r line present absent; do
    got=$(offers $shell "$corvanta $line")
    for name in $present; do
      grep -qx -- "$name/\{0,1\}" <<<"$got" || fail "$shell: '$line' does not offer $name (offers: $(echo $got))"
    done
    for name in $absent; do
      ! grep -qx -- "$name" <<<"$got" || fail "$shell: '$line' offers $name"
    done
  done <<'CASES'
play --wav |tune.wav folder|song.txt font.sf2
play --midi |tune.mid folder|tune.wav song.txt
run --soundfont |font.sf2 folder|tune.wav song.txt
run |song.txt tune.wav folder|
run song.txt --wav |tune.wav|song.txt
CASES
done

[ $status -ne 0 ] || echo "bash and zsh: commands, options of $(echo $commands), drivers, ports, instruments and files as the command takes them"
exit $status
