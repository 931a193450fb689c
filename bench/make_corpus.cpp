// SPDX-License-Identifier: Apache-2.0
// Builds benchmark corpus A in a folder:
//   tree/        8,000 program files (.exe .dll .bat .com .ocx) in 37 x 11 nested folders, sizes
//                log-uniform from 256 B to 4 MiB, plus 5 files just over 5 MiB; 40 of the files
//                are planted threats
//   vir.sig      the 40 threats' keys and 100,000 random keys (lengths 100 to 5,000,000), sorted
//   vir-nolen.sig the same keys without their lengths (the size prefilter is then off)
//   hashes.txt   md5sum-style list of the same 100,040 digests, for md5deep -m
//   sigs.hdb     the same signatures as a ClamAV hash database (md5:size:name)
//   threats.txt  the planted threat paths
// Usage: make_corpus DIR [FILES]
#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "platform/registry_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace quorvane;

// Holds one signature in the four forms written out: the numeric key used for sorting, the key
// text for vir.sig, the form without its length for vir-nolen.sig, and the lowercase digest with
// its length for hashes.txt and sigs.hdb.
struct Signature {
  double key;
  std::string keyText, keyNoLength, digest;
  std::uint64_t length;
};

// Writes `size` random bytes in blocks of 65,536 and truncates the last block. For example,
// 100,000 bytes is one full block followed by 34,464 bytes.
void writeRandomFile(const std::string& path, std::uint64_t size, std::mt19937_64& random) {
  std::vector<std::uint64_t> block(8192);
  std::ofstream out(path, std::ios::binary);
  while (size > 0) {
    for (auto& word : block)
      word = random();
    std::uint64_t n = std::min<std::uint64_t>(size, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

// The digest is lowercased before the key text is built, so uppercase and lowercase input give the
// same key.
Signature signatureOf(const std::string& digestUpper, std::uint64_t length) {
  std::string digest;
  for (char c : digestUpper)
    digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string text = engine::fileKeyText(digest, length);
  return {engine::keyTextToNumber(text), text, engine::mapDigestDigits(digest), digest, length};
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_corpus DIR [FILES]\n";
    return 2;
  }
  std::string dir = argv[1];
  // FILES defaults to 8,000; stoi throws if it is not a number.
  int files = argc > 2 ? std::stoi(argv[2]) : 8000;
  // 37 top folders of 11 subfolders each gives 407 folders for the files.
  constexpr int kTop = 37, kSub = 11, kThreats = 40, kOversized = 5, kRandomSignatures = 100000;
  const char* kExtensions[] = {".exe", ".dll", ".bat", ".com", ".ocx"};

  // The fixed seed gives the same corpus for the same FILES.
  std::mt19937_64 random(20261209);
  std::vector<std::string> folders;
  // Results of mkdir are not checked, so a folder that already exists is simply reused.
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/tree").c_str(), 0755);
  for (int t = 0; t < kTop; ++t) {
    std::string top = dir + "/tree/d" + std::to_string(t);
    mkdir(top.c_str(), 0755);
    for (int s = 0; s < kSub; ++s) {
      folders.push_back(top + "/s" + std::to_string(s));
      mkdir(folders.back().c_str(), 0755);
    }
  }

  // Sizes are exp of a uniform value between ln 256 and ln 4,194,304, so each doubling of size is
  // equally likely.
  std::uniform_real_distribution<double> logSize(std::log(256.0), std::log(4194304.0));
  std::vector<std::string> paths;
  std::uint64_t total = 0;
  for (int i = 0; i < files; ++i) {
    // File i goes to folder i mod 407 and takes extension i mod 5.
    std::string path = folders[static_cast<std::size_t>(i) % folders.size()] + "/f" +
                       std::to_string(i) + kExtensions[i % 5];
    auto size = static_cast<std::uint64_t>(std::exp(logSize(random)));
    writeRandomFile(path, size, random);
    paths.push_back(path);
    total += size;
  }
  for (int i = 0; i < kOversized; ++i) {
    // Oversized files go to folders 0, 50, 100, 150 and 200, each 5,242,881 + i bytes, just over 5
    // MiB.
    std::string path = folders[static_cast<std::size_t>(i) * 50] + "/big" + std::to_string(i) + ".exe";
    writeRandomFile(path, 5242880 + 1 + static_cast<std::uint64_t>(i), random);
    total += 5242881 + static_cast<std::uint64_t>(i);
  }

  platform::LinuxFileSystem fs;
  platform::OpenSslCrypto crypto;
  platform::LinuxClock clock;
  platform::LinuxEnvironment environment;
  platform::StderrNotifier notifier;
  platform::LinuxProcesses processes;
  // The in-memory SQLite registry leaves nothing behind after the run.
  platform::SqliteRegistry registry(":memory:");
  platform::fake::FakePower power; // never used: the corpus needs no power action
  platform::fake::FakeHttp http;   // nor the network
  platform::fake::FakeShell shell;
  platform::fake::FakeDrives drives;
  platform::fake::FakeIntegration integration;
  platform::Platform p{registry, fs,    clock, environment, crypto, notifier,
                       processes, power, http,  shell,       drives, integration};

  std::vector<Signature> signatures;
  std::ofstream threatList(dir + "/threats.txt");
  for (int i = 0; i < kThreats; ++i) {
    // Threats are spread evenly across the files. With 8,000 files the step is 200, which picks
    // files 0, 200, … 7,800.
    const std::string& path = paths[static_cast<std::size_t>(i) * (paths.size() / kThreats)];
    struct stat st;
    stat(path.c_str(), &st);
    signatures.push_back(signatureOf(engine::getFileMD5HashCode(p, path, 1 << 20),
                                     static_cast<std::uint64_t>(st.st_size)));
    threatList << path << '\n';
  }
  // The random keys get lengths from 100 to 5,000,000 inclusive and uppercase digits, which
  // signatureOf lowercases.
  std::uniform_int_distribution<std::uint64_t> length(100, 5000000);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < kRandomSignatures; ++i) {
    std::string digest(32, '0');
    for (char& c : digest)
      c = kHex[random() % 16];
    signatures.push_back(signatureOf(digest, length(random)));
  }
  // All four files are written in this one order, sorted by numeric key, so line n is the same
  // signature in each.
  std::sort(signatures.begin(), signatures.end(),
            [](const Signature& a, const Signature& b) { return a.key < b.key; });
  std::ofstream virSig(dir + "/vir.sig", std::ios::binary), noLength(dir + "/vir-nolen.sig", std::ios::binary),
      hashes(dir + "/hashes.txt"), hdb(dir + "/sigs.hdb");
  int n = 0;
  for (const Signature& s : signatures) {
    virSig << s.keyText << "\r\n";
    noLength << s.keyNoLength << "\r\n";
    hashes << s.digest << "  sig" << n << "\n";
    // The counter n gives each signature a matching name: sigN in hashes.txt and Quorvane.SigN in
    // sigs.hdb.
    hdb << s.digest << ":" << s.length << ":Quorvane.Sig" << n++ << "\n";
  }
  // MB here means millions of bytes.
  std::cout << "corpus A in " << dir << ": " << files + kOversized << " files, " << total / 1000000
            << " MB, " << signatures.size() << " signatures\n";
  return 0;
}
