#!/usr/bin/env bash
# Stages `cmake --install` of a build and checks the installed file list: the programs, the
# manuals, the completions, the licence and the README, and with the viewer its desktop files
# and icons.
# Usage: install_check.sh BUILD_DIR WITH_VIEWER(0|1) WORK_DIR
set -euo pipefail
build=$1 viewer=$2 work=$3
rm -rf "$work"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/stage" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/got"
{
  echo /usr/bin/zrk
  echo /usr/share/bash-completion/completions/zrk
  echo /usr/share/doc/zrk/README.md.gz
  echo /usr/share/doc/zrk/changelog.gz
  echo /usr/share/doc/zrk/copyright
  echo /usr/share/fish/vendor_completions.d/zrk.fish
  echo /usr/share/man/man1/zrk.1.gz
  if [ "$viewer" = 1 ]; then
    echo /usr/bin/zrkview
    echo /usr/share/applications/zrkview.desktop
    echo /usr/share/icons/hicolor/256x256/apps/zrkview.png
    echo /usr/share/icons/hicolor/scalable/apps/zrkview.svg
    echo /usr/share/man/man1/zrkview.1.gz
    echo /usr/share/metainfo/io.github.zrk.zrkview.metainfo.xml
    echo /usr/share/mime/packages/zrk-mime.xml
  fi
} | sort >"$work/want"
if ! diff -u "$work/want" "$work/got"; then
  echo "the installed files differ from the expected list (- expected, + installed)" >&2
  exit 1
fi
"$work/stage/usr/bin/zrk" --version | grep -qx "zrk [0-9.]*"
# The README is the project's: its title first, its sections after it.
readme=$(zcat "$work/stage/usr/share/doc/zrk/README.md.gz")
[[ $readme == "# zrk"* ]] && grep -q "^## " <<<"$readme"
if [ "$viewer" = 1 ]; then
  # Help and version need no display, and without a locale they are English.
  (unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    export LANG=C LC_ALL= LANGUAGE= XDG_CONFIG_HOME=$work/config
    "$work/stage/usr/bin/zrkview" --version | grep -qx "zrkview [0-9.]*"
    "$work/stage/usr/bin/zrkview" --help | grep -q "^Usage: ")
  grep -qx "Icon=zrkview" "$work/stage/usr/share/applications/zrkview.desktop"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$work/stage/usr/share/metainfo/io.github.zrk.zrkview.metainfo.xml"
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/stage/usr/share/applications/zrkview.desktop"
  fi
fi

# Every long option that a command's help lists is offered by both completions and named in
# zrk(1), so that an option added to the program is not left out of them. bash-completion's
# helpers stand in as plain functions where the package is not installed.
zrk=$work/stage/usr/bin/zrk
bash_offers() {
  bash -c '
    if [ -f /usr/share/bash-completion/bash_completion ]; then
      . /usr/share/bash-completion/bash_completion
    else
      _init_completion() {
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]}
      }
      _filedir() { :; }
    fi
    . "$1"
    read -ra COMP_WORDS <<<"$2"
    COMP_WORDS+=("$3") COMP_CWORD=${#COMP_WORDS[@]} COMP_LINE="$2 $3"
    COMP_CWORD=$((COMP_CWORD - 1)) COMP_POINT=${#COMP_LINE}
    _zrk zrk "$3" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$work/stage/usr/share/bash-completion/completions/zrk" "$1" "$2"
}
manual=$(zcat "$work/stage/usr/share/man/man1/zrk.1.gz" | sed 's/\\-/-/g')
commands=$("$zrk" help | awk '/^Subcommands:/ { on = 1; next } on && NF { print $1 } !NF { on = 0 }')
[ -n "$commands" ]
missing=0
for command in $commands; do
  # -q before the command must not hide it from the completion.
  if ! bash_offers "zrk -q" "${command:0:3}" | grep -x -- "$command" >/dev/null; then
    echo "bash completion: 'zrk -q ${command:0:3}' does not offer $command" >&2
    missing=1
  fi
  for option in $("$zrk" help "$command" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = --help ] && continue
    if ! bash_offers "zrk $command" -- | grep -x -- "$option" >/dev/null; then
      echo "bash completion: zrk $command does not offer $option" >&2
      missing=1
    fi
    if ! grep -q -- "$option" <<<"$manual"; then
      echo "zrk(1) does not name $option of zrk $command" >&2
      missing=1
    fi
    if command -v fish >/dev/null &&
      ! fish -c "source $work/stage/usr/share/fish/vendor_completions.d/zrk.fish
                 complete -C 'zrk $command --'" | cut -f1 | grep -x -- "$option" >/dev/null; then
      echo "fish completion: zrk $command does not offer $option" >&2
      missing=1
    fi
  done
done

# Entry names complete after a pack, in the path form, a folder at a time (the installed zrk
# is the one the completions call).
mkdir -p "$work/names/data/ui"
echo a >"$work/names/data/a.ini"
echo b >"$work/names/data/ui/b.png"
"$zrk" create -q "$work/names.zrk" "$work/names"
export PATH=$work/stage/usr/bin:$PATH
for line in "cat $work/names.zrk|data/|data/a.ini data/ui/" "extract -o x $work/names.zrk a.ini|d|data/" \
  "rm $work/names.zrk data/a.ini|data/ui/|data/ui/b.png" "mv $work/names.zrk data/a.ini|d|"; do
  IFS='|' read -r words typed want <<<"$line"
  got=$(bash_offers "zrk $words" "$typed" | sort | xargs)
  if [ "$got" != "$want" ]; then
    echo "bash completion: 'zrk $words $typed' offers '$got', not '$want'" >&2
    missing=1
  fi
  # Where nothing is offered, fish offers files instead.
  if command -v fish >/dev/null && [ -n "$want" ]; then
    got=$(fish -c "source $work/stage/usr/share/fish/vendor_completions.d/zrk.fish
                   complete -C 'zrk $words $typed'" | cut -f1 | sort | xargs)
    if [ "$got" != "$want" ]; then
      echo "fish completion: 'zrk $words $typed' offers '$got', not '$want'" >&2
      missing=1
    fi
  fi
done
[ "$missing" = 0 ]
echo "install ok: $(wc -l <"$work/got") files"
