#!/usr/bin/env bash
# Makes sure the build and test tools are present. Installs what is missing
# through apt-get when run as root; otherwise says exactly what to install.
# Sourced by the other scripts. Profiles: (none) the build; tests; fuzz; package
# (the Debian package); windows (the cross build and Wine); benchmarks (the
# numpy yardstick).

# talvern_optional COMMAND PACKAGE NOTE: a tool that some tests need, added to
# the caller's `missing` when it can be installed, else NOTE on standard error.
talvern_optional() {
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    missing+=("$2")
  else
    echo "$3" >&2
  fi
}

talvern_missing_packages() {
  local missing=()
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v make >/dev/null 2>&1 || missing+=(make)
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  # Boost.Math (headers only) for the distributions of the diagnostics tools,
  # native and cross builds alike.
  [ -f /usr/include/boost/math/distributions/students_t.hpp ] || missing+=(libboost-dev)
  # nlohmann/json (headers only) for the tools' JSON files, native and cross builds alike.
  [ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
  case "${1:-}" in
    tests)
      [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
      # gfortran is only the reference of the comparison tests, Chromium
      # renders the pictures for the browser checks and GNU parallel runs the
      # batch example of the user's guide: each asked for when it can be
      # installed, else its tests are skipped.
      talvern_optional gfortran gfortran "gfortran not found: the comparisons with Fortran editing will be skipped"
      command -v python3 >/dev/null 2>&1 || missing+=(python3)
      talvern_optional chromium chromium "chromium not found: the browser checks of the pictures will be skipped"
      talvern_optional parallel parallel "GNU parallel not found: the batch example of the user's guide will be skipped"
      # Slurm and munge run the guide's job array on a one-node cluster that
      # the cluster test starts and stops (their daemons are in /usr/sbin).
      { [ -x /usr/sbin/slurmctld ] && [ -x /usr/sbin/slurmd ] && command -v sbatch >/dev/null 2>&1; } ||
        talvern_optional slurmctld slurm-wlm "Slurm not found (Debian package slurm-wlm): the cluster test will be skipped"
      [ -x /usr/sbin/munged ] ||
        talvern_optional munged munge "munge not found (Debian package munge): the cluster test will be skipped"
      # scripts/format.sh checks the sources against .clang-format.
      talvern_optional clang-format clang-format "clang-format not found: the style check of the sources will be skipped"
      # The summary page is read by an HTML5 parser.
      [ -d /usr/lib/python3/dist-packages/html5lib ] || missing+=(python3-html5lib)
      ;;
    fuzz)
      command -v clang++ >/dev/null 2>&1 || missing+=(clang)
      # libFuzzer's runtime, in the package of the compiler's version.
      local runtime
      runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
      if [ ! -f "$runtime" ]; then
        local major
        major=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)
        # Without clang yet: the version that Debian's clang package brings.
        [ -n "$major" ] || major=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n1)
        missing+=("libclang-rt-${major:-14}-dev")
      fi
      ;;
    benchmarks)
      # numpy and OpenBLAS for the yardstick beside the correlated cases.
      /usr/bin/python3 -c "import numpy" >/dev/null 2>&1 || missing+=(python3-numpy)
      compgen -G "/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas*.so*" >/dev/null || missing+=(libopenblas0-pthread)
      ;;
    package)
      command -v dh >/dev/null 2>&1 || missing+=(debhelper)
      command -v dpkg-buildpackage >/dev/null 2>&1 || missing+=(dpkg-dev)
      ;;
    windows)
      command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
      [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
      # The manual pages of the Windows folder, as text and HTML.
      command -v mandoc >/dev/null 2>&1 || missing+=(mandoc)
      [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
      command -v python3 >/dev/null 2>&1 || missing+=(python3)
      ;;
  esac
  echo "${missing[@]}"
}

# One or more profiles; everything missing is installed at once.
talvern_ensure_packages() {
  local missing="" profile
  for profile in "${@:-}"; do missing+=" $(talvern_missing_packages "$profile")"; done
  missing=$(echo $missing | tr ' ' '\n' | sort -u | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    # The package lists are fetched once for a run of the scripts.
    if [ -z "${TALVERN_APT_UPDATED:-}" ]; then
      apt-get update -q >/dev/null
      export TALVERN_APT_UPDATED=1
    fi
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing >/dev/null
  else
    echo "Missing packages: $missing" >&2
    echo "Install them with:  sudo apt-get install $missing" >&2
    exit 1
  fi
}
