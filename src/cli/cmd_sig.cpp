// SPDX-License-Identifier: Apache-2.0
// `quorvane sig add|import|build|verify|keygen|sign`: signature files for whoever publishes them, and
// the publisher's signing of what a mirror offers.
#include "cli/context.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/content_check.h"
#include "engine/datafiles.h"
#include "engine/filekey.h"
#include "engine/hash_lists.h"
#include "engine/sigtools.h"
#include "platform/signing.h"
#include "update/signed_files.h"

#include <iostream>

namespace quorvane::cli {
namespace {

/// The key texts of a list text; bad lines are reported on standard error with their number.
std::vector<std::string> keyTextsOf(std::string_view text, const std::string& source, bool& bad,
                                    bool forRewrite = false) {
  // Each problem is reported as source:line, and bad is only ever set, never cleared. One flag
  // shared across several calls therefore stays true if any call found a problem.
  engine::SignatureListKeys list = engine::keyTextsOfList(text, forRewrite);
  for (const engine::SignatureProblem& problem : list.problems)
    std::cerr << "quorvane: " << printable(source) << ":" << problem.line << ": "
              << problem.message << '\n';
  bad = bad || !list.problems.empty();
  return std::move(list.keys);
}

} // namespace

void addSigCommand(CLI::App& app, Context& context, int& status) {
  auto* sig = app.add_subcommand("sig", "Build, extend and check signature files (vir.sig)");
  // Exactly one of the sig subcommands must be given.
  sig->require_subcommand(1);

  auto files = std::make_shared<std::vector<std::string>>();
  auto* add = sig->add_subcommand(
      "add", "Add the keys of files to the application's own list (user.sig), which every scan "
             "reads with vir.sig and no update replaces");
  add->add_option("FILE", *files, "Files to list as threats")->required();
  add->callback([&context, &status, files] {
    platform::Platform& p = context.platform();
    std::string userSig = platform::joinPath(context.appFolder(), app::kUserSigFile);
    bool bad = false;
    std::vector<std::string> keys;
    // Read, add and write back as one cycle: keys added by another run at once are kept.
    platform::DataFilesLock lock(p.files, context.appFolder());
    // If readFile yields nothing, the key list starts empty and user.sig is written from the given
    // files alone.
    if (auto text = p.files.readFile(userSig))
      keys = keyTextsOf(*text, userSig, bad, true);
    // A file that cannot be fingerprinted sets the error status, but the other files' keys are
    // still added and written.
    for (const std::string& given : *files) {
      if (auto file = fingerprintNamedFile(p, given))
        keys.push_back(engine::fileKeyText(file->digest, file->size));
      else
        status = kExitError;
    }
    // Problem lines in the existing user.sig stop the write, even if every given file was
    // fingerprinted.
    if (bad) {
      // Rewriting would drop the lines that are not keys: leave the file for a person to mend.
      std::cerr << "quorvane: " << printable(userSig) << " left unchanged\n";
      status = kExitError;
      return;
    }
    if (auto error = p.files.writeFile(userSig, engine::buildSignatureText(keys))) {
      std::cerr << "quorvane: cannot write " << printable(userSig) << ": " << error.message()
                << '\n';
      status = kExitError;
    }
  });

  auto lists = std::make_shared<std::vector<std::string>>();
  auto* import = sig->add_subcommand(
      "import", "Merge hash lists with names (digest:size:name lines, as .hdb and .hsb files hold "
                "them) into the application's own lists, which every scan reads and no update "
                "replaces");
  import->add_option("FILE", *lists, "Hash lists: MD5 (32 digits) or SHA-256 (64 digits) lines")
      ->required();
  import->callback([&context, &status, lists] {
    // A list that cannot be read is reported and skipped, and the readable ones are still
    // imported.
    platform::Platform& p = context.platform();
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string& given : *lists) {
      auto text = p.files.readFile(app::absolutePath(given, p.environment.currentDirectory()));
      if (!text) {
        std::cerr << "quorvane: " << printable(given) << ": " << text.message() << '\n';
        status = kExitError;
        continue;
      }
      texts.emplace_back(given, std::move(*text));
    }
    std::uint64_t limit = engine::contentSizeLimit(p); // no limit lets a larger file match
    auto imported = engine::importHashLists(p.files, context.appFolder(), texts, limit);
    // Only a failure of the import as a whole aborts. Per-line problems are reported with their
    // source, set the error status, and the counts are still printed.
    if (!imported)
      throw CommandError{printable(imported.message())};
    for (const auto& [source, problem] : imported->problems)
      std::cerr << "quorvane: " << printable(source) << ":" << problem.line << ": "
                << problem.message << '\n';
    if (!imported->problems.empty())
      status = kExitError;
    std::cout << "imported " << imported->md5Added << " MD5 and " << imported->sha256Added
              << " SHA-256 entries, " << imported->alreadyListed << " already listed\n";
    // Entries at or above the content size limit are counted apart, since a scan with that limit
    // can never match them.
    if (imported->beyondSizeLimit > 0)
      std::cout << imported->beyondSizeLimit << " entries name files of " << limit
                << " bytes or more, which no size limit lets match\n";
  });

  auto list = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto* build = sig->add_subcommand(
      "build", "Make a sorted vir.sig from a list of key texts or md5:size[:name] lines");
  build->add_option("LIST", *list,
                    "The list (one key text or md5:size[:name] per line, as .hdb files hold them)")
      ->required();
  build->add_option("-o,--output", *output, "Write here (default: standard output)");
  build->callback([&context, &status, list, output] {
    platform::Platform& p = context.detachedPlatform();
    std::string text = readNamedFile(p, *list);
    bool bad = false;
    // Bad lines are reported but skipped. The built text is still written, and the error status is
    // set only after the output.
    std::string built = engine::buildSignatureText(keyTextsOf(text, *list, bad));
    if (output->empty()) {
      std::cout << built;
    } else if (auto error = p.files.writeFile(
                   app::absolutePath(*output, p.environment.currentDirectory()), built)) {
      throw CommandError{*output + ": " + error.message()};
    }
    if (bad)
      status = kExitError;
  });

  auto file = std::make_shared<std::string>();
  auto* verify = sig->add_subcommand(
      "verify", "Check a signature file: keys, order, count; with --pub, check the publisher's "
                "signature of any file (FILE.sig) instead");
  verify->add_option("FILE", *file, "The signature file (or any signed file, with --pub)")
      ->required();
  auto publicKey = std::make_shared<std::string>();
  auto verifyNumber = std::make_shared<std::optional<int>>();
  verify->add_option("--pub", *publicKey, "The publisher's public key (NAME.pub)");
  verify->add_option("--number", *verifyNumber,
                     "The update number the file was signed for (a database an update list names)");
  verify->callback([&context, &status, file, publicKey, verifyNumber] {
    platform::Platform& p = context.detachedPlatform();
    std::string text = readNamedFile(p, *file);
    // With --pub the command checks the publisher's signature instead of the key list. It reads
    // FILE plus the signature suffix and passes the optional --number along to checkSignature.
    if (!publicKey->empty()) {
      std::string key = readNamedFile(p, *publicKey);
      std::string signature = readNamedFile(p, *file + update::kSignatureSuffix);
      if (platform::Outcome good = update::checkSignature({key}, text, *verifyNumber, signature);
          !good) {
        std::cout << printable(*file) << ": signature not good: " << good.message() << '\n';
        status = kExitError;
      } else {
        std::cout << printable(*file) << ": signature good\n";
      }
      return;
    }
    // Without --pub the file is checked as a signature list. Problems go to standard output
    // followed by a count line, and any problem sets the error status.
    engine::SignatureReport report = engine::verifySignatureText(text);
    for (const engine::SignatureProblem& problem : report.problems)
      std::cout << printable(*file) << ":" << problem.line << ": " << problem.message << '\n';
    std::cout << report.keys << " keys, " << report.problems.size() << " problems\n";
    if (!report.problems.empty())
      status = kExitError;
  });

  auto* keygen = sig->add_subcommand(
      "keygen", "Make a publisher's key pair: NAME.key (private, this user only) and NAME.pub");
  auto name = std::make_shared<std::string>();
  keygen->add_option("-o,--output", *name, "NAME of the two files")->required();
  // The private key is created with mode 0600 and the public key with 0644. Both use
  // createNewFile, so an existing NAME.key stops the command before anything is written.
  keygen->callback([&context, name] {
    platform::Platform& p = context.detachedPlatform();
    auto pair = platform::generateSigningKeyPair();
    if (!pair)
      throw CommandError{"no key pair could be made: " + pair.error().message()};
    std::string base = app::absolutePath(*name, p.environment.currentDirectory());
    // Neither file is ever replaced: a lost private key cannot be made again.
    if (std::error_code error = p.files.createNewFile(base + ".key", pair->privateKey, 0600))
      throw CommandError{*name + ".key: " + error.message()};
    // If NAME.pub cannot be made, the new NAME.key is removed so a retry with the same name is not
    // blocked. If that removal fails too, the message says NAME.key is still there.
    if (std::error_code error = p.files.createNewFile(base + ".pub", pair->publicKey, 0644)) {
      if (std::error_code kept = p.files.removeFile(base + ".key"))
        throw CommandError{*name + ".pub: " + error.message() + " (" + *name +
                           ".key stays: " + kept.message() + ")"};
      throw CommandError{*name + ".pub: " + error.message()};
    }
    std::cout << "wrote " << printable(*name) << ".key (keep it secret) and " << printable(*name)
              << ".pub (copy it into the keys folder of every application folder that trusts "
                 "it)\n";
  });

  auto* sign = sig->add_subcommand("sign", "Sign a file a mirror offers: writes FILE.sig beside it");
  auto signFile = std::make_shared<std::string>();
  auto privateKey = std::make_shared<std::string>();
  auto signNumber = std::make_shared<std::optional<int>>();
  sign->add_option("FILE", *signFile, "updates.txt, vir.zip or a database")->required();
  sign->add_option("--key", *privateKey, "The private key (NAME.key)")->required();
  sign->add_option("--number", *signNumber,
                   "For a database an update list names: the number of that list's line");
  // The signature covers update::signedMessage of the file's bytes and the --number value. Verify
  // passes its own --number to checkSignature together with the text.
  sign->callback([&context, signFile, privateKey, signNumber] {
    platform::Platform& p = context.detachedPlatform();
    std::string key = readNamedFile(p, *privateKey);
    std::string bytes = readNamedFile(p, *signFile);
    auto signature = platform::signMessage(key, update::signedMessage(bytes, *signNumber));
    // A failed signMessage is reported as a key that is not an Ed25519 private key, together with
    // the underlying error.
    if (!signature)
      throw CommandError{*privateKey + ": not an Ed25519 private key (" +
                         signature.error().message() + ")"};
    // FILE.sig is written beside FILE, resolved against the current directory.
    std::string target = app::absolutePath(*signFile + update::kSignatureSuffix,
                                           p.environment.currentDirectory());
    if (std::error_code error = p.files.writeFile(target, update::signatureFileText(*signature)))
      throw CommandError{*signFile + update::kSignatureSuffix + ": " + error.message()};
    std::cout << "wrote " << printable(*signFile) << update::kSignatureSuffix << '\n';
  });
}

} // namespace quorvane::cli
