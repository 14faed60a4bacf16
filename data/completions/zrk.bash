# bash completion for zrk

# Entry paths of pack $1 that begin with $2, through zrk itself; a folder ends in "/" and
# takes no space after it, so that the next Tab goes into it.
_zrk_entries() {
  local zrk=$1 pack=$2 IFS=$'\n'
  [[ $pack == \~/* ]] && pack=$HOME/${pack#\~/}
  COMPREPLY=($("$zrk" __complete "$pack" "$3" 2>/dev/null))
  compopt -o filenames 2>/dev/null
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then compopt -o nospace 2>/dev/null; fi
}

_zrk() {
  local cur prev words cword
  _init_completion || return
  local commands="add cat compact create diff extract find help info list mount mv patch patch-list replace rm sync umount unpack verify"
  # -q may come before the command: the command is the first word that is not an option.
  local at=1
  while [[ $at -lt $cword && ${words[at]} == -* ]]; do ((at++)); done
  if [[ $cword -eq $at ]]; then
    COMPREPLY=($(compgen -W "$commands -q --quiet --help --version" -- "$cur"))
    return
  fi
  local command=${words[at]}
  case $prev in
    -o | --options)
      if [[ $command == mount ]]; then
        COMPREPLY=($(compgen -W "ro cache=" -- "$cur"))
        return
      fi ;;&
    -o | --output)
      if [[ $command == patch ]]; then _filedir patch2; else _filedir -d; fi
      return ;;
    --key-file | --changed)
      _filedir
      return ;;
    --exclude)
      # A pattern, a name or a folder: nothing to offer that fits every command.
      return ;;
    -j | --jobs)
      COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur"))
      return ;;
  esac
  local options="--help"
  case $command in
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    list) options+=" --json -l --long -h --human-readable" ;;
    info) options+=" --json -h --human-readable" ;;
    find) options+=" --json --case-sensitive" ;;
    create) options+=" --force --keep-case --strict --exclude -n --dry-run -j --jobs --memory --level -q --quiet" ;;
    add) options+=" --keep-case -n --dry-run -q --quiet" ;;
    rm) options+=" -r -R --recursive -n --dry-run -q --quiet" ;;
    replace | mv) options+=" -q --quiet" ;;
    compact) options+=" --force -q --quiet" ;;
    patch) options+=" -o --output --key-file --force --changed -q --quiet" ;;
    diff) options+=" --stat --json -p --patch -h --human-readable --exclude -j --jobs -q --quiet" ;;
    sync) options+=" --add --delete --keep-case --exclude -n --dry-run -j --jobs -v --verbose -q --quiet" ;;
    patch-list) options+=" --key-file" ;;
    extract) options+=" -o --output --flat --png -j --jobs --memory -n --no-clobber --skip-existing --overwrite --case-sensitive --exclude -v --verbose -q --quiet" ;;
    unpack) options+=" -o --output -j --jobs -n --no-clobber --skip-existing --overwrite --exclude --dry-run -v --verbose -q --quiet" ;;
    verify) options+=" --json -q --quiet" ;;
    mount) options+=" -f --foreground -o --options" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The operands typed so far: the words after the command that are neither options nor the
  # values of options.
  local operands=() i
  for ((i = at + 1; i < cword; i++)); do
    case ${words[i]} in
      -o | --output | --key-file | -j | --jobs | --level | --memory | --changed | --exclude) ((i++)) ;;
      -*) ;;
      *) operands+=("${words[i]}") ;;
    esac
  done
  # After the pack come entry names: every operand of extract, rm and patch, the one entry of
  # cat, and the first name of replace and mv.
  if [[ ${#operands[@]} -ge 1 ]]; then
    case $command,${#operands[@]} in
      extract,* | rm,* | patch,* | cat,1 | replace,1 | mv,1)
        _zrk_entries "${words[0]}" "${operands[0]}" "$cur"
        return ;;
      cat,* | mv,* | info,* | list,* | verify,* | compact,* | unpack,*) return ;;
      find,* | add,1) return ;;
      create,1 | mount,1) _filedir -d; return ;;
      mount,*) return ;;
    esac
  fi
  # The first operand of every command but patch-list and umount is a pack.
  if [[ $command == patch-list ]]; then
    _filedir patch2
  elif [[ $command == umount ]]; then
    # The folders that zrk mounts now: the mount table names them by their type.
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$(awk '$3 == "fuse.zrk" { gsub(/\\040/, " ", $2); print $2 }' /proc/self/mounts 2>/dev/null)" -- "$cur"))
  else
    _filedir
  fi
} && complete -F _zrk zrk
