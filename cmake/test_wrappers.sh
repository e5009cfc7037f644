#!/bin/sh
# Starts a test program inside its wrappers (an X server, the tests' session bus):
#   test_wrappers.sh wrapper... program [arguments]
# Listing the program's tests (--gtest_list_tests, which the build does) needs neither, and
# starting them for it costs only time and their start-up lines: the program then runs alone.
listing=
for arg do
  if [ "$arg" = --gtest_list_tests ]; then listing=yes; fi
done
if [ -z "$listing" ]; then exec "$@"; fi
# The program is the argument just before the listing flag.
program=
while [ $# -gt 0 ]; do
  if [ "$1" = --gtest_list_tests ]; then exec "$program" "$@"; fi
  program=$1
  shift
done
