#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# or, when not run as root, prints the one apt-get line that would.
#   tools/install-packages.sh [--sanitizer-runtime | --optional] PACKAGE...
# With --sanitizer-runtime it then makes sure the installed clang finds its
# AddressSanitizer runtime, installing the package of clang's own version
# that provides it, and that the installed gcc has its plugin headers (the
# native build's subscript plugin), from the package of gcc's own version.
# With --optional the packages are installed when run as root and otherwise
# left alone without a word (what needs them says so); a failed installation
# is told and the set-up goes on. The installed packages are read from dpkg's status file,
# so no dpkg tool needs to be on PATH.
set -u
status_file=${DPKG_STATUS:-/var/lib/dpkg/status}
sanitizer=0
optional=0
if [[ ${1:-} == --sanitizer-runtime ]]; then sanitizer=1; shift; fi
if [[ ${1:-} == --optional ]]; then optional=1; shift; fi

installed() {
  awk -v RS= -F '\n' -v want="Package: $1" '
    {
      named = 0; ok = 0
      for (i = 1; i <= NF; i++) {
        if ($i == want) named = 1
        if ($i == "Status: install ok installed") ok = 1
      }
      if (named && ok) found = 1
    }
    END { exit !found }' "$status_file" 2>/dev/null
}

install() {
  [[ $# == 0 ]] && return 0
  if [[ $(id -u) == 0 ]]; then
    echo "installing: $*"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
  else
    echo "missing packages; run:"
    echo "  sudo apt-get install -y $*"
    return 1
  fi
}

missing=()
for p in "$@"; do installed "$p" || missing+=("$p"); done
if [[ $optional == 1 ]]; then
  [[ ${#missing[@]} == 0 || $(id -u) != 0 ]] && exit 0
  install "${missing[@]}" || echo "could not install ${missing[*]}; going on without them"
  exit 0
fi
install "${missing[@]}" || exit 1

if [[ $sanitizer == 1 ]] && command -v clang >/dev/null; then
  runtime=$(clang -print-file-name=libclang_rt.asan-x86_64.a)
  if [[ $runtime != /* || ! -e $runtime ]]; then
    # The runtime comes with clang's own version: its own package on newer
    # releases, in the common package on older ones.
    major=$(clang -dumpversion | cut -d. -f1)
    for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
      if apt-cache show "$candidate" >/dev/null 2>&1; then
        install "$candidate" || exit 1
        break
      fi
    done
  fi
fi

if [[ $sanitizer == 1 ]] && command -v gcc >/dev/null; then
  plugin_dir=$(gcc -print-file-name=plugin)
  if [[ ! -e $plugin_dir/include/gcc-plugin.h ]]; then
    major=$(gcc -dumpversion | cut -d. -f1)
    if apt-cache show "gcc-$major-plugin-dev" >/dev/null 2>&1; then
      install "gcc-$major-plugin-dev" || exit 1
    fi
  fi
fi
