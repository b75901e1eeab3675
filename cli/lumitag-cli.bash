# bash completion for lumitag-cli

_lumitag_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="list show set rename trace undo import"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | show | set | rename | trace | undo | import)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    case $prev in
        --description | --comment | --artist | --date | --pattern | --start)
            return
            ;;
        --language)
            COMPREPLY=($(compgen -W "en fr" -- "$cur"))
            return
            ;;
    esac

    local options
    case $command in
        list) options="--recursive --tsv --json" ;;
        show) options="--tsv --json" ;;
        set) options="--description --comment --artist --date --file-date" ;;
        rename) options="--pattern --recursive --start --fold-accents --keep-accents
                         --underscores --keep-spaces --language --apply --tsv --json" ;;
        trace) options="" ;;
        undo) options="--apply --list --tsv --json" ;;
        import) options="--apply" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi

    case $command in
        list | rename) _filedir -d ;;
        show | set | trace) _filedir '@(jpg|jpeg)' ;;
        import) _filedir '@(tsv|csv|txt)' ;;
    esac
} &&
    complete -F _lumitag_cli lumitag-cli
