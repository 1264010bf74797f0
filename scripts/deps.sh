#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql odbc-mariadb
  postgresql mariadb-server mariadb-client
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  locales libpg-query-dev libncurses-dev tmux sqlite3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing packages and not root; run: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Locales the settings tests run under.
if command -v locale >/dev/null && [ "$(id -u)" -eq 0 ]; then
  need=0
  for loc in de_DE.UTF-8 ja_JP.UTF-8 en_US.UTF-8; do
    locale -a 2>/dev/null | grep -qi "^${loc%%.*}\.utf-\?8$" || need=1
  done
  if [ "$need" -eq 1 ]; then
    for loc in "de_DE.UTF-8 UTF-8" "ja_JP.UTF-8 UTF-8" "en_US.UTF-8 UTF-8"; do
      grep -q "^$loc" /etc/locale.gen 2>/dev/null || echo "$loc" >>/etc/locale.gen
    done
    locale-gen >/dev/null
  fi
fi
