#!/usr/bin/env bash
# The manual page, kelpa-timer(1), made from the program's own --help and --version.
# Usage: manual_page.sh <program> <out .1.gz>
set -euo pipefail
program=$1
out=$2
help=$("$program" --help)
version=$("$program" --version)
{
  printf '.TH KELPA-TIMER 1 "" "%s" "User Commands"\n' "$version"
  printf '.SH NAME\nkelpa-timer \\- your Kelpa timer in the system tray\n.SH SYNOPSIS\n'
  sed -n 's/^\(Usage:\)\{0,1\} *\(kelpa-timer .*\)$/\2/p' <<<"$help" |
    sed 's/-/\\-/g; s/^/.B /; a .br'
  printf '.SH DESCRIPTION\n'
  # The paragraph between the usage lines and the options.
  awk 'NR > 1 && /^$/ { part++; next } part == 1' <<<"$help" | sed 's/-/\\-/g'
  printf '.SH OPTIONS\n'
  # "  --name VALUE  text" starts an option; deeper-indented lines continue its text.
  awk '/^$/ { part++; next } part >= 2' <<<"$help" |
    sed -E 's/-/\\-/g; s/^  (\\-\\-[^ ]+( [A-Z]+)?) +(.*)$/.TP\n.B \1\n\3/; s/^ +//'
  printf '.SH FILES\n'
  printf '.TP\n.I ~/.local/share/kelpa\\-timer\nA per\\-user install: its versions and the link current.\n'
  printf '.TP\n.I ~/.local/share/work.kelpa.timer\nThe settings and the web data.\n'
} | gzip -9n >"$out"
