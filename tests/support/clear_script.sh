# How a clear script (assets/stages/<stage>.input) is started, for the
# shell scripts; tests/support/clear_script.h is the same for the tests.
# The normal series starts from the title's "continue" with the save holding
# the stage before, the extra series from the start-up argument.
#   . tests/support/clear_script.sh
#   clear_script NAME                    sets clear_input, clear_frames (its
#                                        "# frames N"), clear_save (the index
#                                        the save holds; "" in the extra
#                                        series) and clear_args (the runner's
#                                        --input and --arg)
#   clear_script_run_folder BUILD DIR    DIR/data: BUILD's data linked but the
#                                        save and the best times, and the
#                                        script's save
#   clear_script_save DIR                the script's save into DIR/data

clear_script_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
clear_save=""

clear_script() {
    local name=$1 index extra=""
    case $name in
        stageboss) index=30 ;;
        stageexboss) index=10; extra=1 ;;
        stageex*) index=$((10#${name#stageex} - 1)); extra=1 ;;
        *) index=$((10#${name#stage} - 1)) ;;
    esac
    clear_input="$clear_script_root/assets/stages/$name.input"
    [ -f "$clear_input" ] || { echo "no clear script $clear_input" >&2; return 1; }
    clear_frames=$(sed -n 's/.*# frames \([0-9]*\).*/\1/p' "$clear_input" | head -1)
    clear_args=(--input "$clear_input")
    if [ -n "$extra" ]; then
        clear_save=""
        clear_args+=(--arg "$index")
    else
        # never the boss's 30: its script continues at stage30 and clears that first
        clear_save=$(( index < 29 ? index : 29 ))
    fi
}

clear_script_save() {
    [ -z "$clear_save" ] || printf '%02d \0' "$clear_save" >"$1/data/state0.dat"
}

clear_script_run_folder() {
    local f build
    # absolute, or a relative BUILD would leave links that point nowhere
    build=$(cd "$1" && pwd) || return 1
    mkdir -p "$2/data"
    for f in "$build/data"/*; do
        case $(basename "$f") in state0.dat* | besttimes.dat*) ;; *) ln -s "$f" "$2/data/" ;; esac
    done
    clear_script_save "$2"
}
