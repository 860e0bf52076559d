# apt.sh: installing Debian packages, sourced by deps.sh and the demo.
#   apt_needed 'PACKAGE|CHECK'...
#       prints each package that is not installed, or whose check (a shell command) fails
#   apt_install WHY PACKAGE...
#       installs the packages as root (directly, or through sudo), saying WHY; where it cannot
#       (no apt-get, not root and no sudo), says exactly which packages are missing and returns 1.
#       APT_INSTALL_OPTS adds options to apt-get install (deps.sh: --reinstall).
# Another program may hold the package manager's lock (an unattended upgrade, another
# installation): both apt-get calls wait for it, up to QUELLAN_APT_WAIT seconds (default 900),
# instead of failing at once.
#   have_any, have_file, have_glob, have_font   checks of what a package brings

apt_needed() {
  local line pkg check seen=" "
  for line in "$@"; do
    pkg=${line%%|*}
    check=${line#*|}
    case "$seen" in *" $pkg "*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
       ! eval "$check"; then
      seen="$seen$pkg "
      echo "$pkg"
    fi
  done
}

# apt_retry CMD...: runs CMD, again every 5 s while it fails on a held lock, until the deadline.
apt_wait() {  # the lock's wait in seconds: QUELLAN_APT_WAIT when it is a number, else 900
  case "${QUELLAN_APT_WAIT:-}" in ''|*[!0-9]*) echo 900 ;; *) echo "$QUELLAN_APT_WAIT" ;; esac
}

apt_retry() {
  local wait start log status
  wait=$(apt_wait)
  start=$(date +%s)
  log=$(mktemp)
  while :; do
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ]; then rm -f "$log"; return 0; fi
    if ! grep -q -i 'could not get lock\|unable to acquire the dpkg frontend lock\|is another process using it' "$log"; then
      rm -f "$log"
      return "$status"
    fi
    if [ $(($(date +%s) - start)) -ge "$wait" ]; then
      echo "the package manager's lock was still held after ${wait} s" >&2
      rm -f "$log"
      return "$status"
    fi
    echo "waiting for the package manager's lock (held by another program)" >&2
    sleep 5
  done
}

apt_install() {
  local why=$1 sudo=
  shift
  [ $# -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "$why needs the Debian packages $*: install them with your package manager" >&2
    return 1
  fi
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=sudo
    elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
      sudo=sudo   # sudo asks for the password on the terminal
    else
      echo "$why needs the Debian packages $*: run as root: apt-get install $*" >&2
      return 1
    fi
  fi
  local wait
  wait=$(apt_wait)
  echo "installing for $why: $*"
  apt_retry $sudo apt-get -o DPkg::Lock::Timeout="$wait" update -q || return 1
  apt_retry $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="$wait" install -y -q ${APT_INSTALL_OPTS:-} "$@"
}

# What a package brings, checked rather than assumed (a package may be installed without
# what it recommends, or a file of it removed).
# Octave's text renderer falls back to FreeSans when fontconfig offers it no font.
have_font() {
  [ -f /usr/share/fonts/opentype/freefont/FreeSans.otf ] && return 0
  command -v fc-list >/dev/null 2>&1 && [ -n "$(fc-list 'FreeSans' file 2>/dev/null)" ]
}
have_file() { [ -e "$1" ]; }
have_glob() { compgen -G "$1" >/dev/null; }
have_any() {  # have_any PROGRAM...: one of them is on PATH or an absolute path that runs
  local p
  for p in "$@"; do
    if [ "${p#/}" != "$p" ]; then [ -x "$p" ] && return 0; else command -v "$p" >/dev/null 2>&1 && return 0; fi
  done
  return 1
}

