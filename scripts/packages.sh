# Sourced by the scripts: installs the Debian packages they need, or says how.

# require_packages PACKAGE...: as root, installs the missing ones with apt-get,
# whose output goes to build/apt.log and is shown only when it fails;
# otherwise prints the line that installs them and stops.
require_packages() {
  missing=""
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing="$missing $package"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
  echo "Installing:$missing"
  mkdir -p build
  apt_log=build/apt.log
  # shellcheck disable=SC2086 # one argument per package
  if ! { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; } \
    >"$apt_log" 2>&1 </dev/null; then
    cat "$apt_log" >&2
    echo "Installing the packages failed; the log above is in $apt_log" >&2
    exit 1
  fi
}
