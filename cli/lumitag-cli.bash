# bash completion for lumitag-cli

_lumitag_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="list show set rename trace undo import shift date-from-name"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | show | set | rename | trace | undo | import | shift | date-from-name)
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
        --description | --comment | --artist | --date | --pattern | --start | --by | --camera)
            return
            ;;
        --language)
            COMPREPLY=($(compgen -W "en fr" -- "$cur"))
            return
            ;;
        --zone)
            COMPREPLY=($(compgen -W "+00:00 +01:00 +02:00 -05:00" -- "$cur"))
            return
            ;;
    esac

    local options
    case $command in
        list) options="--recursive --tsv --json" ;;
        show) options="--tsv --json" ;;
        set) options="--description --comment --artist --date --zone --file-date" ;;
        rename) options="--pattern --recursive --start --fold-accents --keep-accents
                         --underscores --keep-spaces --language --apply --tsv --json" ;;
        trace) options="" ;;
        undo) options="--apply --list --tsv --json" ;;
        import) options="--apply" ;;
        shift) options="--by --camera --zone --apply --tsv --json" ;;
        date-from-name) options="--force --apply --tsv --json" ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi

    case $command in
        list | rename) _filedir -d ;;
        show | set | trace) _filedir '@(jpg|jpeg)' ;;
        import) _filedir '@(tsv|csv|txt)' ;;
        shift | date-from-name) _filedir '@(jpg|jpeg)' ;;
    esac
} &&
    complete -F _lumitag_cli lumitag-cli
