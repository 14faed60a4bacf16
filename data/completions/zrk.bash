# bash completion for zrk
_zrk() {
  local cur prev words cword
  _init_completion || return
  local commands="add cat compact create extract find help info list mount mv patch patch-list replace rm umount unpack verify"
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
    --key-file)
      _filedir
      return ;;
    -j | --jobs)
      COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur"))
      return ;;
  esac
  local options="--help"
  case $command in
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    list) options+=" --json" ;;
    create) options+=" --force -j --jobs --level -q --quiet" ;;
    add | replace | rm | mv) options+=" -q --quiet" ;;
    compact) options+=" --force -q --quiet" ;;
    patch) options+=" -o --output --key-file --force -q --quiet" ;;
    patch-list) options+=" --key-file" ;;
    extract) options+=" -o --output --flat --png -j --jobs -n --skip-existing -q --quiet" ;;
    unpack) options+=" -o --output -j --jobs -n --skip-existing -q --quiet" ;;
    verify) options+=" -q --quiet" ;;
    mount) options+=" -f --foreground -o --options" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # The first operand of every command but patch-list and umount is a pack.
  if [[ $command == patch-list ]]; then
    _filedir patch2
  elif [[ $command == umount ]]; then
    _filedir -d
  else
    _filedir
  fi
} && complete -F _zrk zrk
