# bash completion for corvanta: its commands, each command's options, the audio drivers, the
# MIDI ports of `corvanta ports`, instrument names, and files where a file is asked for.
# Installed as share/bash-completion/completions/corvanta; tests/install/completion-test.sh
# checks it against every command's --help.

_corvanta() {
    local cur prev words cword
    _init_completion || return

    local commands="instruments note play run ports help"
    local output_options="--wav --midi --soundfont --gain --sample-rate --port --audio-driver
        -q --quiet -v --verbose"
    local drivers="alsa jack oss pulseaudio"

    # The command is the first word after corvanta that is no option.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    case $prev in
        --wav)
            _filedir wav
            return
            ;;
        --midi)
            _filedir '@(mid|midi)'
            return
            ;;
        --soundfont)
            _filedir '@(sf2|sf3)'
            return
            ;;
        --audio-driver)
            COMPREPLY=($(compgen -W "$drivers" -- "$cur"))
            return
            ;;
        --port | --instrument)
            # `corvanta ports` prints the system and `corvanta instruments` the number (after
            # spaces), then two spaces and the name to give.
            local IFS=$'\n' names listing=ports
            [[ $prev == --instrument ]] && listing=instruments
            names=$("${words[0]}" "$listing" 2>/dev/null | sed -e 's/^ *[^ ]*  //')
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --gain | --sample-rate | --channel | --pan | --volume)
            return
            ;;
    esac

    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--help -h --version" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            fi
            ;;
        help)
            COMPREPLY=($(compgen -W "instruments note play run ports" -- "$cur"))
            ;;
        play)
            COMPREPLY=($(compgen -W "--help -h --instrument --channel --pan --volume
                $output_options" -- "$cur"))
            ;;
        run)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--help -h --keep-going $output_options" -- "$cur"))
            else
                _filedir
            fi
            ;;
        instruments | note | ports)
            COMPREPLY=($(compgen -W "--help -h" -- "$cur"))
            ;;
    esac
} &&
    complete -F _corvanta corvanta
