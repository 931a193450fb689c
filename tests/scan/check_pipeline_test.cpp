// SPDX-License-Identifier: Apache-2.0
// Checking files in order while reading them on several threads.
#include "scan/check_pipeline.h"

#include "app/text.h"
#include "engine/filekey.h"
#include "file_checker_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAreArray;

// Keeps the paths given to checking() and the full paths of detected rows, in the order the
// checker reports them.
class Recorder final : public scan::ScanObserver {
public:
  std::vector<std::string> checked, found;
  void checking(const std::string& path, long long) override { checked.push_back(path); }
  void detected(const threats::ThreatRow& row, const std::string&) override {
    found.push_back(row.fullPath);
  }
};

/// 200 files of many sizes, every 7th listed as a threat.
class PipelineTest : public testing::FileCheckerTest {
protected:
  engine::RunControl control;
  Recorder recorder;
  std::vector<std::string> paths, threats;

  // File i holds i * 37 % 5000 copies of one letter. For example, i = 2 gives 74 bytes of 'c', and
  // i = 0 gives an empty file. Files 0, 7, ..., 196 get keys, which makes 29 threats.
  void SetUp() override {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    EXPECT_FALSE(fake.files.createDirectory("/d"));
    std::string virSig;
    for (int i = 0; i < 200; ++i) {
      std::string path = "/d/f" + std::to_string(i) + ".exe";
      std::string content(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
      fake.files.put(path, content);
      paths.push_back(path);
      if (i % 7 == 0) {
        threats.push_back(path);
        // Each key combines the file's digest with its length, so the table can filter by length.
        virSig += engine::fileKeyText(engine::getFileMD5HashCode(p, path), content.size()) + "\r\n";
      }
    }
    fake.files.put("/app/vir.sig", virSig);
    // The table is loaded only after vir.sig is complete. The checker looks up against
    // signatures.current().
    signatures.loadSignatureTable();
    checker.observer = &recorder;
  }
};

TEST_F(PipelineTest, RecordsInSubmitOrderWhateverTheThreads) {
  for (unsigned workers : {1u, 2u, 4u}) {
    // The recorder, the results and the counter are reset, so each worker count is judged on its
    // own run.
    recorder = Recorder{};
    results.clear();
    state.filesScanned = 0;
    {
      // The inner scope destroys the pipeline before the checks, after finish() has waited for
      // every file.
      CheckPipeline pipeline(checker, control, workers, 8);
      for (const std::string& path : paths)
        pipeline.submit(path);
      pipeline.finish();
    }
    // checking() comes in submit order whichever worker read the file first.
    EXPECT_THAT(recorder.checked, ElementsAreArray(paths)) << workers;
    EXPECT_THAT(recorder.found, ElementsAreArray(threats)) << workers;
    EXPECT_EQ(state.filesScanned, 200);
    EXPECT_EQ(results.rows.size(), threats.size());
  }
}

TEST_F(PipelineTest, OnlyFilesOfListedLengthsAreRead) {
  CheckPipeline pipeline(checker, control, 2);
  // As a walk lists them: their heads read, and none an archive's.
  for (const std::string& path : paths)
    pipeline.submit(path, ListedFile{fake.files.content(path).size(),
                                     fake.files.status(path)->identity(), false});
  pipeline.finish();
  auto table = signatures.current();
  for (const std::string& path : paths) {
    // A file is read exactly when the table may hold its length. Lengths with no key are never
    // opened.
    bool listedLength = table->mayMatchLength(fake.files.content(path).size());
    EXPECT_EQ(fake.files.reads[path] > 0, listedLength) << path;
  }
  EXPECT_EQ(recorder.found.size(), threats.size());
}

TEST_F(PipelineTest, WithoutLengthsEveryFileIsReadAndTheSameAreFound) {
  // The same keys written without their lengths: the filter is off, the detections stay.
  std::string virSig;
  for (const std::string& path : threats)
    virSig += engine::mapDigestDigits(engine::getFileMD5HashCode(p, path)) + "\r\n";
  fake.files.put("/app/vir.sig", virSig);
  signatures.loadSignatureTable();
  ASSERT_FALSE(signatures.current()->filtersLengths());
  // The read counts are cleared, so only this run's reads are counted.
  fake.files.reads.clear();
  {
    // finish() is not called: destroying the pipeline alone must drain it before the checks below.
    CheckPipeline pipeline(checker, control, 2);
    for (const std::string& path : paths)
      pipeline.submit(path);
  }
  for (const std::string& path : paths)
    EXPECT_GT(fake.files.reads[path], 0) << path;
  EXPECT_THAT(recorder.found, ElementsAreArray(threats));
}

TEST_F(PipelineTest, CancelRecordsNothingMore) {
  // Cancels the shared control on the third checking() call.
  struct CancelAt final : scan::ScanObserver {
    engine::RunControl* control;
    int seen = 0;
    void checking(const std::string&, long long) override {
      if (++seen == 3)
        control->cancel();
    }
  } cancelling;
  cancelling.control = &control;
  checker.observer = &cancelling;
  CheckPipeline pipeline(checker, control, 2, 4);
  for (const std::string& path : paths)
    pipeline.submit(path);
  pipeline.finish();
  // Files read ahead by the workers when the cancel comes are not recorded, so the count stays at
  // the three already reported.
  EXPECT_EQ(state.filesScanned, 3);
}

TEST_F(PipelineTest, PauseHoldsTheReadingOfAFile) {
  // A file of three pieces: paused after the first, the digest is still that of the whole file.
  std::string content(3 * CheckPipeline::kPieceSize, 'z');
  fake.files.put("/d/big.exe", content);
  // The reference digest is computed apart from the pipeline's piece-by-piece read.
  std::string expected = engine::getFileMD5HashCode(p, "/d/big.exe", 1 << 20);
  fake.files.put("/app/vir.sig", engine::fileKeyText(expected, content.size()) + "\r\n");
  signatures.loadSignatureTable();

  // prepare() starts paused and is held until the resumer thread resumes after 30 ms.
  control.pause();
  std::thread resumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    control.resume();
  });
  PreparedFile prepared = checker.prepare("/d/big.exe", &control, CheckPipeline::kPieceSize);
  resumer.join();
  EXPECT_TRUE(prepared.verdict.lookedUp);
  // The verdict's digest is in lower case, so the reference is lowered before comparing.
  EXPECT_EQ(prepared.verdict.digest, app::toLower(expected));

  // With the control cancelled, prepare() gives a verdict that was never looked up.
  control.cancel();
  EXPECT_FALSE(checker.prepare("/d/big.exe", &control, CheckPipeline::kPieceSize).verdict.lookedUp);
}

} // namespace
} // namespace quorvane::scan
