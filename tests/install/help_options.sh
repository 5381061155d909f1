# Sourced by the checks of the manual page and the completion.
#
# help_options: reads kova-script --help on standard input and prints each option it names, one a
# line: the words that open an option's line ("  -u, --update-snapshots[=all|missing|none]  ...")
# up to the first word of its text.
help_options() {
    awk '
        /^Options:$/ { inside = 1; next }
        inside && /^$/ { inside = 0 }
        inside && /^  -/ { print_options($0) }
        function print_options(line,    words, count, index_) {
            count = split(line, words, " ")
            for (index_ = 1; index_ <= count; ++index_) {
                word = words[index_]
                if (word ~ /^-/) {
                    sub(/[,\[=].*$/, "", word)
                    print word
                } else if (word !~ /^[A-Z]/) {
                    break
                }
            }
        }'
}
