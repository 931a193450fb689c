// SPDX-License-Identifier: Apache-2.0
// The stored signature table: any bytes (with the checksum made right, so that the checks behind
// it are reached) either are refused or give a table that finds what the halving of its entries
// finds, and that is written back and read again as the same table.
#include "engine/keys_snapshot.h"
#include "engine/lookup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  const engine::KeySources sources{platform::FileVersion{1, 2, 3, 4, 5}, std::nullopt};
  std::string stored =
      engine::keysSnapshotWithChecksumMadeRight(std::string(fuzz::asText(data, size)));
  auto loaded = engine::parseKeysSnapshot(stored, sources);
  if (!loaded)
    return 0;
  const engine::SignatureTable& table = loaded->table;
  for (double key : table.keys()) {
    FUZZ_EXPECT(table.contains(key));
    FUZZ_EXPECT(table.contains(key) ==
                engine::findInSortedTable(table.slots(), key, table.signatureCount()));
  }
  for (double key : {0.0, -1.0, 1e300, 0.5})
    FUZZ_EXPECT(table.contains(key) ==
                engine::findInSortedTable(table.slots(), key, table.signatureCount()));
  for (std::uint64_t length : table.lengths())
    FUZZ_EXPECT(table.mayMatchLength(length));
  std::string again = engine::serialiseKeysSnapshot(*loaded, sources);
  FUZZ_EXPECT(again == stored);
  FUZZ_EXPECT(!engine::parseKeysSnapshot(again, engine::KeySources{}));
  return 0;
}
