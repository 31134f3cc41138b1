#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Static analysis of the project's own code, all expected to find nothing:
# the layout of .clang-format and gofmt's, an SPDX line atop every source
# file, shellcheck over every shell script, and clang-tidy (checks in
# .clang-tidy) and cppcheck. The analysis reads the compilation database of
# the clang build, build-clang/ (scripts/lib/clang_build.sh), and configures
# that tree only when it has none yet, never building it; the layout and the
# scripts take seconds and need no configuration. Each part writes to its own
# folder of build-static/. A check over no files at all fails: the list that
# feeds it is broken. The layout's checks are also shown failing on small
# seeded copies of the tree (a misformatted source or header, a wrong
# licence, no files to check), each saying why. Safe to run twice.
#   scripts/check-static.sh [layout|shell|analysis|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/phase.sh
what=$(phase_of "${1:-all}" layout shell analysis all)

. scripts/lib/clang_build.sh
build=$clang_build
. scripts/lib/jobs.sh
jobs=$(power_jobs)
# Apart for each part, so that parts run side by side do not share a file.
out=$PWD/build-static/$what
# The project's own sources; folders that do not exist yet are skipped.
folders=(power platform sdk sim tests tools bench)
source_folders() {
  local folder
  for folder in "${folders[@]}"; do
    [[ ! -d $folder ]] || echo "$folder"
  done
}
mapfile -t existing < <(source_folders)

say() { echo "check-static: $*"; }

# gofmt comes with the Go of the device build's group.
groups=(host)
[[ $what == shell || $what == analysis ]] || groups+=(device)
scripts/setup.sh "${groups[@]}"
mkdir -p "$out"

# The files of the tree here as git knows them, committed or not, bar the ignored.
list_tree_files() {
  git ls-files --cached --others --exclude-standard >"$out/tree-files" ||
    { say "error: git lists the scripts and Go files to check; this is not a git checkout"; exit 1; }
}
list_tree_files
tree_files() {
  local file
  while IFS= read -r file; do
    [[ ! -f $file ]] || echo "$file"
  done <"$out/tree-files"
}

# Layout as .clang-format has it, headers included. sim/kernel is kernel code,
# laid out as the kernel's own.
layout() {
  local sources=()
  mapfile -t sources < <(source_folders)
  mapfile -t sources < <(find "${sources[@]}" -path sim/kernel -prune -o -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print | sort)
  say "clang-format over ${#sources[@]} sources and headers"
  : >"$out/unformatted"
  if [[ ${#sources[@]} -eq 0 ]]; then
    echo "error: clang-format: no sources or headers to check" >"$out/unformatted"
  else
    clang-format --dry-run "${sources[@]}" 2>&1 | grep -E ': (warning|error): ' | cut -d: -f1 | sort -u >"$out/unformatted" || true
  fi
  unformatted=$(wc -l <"$out/unformatted")
  if [[ $unformatted -gt 0 ]]; then
    sed 's/$/: not as clang-format lays it out (clang-format -i)/' "$out/unformatted"
  fi
  say "clang-format: $unformatted files to format"

  local go_files=() status=0
  mapfile -t go_files < <(tree_files | grep '\.go$')
  say "gofmt over ${#go_files[@]} Go files"
  : >"$out/gofmt-unformatted"
  # With no file gofmt would read its standard input, and pass.
  if [[ ${#go_files[@]} -eq 0 ]]; then
    echo "error: gofmt: no Go files to check" >"$out/gofmt-unformatted"
  else
    gofmt -l "${go_files[@]}" >"$out/gofmt-unformatted" 2>"$out/gofmt.err" || status=$?
  fi
  if [[ $status -ne 0 ]]; then
    cat "$out/gofmt.err"
    echo "error: gofmt could not read every Go file" >>"$out/gofmt-unformatted"
  fi
  go_unformatted=$(wc -l <"$out/gofmt-unformatted")
  if [[ $go_unformatted -gt 0 ]]; then
    sed 's/^[^:]*$/&: not as gofmt lays it out (gofmt -w)/' "$out/gofmt-unformatted"
  fi
  say "gofmt: $go_unformatted files to format"

  # Every source file names its license at its top (under a #! line): the
  # kernel module's GPL-2.0, everything else's Apache-2.0, both for what the
  # kernel module includes of ours (README).
  say "an SPDX line atop every source file"
  local file license wanted kernel_includes licensed=0
  : >"$out/unlicensed"
  # The headers of ours that the kernel module includes are under both.
  kernel_includes=" $(sed -n 's|^#include "\([^"/]*\)".*|sim/\1|p' sim/kernel/*.c | tr '\n' ' ') "
  while IFS= read -r file; do
    licensed=$((licensed + 1))
    license=$(head -2 "$file" | sed -n 's/.*SPDX-License-Identifier: \([^*]*[^* ]\).*/\1/p')
    if [[ -z $license ]]; then
      echo "$file: no SPDX-License-Identifier line at its top" >>"$out/unlicensed"
    elif [[ $file == sim/kernel/* ]]; then
      [[ $license == GPL-2.0-only ]] || echo "$file: kernel code is GPL-2.0-only, not $license" >>"$out/unlicensed"
    else
      wanted=Apache-2.0
      [[ $kernel_includes != *" $file "* ]] || wanted="Apache-2.0 OR GPL-2.0-only"
      [[ $license == "$wanted" ]] || echo "$file: the license is $wanted, not $license" >>"$out/unlicensed"
    fi
  done < <(tree_files | grep -E '\.(c|cpp|h|go|sh|cmake|mk|bp|map|rc)$|(^|/)(CMakeLists\.txt|Kbuild|Makefile)$|^\.ci/run$')
  [[ $licensed -gt 0 ]] || echo "error: SPDX: no source files to check" >>"$out/unlicensed"
  unlicensed=$(wc -l <"$out/unlicensed")
  cat "$out/unlicensed"
  say "SPDX: $unlicensed of $licensed files without their license"
  unformatted=$((unformatted + go_unformatted + unlicensed))
}

# Every shell script: those named .sh, and the others by their #! line.
shell_scripts() {
  local file line
  tree_files | while IFS= read -r file; do
    line=
    IFS= read -r line <"$file" || true
    if [[ $file == *.sh || $line =~ ^'#!'.*[/\ ](ba|da)?sh(\ |$) ]]; then
      echo "$file"
    fi
  done
}

shell() {
  local scripts=() status=0
  mapfile -t scripts < <(shell_scripts)
  say "shellcheck over ${#scripts[@]} shell scripts"
  : >"$out/shellcheck.findings"
  if [[ ${#scripts[@]} -eq 0 ]]; then
    echo "error: shellcheck: no shell scripts to check" >"$out/shellcheck.findings"
  else
    shellcheck -f gcc "${scripts[@]}" >"$out/shellcheck.findings" 2>"$out/shellcheck.err" || status=$?
  fi
  # 1 is findings; anything more, scripts it could not check.
  if [[ $status -gt 1 ]]; then
    cat "$out/shellcheck.err"
    echo "error: shellcheck could not check every script" >>"$out/shellcheck.findings"
  fi
  shell_findings=$(wc -l <"$out/shellcheck.findings")
  if [[ $shell_findings -gt 0 ]]; then
    cat "$out/shellcheck.findings"
  fi
  say "shellcheck: $shell_findings findings"
}

# The files a seeded copy of the tree is made of: one of each kind the
# layout checks, the kernel's own among them, and a header of ours that the
# kernel includes.
seeded_tree=(.clang-format power/init.cpp sim/device_table.h scripts/device-build/initrc.go sim/kernel/powersim.c)

# Each layout check must notice what it is there for: on a copy of a few
# files with one fault seeded, the layout must fail, saying why; on the copy
# as it is, it must pass. Sets seeded_misses.
layout_self_tests() {
  local seeded=$out/seeded case file edit expected copy log status
  say "seeded copies: each must fail the layout, and say why"
  seeded_misses=0
  while IFS='|' read -r case file edit expected <&3; do
    copy=$seeded/$case
    log=$copy.log
    rm -rf "$copy" "$copy.out"
    mkdir -p "$copy" "$copy.out"
    for file_of_tree in "${seeded_tree[@]}"; do
      mkdir -p "$copy/$(dirname "$file_of_tree")"
      cp "$file_of_tree" "$copy/$file_of_tree"
    done
    git -C "$copy" init -q
    case $edit in
      '') ;;
      # file: the files to remove, parted by blanks.
      rm) (cd "$copy" && IFS=' ' read -ra gone <<<"$file" && rm -- "${gone[@]}") ;;
      # git lists none of the copy's files.
      ignore-all) echo '*' >"$copy/$file" ;;
      *) sed -i -e "$edit" "$copy/$file" ;;
    esac
    # Not inside an || list: there the copy's commands would run without set -e.
    set +e
    (
      set -e
      cd "$copy"
      out=$copy.out list_tree_files
      out=$copy.out layout
      [[ $unformatted -eq 0 ]]
    ) >"$log" 2>&1
    status=$?
    set -e
    if [[ -z $expected ]]; then
      [[ $status -eq 0 ]] || { say "FAILED: the copy without a seeded fault fails the layout (see $log)"; seeded_misses=$((seeded_misses + 1)); }
    elif [[ $status -eq 0 ]]; then
      say "FAILED: the layout missed $case (see $log)"
      seeded_misses=$((seeded_misses + 1))
    elif ! grep -qF -- "$expected" "$log"; then
      say "FAILED: $case failed the layout, but without saying \"$expected\" (see $log)"
      seeded_misses=$((seeded_misses + 1))
    fi
  done 3<<'CASES'
unseeded|||
misformatted|power/init.cpp|2i int  misformatted  =  1;|power/init.cpp: not as clang-format lays it out
wrong-licence|sim/kernel/powersim.c|s/GPL-2.0-only/GPL-2.0-or-later/|sim/kernel/powersim.c: kernel code is GPL-2.0-only, not GPL-2.0-or-later
misformatted-header|sim/device_table.h|2i int  misformatted  =  1;|sim/device_table.h: not as clang-format lays it out
dual-licence-outside-the-kernel-includes|power/init.cpp|s/Apache-2.0/Apache-2.0 OR GPL-2.0-only/|power/init.cpp: the license is Apache-2.0, not Apache-2.0 OR GPL-2.0-only
no-go-files|scripts/device-build/initrc.go|rm|error: gofmt: no Go files to check
no-sources|power/init.cpp sim/device_table.h|rm|error: clang-format: no sources or headers to check
no-files-git-lists|.gitignore|ignore-all|error: SPDX: no source files to check
CASES
  say "seeded copies: $seeded_misses missed"
}

if [[ $what == layout ]]; then
  layout
  [[ $unformatted -eq 0 ]] || { say "FAILED: $unformatted files to format or without their license"; exit 1; }
  layout_self_tests
  [[ $seeded_misses -eq 0 ]] || { say "FAILED: $seeded_misses seeded copies"; exit 1; }
  exit 0
fi
if [[ $what == shell ]]; then
  shell
  [[ $shell_findings -eq 0 ]] || { say "FAILED: $shell_findings shellcheck findings"; exit 1; }
  exit 0
fi

[[ -f $build/compile_commands.json ]] || say "configure $build (clang), for its compilation database"
configure_clang_build_once

# Sources of the project that this configuration compiles, and the others
# (built by scripts of their own), which get the project's usual flags.
# sim/kernel is kernel code: only the kernel's own build (scripts/test-kernel.sh)
# has the headers and configuration to compile it, and applies its warnings.
find "${existing[@]}" -path sim/kernel -prune -o -type f \( -name '*.c' -o -name '*.cpp' \) -print |
  sort >"$out/sources"
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  sed "s|^$PWD/||" | sort -u >"$out/compiled"
comm -12 "$out/sources" "$out/compiled" >"$out/files"
comm -23 "$out/sources" "$out/compiled" >"$out/other-files"
other_flags=(-std=c++20 -I. -Isdk/include)
other_c_flags=(-std=gnu17 -I. -Isdk/include)
files=$(wc -l <"$out/sources")
if [[ -s $out/other-files ]]; then
  say "not in $build, analysed with ${other_flags[*]} (C: ${other_c_flags[*]}):"
  sed 's/^/  /' "$out/other-files"
fi

# clang-tidy ignores a configuration it cannot read and runs its defaults.
if clang-tidy --dump-config power/init.cpp -- 2>&1 >/dev/null | grep -i 'error'; then
  say "error: .clang-tidy does not parse"
  exit 1
fi

say "clang-tidy over $files files"
# Headers of the project are checked where they are included
# (HeaderFilterRegex); each finding counts once. One file a process: a
# process's start is small beside a file's analysis (2 to 6 s), and batches
# of files left jobs idle at the end while others ran a long batch.
{
  xargs -a "$out/files" -P "$jobs" -n 1 clang-tidy -p "$build" --quiet || true
  if [[ -s $out/other-files ]]; then
    grep '\.cpp$' "$out/other-files" | xargs -r -P "$jobs" -I{} clang-tidy --quiet {} -- "${other_flags[@]}" || true
    grep '\.c$' "$out/other-files" | xargs -r -P "$jobs" -I{} clang-tidy --quiet {} -- "${other_c_flags[@]}" || true
  fi
} >"$out/clang-tidy.log" 2>"$out/clang-tidy.err"
grep -E ': (warning|error): .* \[[^]]+\]$' "$out/clang-tidy.log" | sed "s|^$PWD/||" | sort -u >"$out/clang-tidy.findings" || true
if grep -E '^Error while processing' "$out/clang-tidy.err"; then
  echo "error: clang-tidy could not process a file" >>"$out/clang-tidy.findings"
fi
tidy_findings=$(wc -l <"$out/clang-tidy.findings")
if [[ $tidy_findings -gt 0 ]]; then
  cat "$out/clang-tidy.findings"
fi
say "clang-tidy: $tidy_findings findings"

# cppcheck sees only what the compiler predefines for this machine.
machine_defines=()
for macro in __x86_64__ __aarch64__ __arm__ __linux__ __unix__; do
  if clang -dM -E -x c /dev/null | grep -q "#define $macro "; then
    machine_defines+=("-D$macro")
  fi
done
# The compilation database holds exactly the files above.
say "cppcheck over the same files"
cppcheck --project="$build/compile_commands.json" \
  --enable=warning,style,performance,portability --inline-suppr --std=c++20 \
  --library=googletest --library=posix "${machine_defines[@]}" -j "$jobs" --quiet \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' 2>"$out/cppcheck.log" || true
if [[ -s $out/other-files ]]; then
  cppcheck --file-list="$out/other-files" -I. -Isdk/include \
    --enable=warning,style,performance,portability --inline-suppr --std=c++20 \
    --library=googletest --library=posix "${machine_defines[@]}" -j "$jobs" --quiet \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' 2>>"$out/cppcheck.log" || true
fi
sed "s|^$PWD/||" "$out/cppcheck.log" | grep -E '^[^ ].*: [a-z]+: .* \[[A-Za-z0-9_]+\]$' | sort -u >"$out/cppcheck.findings" || true
cppcheck_findings=$(wc -l <"$out/cppcheck.findings")
if [[ $cppcheck_findings -gt 0 ]]; then
  cat "$out/cppcheck.findings"
fi
say "cppcheck: $cppcheck_findings findings"

unformatted=0 shell_findings=0
if [[ $what == all ]]; then
  layout
  shell
fi

if [[ $tidy_findings -ne 0 || $cppcheck_findings -ne 0 || $shell_findings -ne 0 || $unformatted -ne 0 ]]; then
  say "FAILED: $tidy_findings clang-tidy, $cppcheck_findings cppcheck and $shell_findings shellcheck findings," \
    "$unformatted files to format"
  exit 1
fi
say "no findings in $files files"
