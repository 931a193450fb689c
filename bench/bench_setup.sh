# SPDX-License-Identifier: Apache-2.0
# What the benchmark scripts share, sourced from the top of the tree: the packages they need
# beside the project's own, and quiet builds of the presets they time.
source scripts/packages.sh

# bench_install PACKAGE...: installs the project's packages and these when missing.
bench_install() {
  QUORVANE_PACKAGES+=("$@")
  quorvane_install_packages
}

# bench_build PRESET [TARGET]: configures and builds PRESET (only TARGET when given).
bench_build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" ${2:+--target "$2"} >/dev/null
}
