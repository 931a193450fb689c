#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails, naming each file, where a source file, script or build file below ROOT does not name the
# project's licence in its first three lines ("SPDX-License-Identifier: Apache-2.0"). The test
# fixtures of tests/support/layers and the fuzz seeds are data, and are left out.
#   scripts/check_licence_headers.sh ROOT
root=${1:?usage: check_licence_headers.sh ROOT}
missing=$(find "$root" \( -path "$root/build" -o -path "$root/.git" -o -path "$root/tests/support/layers" \
                         -o -path "$root/tests/fuzz/corpus" \) -prune -o -type f \
                \( -name '*.cpp' -o -name '*.h' -o -name '*.rc' -o -name '*.sh' -o -name '*.py' \
                   -o -name '*.cmake' -o -name '*.nsi' -o -name CMakeLists.txt \) -print |
  while IFS= read -r file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$file"
  done)
[ -z "$missing" ] && exit 0
echo "$missing" | sed 's/$/: names no licence (SPDX-License-Identifier: Apache-2.0)/' >&2
exit 1
