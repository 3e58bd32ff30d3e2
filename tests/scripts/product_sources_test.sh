#!/usr/bin/env bash
# The code under test keeps the flavour's own flags: a source of the product
# folders (every folder but tests/, bench/, fuzz/ and testing/) is compiled
# only by the targets of the product folders, never into a program of tests/,
# bench/ or fuzz/. The test code's folders build with flags of their own
# (tests/CMakeLists.txt: -O1, line tables only, and in the sanitizer flavour
# no check for stack objects used after their scope nor UBSan's pointer
# checks), which a product source
# compiled there would get instead of the flavour's.
#   product_sources_test.sh COMPILE_COMMANDS SOURCE_ROOT BUILD_ROOT
# COMPILE_COMMANDS is the build's compile_commands.json, which CMake writes
# with one key per line.
set -u
commands="${1:?compile_commands.json}"; src="${2:?source root}"; build="${3:?build root}"
[ -f "$commands" ] || { echo "FAILED: no compile commands at $commands"; exit 1; }

report="$(perl -ne '
  BEGIN { ($src, $build) = splice(@ARGV, 1, 2); $src =~ s{/+$}{}; $build =~ s{/+$}{}; }
  sub unquote { my $s = shift; $s =~ s/\\(["\\])/$1/g; return $s; }
  $dir = unquote($1) if /^\s*"directory"\s*:\s*"(.*)",?\s*$/;
  $file = unquote($1) if /^\s*"file"\s*:\s*"(.*)",?\s*$/;
  $out = unquote($1) if /^\s*"output"\s*:\s*"(.*)",?\s*$/;
  $out = $1 if !defined $out && /^\s*"command"\s*:.*\s-o\s+(\S+)/;
  if (/^\s*\},?\s*$/ && defined $file) {
    $file = "$dir/$file" unless $file =~ m{^/};
    if (index($file, "$build/") != 0 && index($file, "$src/") == 0) {
      my $rel = substr($file, length($src) + 1);
      if ($rel !~ m{^(tests|bench|fuzz|testing)/}) {
        ++$product;
        my $where = index($dir, "$build/") == 0 ? substr($dir, length($build) + 1) : $dir;
        if ($where =~ m{^(tests|bench|fuzz)(/|$)}) {
          my $object = defined $out ? " ($out)" : "";
          print "$rel is compiled in $where$object\n";
        }
      }
    }
    undef $dir; undef $file; undef $out;
  }
  END { print "product sources: ", $product + 0, "\n"; }
' "$commands" "$src" "$build")"

count="$(printf '%s\n' "$report" | sed -n 's/^product sources: //p')"
offences="$(printf '%s\n' "$report" | grep -v '^product sources: ')"
if [ "${count:-0}" -eq 0 ]; then
  echo "FAILED: no product source found in $commands"
  exit 1
fi
if [ -n "$offences" ]; then
  echo "FAILED: product sources compiled by test, benchmark or fuzz targets instead of the product's own:"
  printf '%s\n' "$offences"
  exit 1
fi
echo "ok: $count compilations of product sources, all in product targets"
