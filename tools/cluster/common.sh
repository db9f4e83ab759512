# Shared by the cluster scripts: option parsing helpers and the program to run.
# Sourced, not run.

die() {
  echo "$(basename "$0"): $*" >&2
  exit 2
}

# The words of a command line, quoted for a shell on another machine or in a job script.
quoted() {
  local out="" word
  for word in "$@"; do out+=" $(printf '%q' "$word")"; done
  printf '%s' "${out# }"
}

# An absolute path for a file or folder that may not exist yet: jobs run elsewhere.
absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}
