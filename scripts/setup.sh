# Sourced by the scripts that build: installs what a bare Debian or Ubuntu
# machine lacks, through apt, as root or through sudo.
#
# install_packages PACKAGE...
#   Brings apt's package lists up to date, then installs the packages
#   without their recommended ones, saying in one line what it installs and
#   printing apt's own messages only when it fails. Returns 1 when they
#   cannot be installed here (no apt, or neither root nor sudo), after
#   saying so; the caller then says what to install (install_advice).
#
# install_advice PACKAGE...
#   Prints, indented, the command that installs the packages on a bare
#   Debian or Ubuntu machine as printed: through sudo where there is sudo,
#   else for root to run.

# How a command runs as root here: empty as root, "sudo" where it is
# available, "none" where neither.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    echo ""
  elif command -v sudo >/dev/null 2>&1; then
    echo sudo
  else
    echo none
  fi
}

install_packages() {
  [ "$#" -gt 0 ] || return 0
  root=$(as_root)
  if [ "$root" = none ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "Cannot install $* here: this needs apt-get, run as root or through sudo." >&2
    return 1
  fi
  echo "Installing $* (through apt-get; the package lists are brought up to date first)..." >&2
  apt_log=$(mktemp)
  # shellcheck disable=SC2086
  if $root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$apt_log" 2>&1 &&
    $root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" \
      >>"$apt_log" 2>&1; then
    rm -f "$apt_log"
    return 0
  fi
  cat "$apt_log" >&2
  rm -f "$apt_log"
  echo "apt-get could not install $*." >&2
  return 1
}

install_advice() {
  list="apt-get install -y --no-install-recommends $*"
  case $(as_root) in
    "") echo "  Debian, Ubuntu: apt-get update && $list" ;;
    sudo) echo "  Debian, Ubuntu: sudo apt-get update && sudo $list" ;;
    *) echo "  Debian, Ubuntu, as root (su -, or ask an administrator): apt-get update && $list" ;;
  esac
}

have_command() { command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]; }
have_header() { printf '#include <%s>\n' "$1" | c++ -std=c++20 -E -x c++ - >/dev/null 2>&1; }

# The packages that build the program: a C++20 compiler, CMake, Ninja
# for the presets and Make for a plain "cmake -B build".
build_packages() {
  missing=""
  have_command cmake || missing="$missing cmake"
  have_command ninja || missing="$missing ninja-build"
  have_command make || missing="$missing make"
  have_command c++ || missing="$missing g++"
  # A compiler too old for C++20's <span> counts as none.
  if have_command c++ && ! have_header span; then missing="$missing g++"; fi
  echo "$missing"
}

# The packages the Windows stage (scripts/test-windows) lacks: MinGW-w64,
# Wine, GoogleTest's sources, and Xvfb for the tests in a console window of
# the program's own.
windows_packages() {
  missing=""
  have_command x86_64-w64-mingw32-g++-posix || missing="$missing g++-mingw-w64-x86-64-posix"
  have_command wine || missing="$missing wine wine64"
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
  have_command Xvfb || missing="$missing xvfb"
  echo "$missing"
}

# The packages the DOS stage (scripts/test-dos) lacks: DOSBox, mtools for
# the FAT images of its tests, the 32-bit compiler support and GCC's
# sources, from which the DOS program's C++ runtime is built.
dos_packages() {
  missing=""
  have_command dosbox || missing="$missing dosbox"
  have_command mformat || missing="$missing mtools"
  printf '#include <string>\n' | g++ -m32 -E -x c++ - >/dev/null 2>&1 || missing="$missing g++-multilib"
  [ -f /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz ] || missing="$missing gcc-12-source"
  echo "$missing"
}
