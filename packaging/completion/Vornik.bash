# bash completion for Vornik                               -*- shell-script -*-
#
# The options and the attribute letters come from the usage text of the
# Vornik being completed, so that each build offers what it has (the PowerPC
# build has no -P, Z or z). Options stand before the first file; each but -P
# and -h takes the next word as its value.

_comp_cmd_Vornik()
{
    local cur prev words cword
    _init_completion || return

    # The options and the letters that this Vornik's usage text lists.
    local line options=(-h) letters=()
    while IFS= read -r line; do
        line=${line//$'\r'/}
        if [[ $line =~ ^[[:space:]]*(-[[:alpha:]])[[:space:]] ]]; then
            options+=("${BASH_REMATCH[1]}")
        elif [[ $line =~ ^\ {8}([A-Z])\ {3} ]]; then
            letters+=("${BASH_REMATCH[1]}")
        fi
    done < <("${1/#\~/$HOME}" -h 2>/dev/null)

    # Where the word being completed stands: a value, an option or a file.
    local i value_of=""
    for ((i = 1; i < cword; i++)); do
        if [[ $value_of ]]; then
            value_of=""
        elif [[ ${words[i]} != -* ]]; then
            _filedir
            return
        elif [[ ${words[i]} != -[Ph]* ]]; then
            value_of=${words[i]:1:1}
        fi
    done

    case $value_of in
        a)
            # Letters join into one word: offer each letter not yet in it,
            # in either case.
            local letter have=${cur^^}
            COMPREPLY=()
            for letter in "${letters[@]}"; do
                [[ $have == *"$letter"* ]] ||
                    COMPREPLY+=("$cur$letter" "$cur${letter,}")
            done
            compopt -o nospace
            return
            ;;
        ?)  # a code or a date: nothing to offer
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _comp_cmd_Vornik Vornik

# ex: filetype=sh
