// SPDX-License-Identifier: Apache-2.0
#include "app/language.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

using ::testing::ElementsAre;

// Every test starts with three .ini language files and one non-ini file under /app/lang. The store
// and the language object share one fake platform, so a setting written through the store is what
// loadLanguage reads.
class LanguageTest : public ::testing::Test {
protected:
  LanguageTest() {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    EXPECT_FALSE(fake.files.createDirectory("/app/lang"));
    fake.files.put("/app/lang/english.ini", "[001]\r\n004=Quick Scan\r\n005=Smart Scan\r\n");
    fake.files.put("/app/lang/russia.ini", "[001]\r\n004=Быстрая проверка\r\n");
    fake.files.put("/app/lang/klingon.ini", "[001]\r\n004=nom\r\n");
    fake.files.put("/app/lang/readme.txt", "not a language");
  }
  platform::fake::FakePlatform fake;
  SettingsStore settings{fake.platform};
  Language language{fake.platform, "/app"};
};

TEST_F(LanguageTest, BlankSettingMeansEnglishAndBlanksAreTrimmed) {
  // With no language setting stored, english.ini is loaded.
  EXPECT_EQ(language.loadLanguage(), "english.ini");
  EXPECT_EQ(language.readLanguageText("004"), "Quick Scan");
  // The spaces around the stored name are trimmed before the file is opened.
  settings.setSetting("language", " russia.ini ");
  EXPECT_EQ(language.loadLanguage(), "russia.ini");
  EXPECT_EQ(language.readLanguageText("004"), "Быстрая проверка");
}

TEST_F(LanguageTest, MissingKeysAndFilesFallBackToEnglish) {
  settings.setSetting("language", "russia.ini");
  language.loadLanguage();
  // Key 005 is absent from russia.ini, so it comes from english.ini rather than from the given
  // default.
  EXPECT_EQ(language.readLanguageText("005", "design"), "Smart Scan");
  // A key absent from both files gives the caller's default.
  EXPECT_EQ(language.readLanguageText("999", "Design caption"), "Design caption");
  // chooseLanguage stores a name even when no such file exists, and later reads fall back to
  // English.
  language.chooseLanguage("gone.ini");
  EXPECT_EQ(settings.setting("language"), "gone.ini");
  EXPECT_EQ(language.readLanguageText("004"), "Quick Scan");
  // With english.ini gone as well, only the caller's default is left.
  EXPECT_FALSE(fake.files.removeFile("/app/lang/english.ini"));
  language.loadLanguage();
  EXPECT_EQ(language.readLanguageText("004", "Quick Scan (built in)"), "Quick Scan (built in)");
}

TEST_F(LanguageTest, ValuesAreCutTo254CharactersWholeCharactersOnly) {
  // Value 011 is 253 'y' bytes plus é, which takes two bytes in UTF-8, for 255 bytes in all.
  fake.files.put("/app/lang/english.ini", "[001]\r\n010=" + std::string(300, 'x') + "\r\n011=" +
                                              std::string(253, 'y') + "é\r\n");
  language.loadLanguage();
  // 300 characters are cut to the 254-character limit.
  EXPECT_EQ(language.readLanguageText("010"), std::string(254, 'x'));
  // Cutting at 254 bytes would split é, so all of é is dropped, leaving 253.
  EXPECT_EQ(language.readLanguageText("011"), std::string(253, 'y')) << "no half of é";
}

TEST_F(LanguageTest, TheChooserOffersOnlyFilesPresent) {
  // readme.txt is left out because it is not an .ini file. The names come in the order the fixture
  // created them, not sorted.
  EXPECT_THAT(language.availableLanguages(),
              ElementsAre("english.ini", "russia.ini", "klingon.ini"));
  EXPECT_FALSE(fake.files.removeFile("/app/lang/russia.ini"));
  EXPECT_THAT(language.availableLanguages(), ElementsAre("english.ini", "klingon.ini"));
}

} // namespace
} // namespace quorvane::app
