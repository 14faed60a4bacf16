# fish completion for zrk
set -l commands add cat compact create extract find help info list mv patch patch-list replace rm unpack verify
complete -c zrk -f -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c zrk -n "not __fish_seen_subcommand_from $commands" -l version -d "Show the version"
complete -c zrk -l help -s h -d "Show help"
complete -c zrk -f -n "__fish_seen_subcommand_from help" -a "$commands"
complete -c zrk -n "__fish_seen_subcommand_from list" -l json -d "Print JSON"
complete -c zrk -n "__fish_seen_subcommand_from create patch" -l force -d "Overwrite the output"
complete -c zrk -n "__fish_seen_subcommand_from patch patch-list" -l key-file -r -d "Key file"
complete -c zrk -n "__fish_seen_subcommand_from patch extract unpack" -s o -l output -r -d "Output"
complete -c zrk -n "__fish_seen_subcommand_from extract" -l flat -d "No folders"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack" -s j -l jobs -x -d "Threads"
complete -c zrk -n "__fish_seen_subcommand_from extract unpack" -s n -l skip-existing -d "Keep existing files"
complete -c zrk -n "__fish_seen_subcommand_from add replace create patch extract unpack verify rm mv compact" -s q -l quiet -d "No progress or summary"
