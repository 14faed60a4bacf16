# fish completion for zrk
set -l commands add cat compact create diff extract find help info list mount mv patch patch-list replace rm sync umount unpack verify
complete -c zrk -f -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c zrk -n "not __fish_seen_subcommand_from $commands" -l version -d "Show the version"
complete -c zrk -n "not __fish_seen_subcommand_from $commands" -s q -l quiet -d "No progress or summary"
complete -c zrk -l help -s h -d "Show help"
complete -c zrk -f -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c zrk -n "__fish_seen_subcommand_from list info find verify" -l json -d "Print JSON"
complete -c zrk -n "__fish_seen_subcommand_from create patch" -l force -d "Overwrite the output"
complete -c zrk -n "__fish_seen_subcommand_from compact" -l force -d "Compact a pack with other hard links too"
complete -c zrk -n "__fish_seen_subcommand_from patch patch-list" -l key-file -r -d "Key file"
complete -c zrk -n "__fish_seen_subcommand_from patch extract unpack" -s o -l output -r -d "Output"
complete -c zrk -n "__fish_seen_subcommand_from extract" -l flat -d "No folders"
complete -c zrk -n "__fish_seen_subcommand_from extract" -l png -d "Pictures as PNG"
complete -c zrk -n "__fish_seen_subcommand_from create extract unpack diff sync" -s j -l jobs -x -d "Threads"
complete -c zrk -n "__fish_seen_subcommand_from create" -l level -x -a "(seq 0 12)" -d "Compression level"
complete -c zrk -n "__fish_seen_subcommand_from create extract" -l memory -x -d "Memory the threads may hold"
complete -c zrk -n "__fish_seen_subcommand_from create" -l keep-case -d "Keep the letter case of file names"
complete -c zrk -n "__fish_seen_subcommand_from create" -l strict -d "Stop at the first file that cannot be an entry"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack" -s n -l skip-existing -d "Keep existing files"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack" -l no-clobber -d "Keep existing files"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack" -l overwrite -d "Write over files that differ"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack sync" -s v -l verbose -d "Name what was not done"
complete -c zrk -n "__fish_seen_subcommand_from extract find" -l case-sensitive -d "Patterns match letter case exactly"
complete -c zrk -n "__fish_seen_subcommand_from add sync" -l keep-case -d "Keep names' letter case"
complete -c zrk -n "__fish_seen_subcommand_from add replace create patch extract unpack verify rm mv compact diff sync" -s q -l quiet -d "No progress or summary"
complete -c zrk -n "__fish_seen_subcommand_from mount" -s f -l foreground -d "Stay in the foreground"
complete -c zrk -n "__fish_seen_subcommand_from mount" -s o -l options -x -a "ro cache= scratch= keep-hidden" -d "Mount options"
# The folder of mount is a folder; umount offers the folders that zrk mounts now.
complete -c zrk -n "__fish_seen_subcommand_from mount; and test (count (__zrk_operands)) -eq 2" -f -a "(__fish_complete_directories)"
complete -c zrk -n "__fish_seen_subcommand_from umount" -f -a "(awk '\$3 == \"fuse.zrk\" { gsub(/\\\\040/, \" \", \$2); print \$2 }' /proc/self/mounts 2>/dev/null)"
complete -c zrk -n "__fish_seen_subcommand_from patch" -l changed -r -d "Older pack: entries added or changed since"
complete -c zrk -n "__fish_seen_subcommand_from diff" -l stat -d "Sizes and a summary"
complete -c zrk -n "__fish_seen_subcommand_from diff" -l json -d "Print JSON"
complete -c zrk -n "__fish_seen_subcommand_from diff" -s p -l patch -d "Changed lines of text entries"
complete -c zrk -n "__fish_seen_subcommand_from diff sync" -l exclude -x -d "Leave out what a pattern, name or folder picks"
complete -c zrk -n "__fish_seen_subcommand_from list" -s l -l long -d "Sizes, packed sizes and ratios"
complete -c zrk -n "__fish_seen_subcommand_from list info diff" -s h -l human-readable -d "Sizes as 1.2K, 3.4M"
complete -c zrk -n "__fish_seen_subcommand_from sync" -l add -d "Add new files"
complete -c zrk -n "__fish_seen_subcommand_from sync" -l delete -d "Remove entries without a file"
complete -c zrk -n "__fish_seen_subcommand_from sync rm add create" -s n -l dry-run -d "Print, change nothing"
complete -c zrk -n "__fish_seen_subcommand_from unpack" -l dry-run -d "Print, write nothing"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack create" -l exclude -x -d "Leave out what a pattern, name or folder picks"
complete -c zrk -n "__fish_seen_subcommand_from rm" -s r -s R -l recursive -d "Remove every entry below a folder"

# The words typed after zrk that are neither options nor their values: the command, then its
# operands.
function __zrk_operands
    set -l words (commandline -opc)
    set -e words[1]
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
            continue
        end
        switch $word
            case -o --output -j --jobs --level --key-file --memory --changed --exclude
                set skip 1
            case '-*'
            case '*'
                echo $word
        end
    end
end

# Whether the word being typed is an entry name: any operand after the pack of extract, rm and
# patch, the one entry of cat, the first name of replace and mv.
function __zrk_wants_entry
    set -l words (__zrk_operands)
    test (count $words) -ge 2; or return 1
    switch $words[1]
        case extract rm patch
            return 0
        case cat replace mv
            test (count $words) -eq 2
        case '*'
            return 1
    end
end

# Entry paths of the pack that begin with what is typed; a folder ends in "/".
function __zrk_entry_paths
    set -l words (__zrk_operands)
    set -l zrk (commandline -opc)[1]
    set -l pack (string replace -r '^~/' "$HOME/" -- $words[2])
    $zrk __complete $pack (commandline -ct) 2>/dev/null
end
complete -c zrk -f -n __zrk_wants_entry -a "(__zrk_entry_paths)"
