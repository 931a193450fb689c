// SPDX-License-Identifier: Apache-2.0
// Startup entries and registered components: the parsers on literal text, the collectors on
// the fake platform.
#include "scan/startup.h"

#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The map is copied into the lambda, so the lookup outlives the argument; a name missing from the
// map yields nullopt.
VariableLookup variables(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  };
}

// %name%, $name and ${name} are replaced only for known names; unknown ones, a lone "%" and a
// trailing "$" are left as written.
TEST(ExpandVariablesTest, KnownVariablesOnly) {
  auto lookup = variables({{"windir", "/win"}, {"HOME", "/home/a"}});
  EXPECT_EQ(expandVariables("%windir%\\system32\\ctfmon.exe", lookup),
            "/win\\system32\\ctfmon.exe");
  EXPECT_EQ(expandVariables("$HOME/bin/x ${HOME}/y", lookup), "/home/a/bin/x /home/a/y");
  EXPECT_EQ(expandVariables("%NOPE%/a $NOPE ${NOPE} 100% $", lookup),
            "%NOPE%/a $NOPE ${NOPE} 100% $");
}

struct ProgramCase {
  std::string command;
  std::string path;
};

class ExtractProgramPathTest : public ::testing::TestWithParam<ProgramCase> {};

// isFile answers yes for exactly two paths. "syncd" is looked up along PATH and found as
// /usr/bin/syncd, while "unknowncmd" is found nowhere and comes back as given.
TEST_P(ExtractProgramPathTest, FindsTheProgram) {
  auto lookup = variables({{"PATH", "/usr/local/bin:/usr/bin"}, {"windir", "/win"}});
  auto isFile = [](const std::string& path) {
    return path == "/usr/bin/syncd" || path == "/opt/x/miner";
  };
  EXPECT_EQ(extractProgramPath(GetParam().command, lookup, isFile), GetParam().path)
      << GetParam().command;
}

// The program ends at the first space, or at a comma after a name ending in .dll; a dotted host in
// the arguments never shortens the path. An unclosed quote takes the rest of the line, and blank
// text gives "".
INSTANTIATE_TEST_SUITE_P(
    Commands, ExtractProgramPathTest,
    ::testing::Values(
        ProgramCase{"\"C:\\Program Files\\App\\app.exe\" /min", "C:\\Program Files\\App\\app.exe"},
        ProgramCase{"rundll32.exe shell32.dll,Control_RunDLL", "rundll32.exe"},
        ProgramCase{"%windir%\\system32\\ctfmon.exe", "/win\\system32\\ctfmon.exe"},
        ProgramCase{"/opt/Tools/Sync.EXE -q", "/opt/Tools/Sync.EXE"},
        ProgramCase{"/opt/lib/Helper.Dll,Entry", "/opt/lib/Helper.Dll"},
        ProgramCase{"/usr/bin/python3 /opt/x.py", "/usr/bin/python3"},
        ProgramCase{"\"/opt/my app/run\" --fast", "/opt/my app/run"},
        ProgramCase{"syncd --daemon", "/usr/bin/syncd"}, ProgramCase{"unknowncmd", "unknowncmd"},
        // An extension in the arguments does not cut the program's path.
        ProgramCase{"/opt/x/miner -o pool.example.com:4444", "/opt/x/miner"},
        ProgramCase{"syncd --peer relay.example.com", "/usr/bin/syncd"},
        ProgramCase{"/opt/gone/tool --host a.example.com", "/opt/gone/tool"},
        ProgramCase{"\"/opt/unbalanced --x", "/opt/unbalanced --x"},
        // Quotes inside the first word quote part of it, as a shell reads them.
        ProgramCase{"\"/opt/my app\"/run -q", "/opt/my app/run"},
        ProgramCase{"/opt/a\"b c\"/run --x", "/opt/ab c/run"}, ProgramCase{"   ", ""}));

// A first word of 2048 characters after "/opt/a/" comes back whole, even though nothing is found
// as a file.
TEST(ExtractProgramPathTest, LongCommandsAreFine) {
  std::string command = "/opt/a/" + std::string(2048, 'x') + " --arg";
  EXPECT_EQ(extractProgramPath(command, variables({}), [](const std::string&) { return false; }),
            "/opt/a/" + std::string(2048, 'x'));
}

// User lines have five time fields, or an "@" word, before the command. Comments, variable
// settings (with or without spaces around "="), blank lines and lines too short are dropped. The
// system format adds a user field after the times, so a line that ends at that field gives no
// command. Tabs and CRLF endings separate the same way.
TEST(ParseCrontabTest, UserAndSystemFormats) {
  const char* user = "# m h dom mon dow command\n"
                     "SHELL=/bin/sh\n"
                     "PATH = /usr/bin\n"
                     "*/5 * * * * /home/a/bin/poll --quiet\n"
                     "@reboot /home/a/bin/start\n"
                     "\n"
                     "bad line\n";
  EXPECT_THAT(parseCrontab(user, false),
              ElementsAre("/home/a/bin/poll --quiet", "/home/a/bin/start"));
  const char* system = "MAILTO=root\r\n"
                       "17 *\t* * *\troot    cd / && run-parts --report /etc/cron.hourly\r\n"
                       "@reboot root /usr/sbin/bootjob\r\n"
                       "1 2 3 4 5 root\r\n";
  EXPECT_THAT(parseCrontab(system, true),
              ElementsAre("cd / && run-parts --report /etc/cron.hourly", "/usr/sbin/bootjob"));
  EXPECT_THAT(parseCrontab("", true), IsEmpty());
}

// An empty "ExecStart=" clears the earlier /bin/false, and a trailing backslash joins the next
// line, leaving two spaces before "--config". stripExecPrefixes then removes the leading "-", "!!"
// or "@+:" marks.
TEST(ParseUnitFileTest, SectionsContinuationsAndResets) {
  const char* text = "[Unit]\n"
                     "Description=Example daemon\n"
                     "# comment\n"
                     "[Service]\n"
                     "ExecStart=/bin/false\n"
                     "ExecStart=\n"
                     "ExecStart=-/usr/sbin/exampled \\\n"
                     "    --config /etc/example.conf\n"
                     "ExecStart=!!/usr/bin/second\n";
  UnitFile unit = parseUnitFile(text);
  EXPECT_THAT(unit["Unit"]["Description"], ElementsAre("Example daemon"));
  ASSERT_THAT(unit["Service"]["ExecStart"],
              ElementsAre("-/usr/sbin/exampled  --config /etc/example.conf", "!!/usr/bin/second"));
  EXPECT_EQ(stripExecPrefixes(unit["Service"]["ExecStart"][0]),
            "/usr/sbin/exampled  --config /etc/example.conf");
  EXPECT_EQ(stripExecPrefixes("!!/usr/bin/second"), "/usr/bin/second");
  EXPECT_EQ(stripExecPrefixes("@+:/x"), "/x");
}

// The user's config folder comes from HOME, PATH holds only /usr/bin, two system unit folders are
// searched, and there is no user crontab.
class CollectorTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  StartupCollector collector{fake.platform};

  void SetUp() override {
    for (const char* f : {"/etc", "/etc/cron.d", "/etc/systemd", "/etc/systemd/system", "/lib",
                          "/lib/systemd", "/lib/systemd/system", "/home", "/home/a",
                          "/home/a/.config", "/home/a/.config/autostart", "/opt", "/usr",
                          "/usr/bin"})
      EXPECT_FALSE(fake.files.createDirectory(f));
    fake.environment.variables["HOME"] = "/home/a";
    fake.environment.variables["PATH"] = "/usr/bin";
    collector.unitFolders = {"/etc/systemd/system", "/lib/systemd/system"};
    collector.userCrontab = "";
  }
};

// Five values give two entries. The empty program file, "/opt/none" and the blank value give
// nothing, while the same program under the current user gives a second entry. A reference is
// "hive|key|value name|program path".
TEST_F(CollectorTest, RunKeysGiveCandidatesWithReferences) {
  auto& reg = fake.registry;
  const std::string run = "Software\\Microsoft\\windows\\currentversion\\run";
  EXPECT_FALSE(reg.createKey(platform::Hive::LocalMachine, run));
  EXPECT_FALSE(reg.createKey(platform::Hive::CurrentUser, run));
  fake.files.put("/opt/App.exe", "x");
  fake.files.put("/opt/empty.exe", "");
  // Length 20 is the 19 characters of the command plus a trailing NUL, which appears neither in
  // the path nor in the reference.
  EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, run, "App", platform::ValueType::String,
                            std::string("\"/opt/App.exe\" /min\0", 20)));
  EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, run, "Empty", platform::ValueType::String,
                            "/opt/empty.exe"));
  EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, run, "NoExt", platform::ValueType::String,
                            "/opt/none"));
  EXPECT_FALSE(
      reg.setValue(platform::Hive::LocalMachine, run, "Blank", platform::ValueType::String, "  "));
  EXPECT_FALSE(reg.setValue(platform::Hive::CurrentUser, run, "Again", platform::ValueType::String,
                            "/opt/App.exe"));
  auto entries = collector.runKeyEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/opt/App.exe");
  EXPECT_EQ(entries[0].reference, "HKLM|" + run + "|App|/opt/App.exe");
  EXPECT_EQ(entries[1].reference, "HKCU|" + run + "|Again|/opt/App.exe");
}

// The hidden value is still collected, and its reference carries the full six-byte name. It is
// also noticed as a value name (subkey false), while the shut user key is noticed as unreadable
// with a reason.
TEST_F(CollectorTest, AHiddenRunValueIsCheckedAndNamedAndAShutKeyIsNotChecked) {
  auto& reg = fake.registry;
  const std::string run = "Software\\Microsoft\\windows\\currentversion\\run";
  const std::string hidden("Run\0me", 6);
  EXPECT_FALSE(reg.createKey(platform::Hive::LocalMachine, run));
  fake.files.put("/opt/App.exe", "x");
  fake.files.put("/opt/Evil.exe", "x");
  EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, run, hidden, platform::ValueType::String,
                            "/opt/Evil.exe"));
  EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, run, "App", platform::ValueType::String,
                            "/opt/App.exe"));
  EXPECT_FALSE(reg.createKey(platform::Hive::CurrentUser, run));
  EXPECT_FALSE(reg.shutKey(platform::Hive::CurrentUser, run));

  auto entries = collector.scanStartupEntries();
  // At least two entries, because other startup sources may add more after the Run keys.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].reference, "HKLM|" + run + "|" + hidden + "|/opt/Evil.exe");
  EXPECT_EQ(entries[1].reference, "HKLM|" + run + "|App|/opt/App.exe");
  ASSERT_EQ(collector.notices.size(), 2u);
  EXPECT_EQ(collector.notices[0].kind, RegistryNotice::Kind::HiddenName);
  EXPECT_EQ(collector.notices[0].key, "HKEY_LOCAL_MACHINE\\" + run);
  EXPECT_EQ(collector.notices[0].name, hidden);
  EXPECT_FALSE(collector.notices[0].subkey);
  EXPECT_EQ(collector.notices[1].kind, RegistryNotice::Kind::Unreadable);
  EXPECT_EQ(collector.notices[1].key, "HKEY_CURRENT_USER\\" + run);
  EXPECT_FALSE(collector.notices[1].reason.empty());

  // A second scan clears the notices first, so the count stays 2 instead of growing to 4.
  collector.scanStartupEntries();
  EXPECT_EQ(collector.notices.size(), 2u) << "each run starts its notices afresh";
}

// Both service keys have a name and a program. The one with a hidden subkey name is still read and
// noticed as a subkey; the shut one gives no path and an unreadable notice.
TEST_F(CollectorTest, HiddenAndShutServicesAndClassesAreNoticed) {
  auto& reg = fake.registry;
  const std::string services = "SYSTEM\\CurrentControlSet\\Services";
  const std::string hiddenService("Svc\0x", 5);
  for (const std::string& name : {hiddenService, std::string("Shut")}) {
    EXPECT_FALSE(reg.createKey(platform::Hive::LocalMachine, services + "\\" + name));
    EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, services + "\\" + name, "DisplayName",
                              platform::ValueType::String, "Some service"));
    EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, services + "\\" + name, "ImagePath",
                              platform::ValueType::String, "C:\\Svc\\svc.exe"));
  }
  EXPECT_FALSE(reg.shutKey(platform::Hive::LocalMachine, services + "\\Shut"));
  // The program path comes back in lower case.
  EXPECT_THAT(collector.serviceProgramPaths(), ElementsAre("c:\\svc\\svc.exe"));
  ASSERT_EQ(collector.notices.size(), 2u);
  EXPECT_EQ(collector.notices[0].kind, RegistryNotice::Kind::HiddenName);
  EXPECT_EQ(collector.notices[0].key, "HKEY_LOCAL_MACHINE\\" + services);
  EXPECT_EQ(collector.notices[0].name, hiddenService);
  EXPECT_TRUE(collector.notices[0].subkey);
  EXPECT_EQ(collector.notices[1].kind, RegistryNotice::Kind::Unreadable);
  EXPECT_EQ(collector.notices[1].key, "HKEY_LOCAL_MACHINE\\" + services + "\\Shut");

  // Components: a hidden class is checked like any other; a shut one is not checked; a class
  // with no in-process server is plain absence.
  fake.files.put("/opt/com.dll", "x");
  // The hidden class still yields a component. The shut class gives an unreadable notice and no
  // component. {N}, which has no in-process server key, gives neither.
  const std::string hiddenClass("{H}\0x", 5);
  for (const std::string& id : {hiddenClass, std::string("{S}")}) {
    EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\" + id + "\\InprocServer32"));
    EXPECT_FALSE(reg.setValue(platform::Hive::ClassesRoot, "CLSID\\" + id + "\\InprocServer32", "",
                              platform::ValueType::String, "/opt/com.dll"));
  }
  EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\{N}"));
  EXPECT_FALSE(reg.shutKey(platform::Hive::ClassesRoot, "CLSID\\{S}\\InprocServer32"));
  auto components = collector.registeredComponents();
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].reference, "HKCR|CLSID\\" + hiddenClass);
  ASSERT_EQ(collector.notices.size(), 2u);
  EXPECT_EQ(collector.notices[0].kind, RegistryNotice::Kind::HiddenName);
  EXPECT_EQ(collector.notices[0].name, hiddenClass);
  EXPECT_EQ(collector.notices[1].kind, RegistryNotice::Kind::Unreadable);
  EXPECT_EQ(collector.notices[1].key, "HKEY_CLASSES_ROOT\\CLSID\\{S}\\InprocServer32");
}

// Desktop entries come sorted by file name, each giving the entry file and then its Exec program.
// With XDG_CONFIG_HOME set, that folder replaces HOME/.config, and "/nowhere" holds no entries.
TEST_F(CollectorTest, AutostartJobsAndServices) {
  fake.files.put("/home/a/.config/autostart/b.desktop", "[Desktop Entry]\nExec=/opt/b\n");
  fake.files.put("/home/a/.config/autostart/a.desktop", "[Desktop Entry]\nExec=/opt/a\n");
  EXPECT_THAT(collector.autostartFiles(),
              ElementsAre("/home/a/.config/autostart/a.desktop", "/opt/a",
                          "/home/a/.config/autostart/b.desktop", "/opt/b"));
  fake.environment.variables["XDG_CONFIG_HOME"] = "/nowhere";
  EXPECT_THAT(collector.autostartFiles(), IsEmpty());

  collector.userCrontab = "0 * * * * /home/a/poll\n";
  fake.files.put("/etc/crontab", "0 1 * * * root /usr/sbin/nightly --all\n");
  fake.files.put("/etc/cron.d/extra", "@reboot root \"/opt/Sync.EXE\" -q\n");
  fake.files.put("/lib/systemd/system/backup.timer", "[Timer]\nOnCalendar=daily\n");
  fake.files.put("/lib/systemd/system/backup.service",
                 "[Unit]\nDescription=Backup\n[Service]\nExecStart=/usr/bin/backup --now\n");
  fake.files.put("/etc/systemd/system/other.timer", "[Timer]\nUnit=backup.service\n");
  // Order: user crontab, /etc/crontab, then /etc/cron.d. Both timers lead to backup.service, one
  // by its own name and one by "Unit=", so /usr/bin/backup appears twice.
  EXPECT_THAT(collector.scheduledTaskProgramPaths(),
              ElementsAre("/home/a/poll", "/usr/sbin/nightly", "/opt/Sync.EXE", "/usr/bin/backup",
                          "/usr/bin/backup"));

  // The /etc copy of web.service hides the /lib one with the same name, and its "-" prefix and
  // arguments are dropped. A unit with no Description and a template unit ("@.service") give
  // nothing.
  fake.files.put("/etc/systemd/system/web.service",
                 "[Unit]\nDescription=Web\n[Service]\nExecStart=-/opt/web/serve -p 80\n");
  fake.files.put("/lib/systemd/system/web.service",
                 "[Unit]\nDescription=Old web\n[Service]\nExecStart=/opt/old\n");
  fake.files.put("/lib/systemd/system/nodesc.service", "[Service]\nExecStart=/opt/nodesc\n");
  fake.files.put("/lib/systemd/system/getty@.service",
                 "[Unit]\nDescription=Template\n[Service]\nExecStart=/sbin/agetty\n");
  EXPECT_THAT(collector.serviceProgramPaths(), ElementsAre("/usr/bin/backup", "/opt/web/serve"));
}

// Each file directly inside a run-parts folder is a program, listed hourly before daily; the file
// in a subfolder of cron.weekly is not.
TEST_F(CollectorTest, ScriptsCronRunsAndTheUsersOwnUnits) {
  for (const char* f :
       {"/etc/cron.daily", "/etc/cron.hourly", "/etc/cron.weekly", "/etc/cron.weekly/sub",
        "/home/a/.config/systemd", "/home/a/.config/systemd/user", "/etc/systemd/user", "/usr/lib",
        "/usr/lib/systemd", "/usr/lib/systemd/user"})
    EXPECT_FALSE(fake.files.createDirectory(f));
  // run-parts folders: each file is a program; a folder inside is not.
  fake.files.put("/etc/cron.daily/logrotate", "#!/bin/sh\n");
  fake.files.put("/etc/cron.hourly/0miner", "x");
  fake.files.put("/etc/cron.weekly/sub/inner", "x");
  EXPECT_THAT(collector.scheduledTaskProgramPaths(),
              ElementsAre("/etc/cron.hourly/0miner", "/etc/cron.daily/logrotate"));

  // The user's own units come after the system's, the user's folder first.
  fake.files.put("/home/a/.config/systemd/user/agent.service",
                 "[Unit]\nDescription=Agent\n[Service]\nExecStart=%h/.local/bin/agent --bg\n");
  fake.files.put("/usr/lib/systemd/user/agent.service",
                 "[Unit]\nDescription=Shadowed\n[Service]\nExecStart=/usr/bin/shadowed\n");
  fake.files.put("/etc/systemd/user/sync.timer", "[Timer]\nOnBootSec=1min\n");
  fake.files.put("/etc/systemd/user/sync.service",
                 "[Unit]\nDescription=Sync\n[Service]\nExecStart=/opt/sync/run\n");
  fake.files.put("/lib/systemd/system/web.service",
                 "[Unit]\nDescription=Web\n[Service]\nExecStart=/opt/web\n");
  EXPECT_THAT(collector.serviceProgramPaths(),
              ElementsAre("/opt/web", "/home/a/.local/bin/agent", "/opt/sync/run"));
  EXPECT_THAT(collector.scheduledTaskProgramPaths(),
              ElementsAre("/etc/cron.hourly/0miner", "/etc/cron.daily/logrotate", "/opt/sync/run"));
  // With the user unit folders pointed at a missing folder, only the system unit remains.
  collector.userUnitFolders = {"/nowhere"};
  EXPECT_THAT(collector.serviceProgramPaths(), ElementsAre("/opt/web"));
}

// An entry without Exec gives only itself; a quoted Exec keeps its space, and the "%U" argument
// drops away with the arguments.
TEST_F(CollectorTest, AnAutostartEntryWithoutExecIsItselfTheOnlyCandidate) {
  fake.files.put("/home/a/.config/autostart/x.desktop", "[Desktop Entry]\nName=x\n");
  fake.files.put("/home/a/.config/autostart/y.desktop",
                 "[Desktop Entry]\nExec=\"/home/a/My Apps/y\" %U\n");
  EXPECT_THAT(collector.autostartFiles(),
              ElementsAre("/home/a/.config/autostart/x.desktop",
                          "/home/a/.config/autostart/y.desktop", "/home/a/My Apps/y"));
}

struct WindowsProgramCase {
  std::string text;
  std::string program;
};

class ServiceProgramPathTest : public ::testing::TestWithParam<WindowsProgramCase> {};

TEST_P(ServiceProgramPathTest, FollowsTheServiceManagersSpelling) {
  EXPECT_EQ(serviceProgramPath(GetParam().text), GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceProgramPathTest,
    ::testing::Values(
        WindowsProgramCase{"C:\\Windows\\System32\\svchost.exe -k netsvcs",
                           "c:\\windows\\system32\\svchost.exe"},
        WindowsProgramCase{"system32\\spoolsv.exe", "%windir%\\system32\\spoolsv.exe"},
        WindowsProgramCase{"\\SystemRoot\\System32\\smss.exe", "%windir%\\system32\\smss.exe"},
        WindowsProgramCase{"\"C:\\Program Files\\Svc\\svc.exe\" /run",
                           "c:\\program files\\svc\\svc.exe"},
        WindowsProgramCase{"C:\\Svc\\svc.exe", "c:\\svc\\svc.exe"},
        WindowsProgramCase{"lonely.exe", "%windir%\\system32\\lonely.exe"},
        WindowsProgramCase{"\\SystemRoot\\System32\\drivers\\disk.sys", ""},
        WindowsProgramCase{"   ", ""}));

// Commands come out trimmed, with "&amp;" unescaped and their own quotes kept, whether the text is
// UTF-8 with or without a byte order mark or UTF-16. An unclosed tag gives nothing.
TEST(TaskDefinitionTest, CommandsFromUtf16AndUtf8DefinitionsWithEscapesUndone) {
  std::string xml = "<?xml version=\"1.0\"?><Task><Actions><Exec>"
                    "<Command>\"C:\\Tools\\Sync.EXE\"</Command><Arguments>-q</Arguments></Exec>"
                    "<Exec><Command> %windir%\\a&amp;b.exe </Command></Exec></Actions></Task>";
  // A UTF-16 little-endian byte order mark, then each ASCII byte followed by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : xml) {
    utf16 += c;
    utf16 += '\0';
  }
  for (const std::string& definition : {xml, "\xEF\xBB\xBF" + xml, utf16})
    EXPECT_THAT(taskCommands(definition),
                ElementsAre("\"C:\\Tools\\Sync.EXE\"", "%windir%\\a&b.exe"));
  EXPECT_THAT(taskCommands("<Command>unclosed"), IsEmpty());
  // The program path is lowered and loses its quotes and arguments; a .ps1 script gives "".
  EXPECT_EQ(taskProgramPath("\"C:\\Tools\\Sync.EXE\" -q"), "c:\\tools\\sync.exe");
  EXPECT_EQ(taskProgramPath("C:\\Tools\\script.ps1"), "");
}

// Files in the Startup folder are read only once the environment names that folder, and they come
// sorted by name, shortcuts included.
TEST_F(CollectorTest, TheWindowsStartupFolderTasksAndRegisteredServices) {
  for (const char* f : {"/users", "/users/a", "/users/a/Startup", "/win", "/win/System32",
                        "/win/System32/Tasks", "/win/System32/Tasks/Microsoft"})
    EXPECT_FALSE(fake.files.createDirectory(f));
  // The Startup folder's files themselves, shortcuts included, by name.
  fake.files.put("/users/a/Startup/b.lnk", "shortcut");
  fake.files.put("/users/a/Startup/a.exe", "program");
  EXPECT_THAT(collector.autostartFiles(),
              ::testing::Not(::testing::Contains("/users/a/Startup/a.exe")));
  fake.environment.startupFolder = "/users/a/Startup";
  EXPECT_THAT(collector.autostartFiles(),
              ElementsAre("/users/a/Startup/a.exe", "/users/a/Startup/b.lnk"));

  // Task definitions in the system folder's task folder and its subfolders.
  fake.environment.systemFolderPath = "/win";
  fake.environment.variables["windir"] = "/win";
  fake.files.put("/win/System32/Tasks/Updater",
                 "<Task><Exec><Command>\"%windir%\\Upd.EXE\"</Command></Exec></Task>");
  fake.files.put("/win/System32/Tasks/Microsoft/Defrag",
                 "<Task><Exec><Command>C:\\Tools\\defrag.exe</Command></Exec>"
                 "<Exec><Command>C:\\Tools\\note.txt</Command></Exec></Task>");
  collector.userCrontab = "";
  EXPECT_THAT(collector.scheduledTaskProgramPaths(),
              ElementsAre("/win\\upd.exe", "c:\\tools\\defrag.exe"));

  // Services with a display name and a program; drivers and nameless ones give nothing.
  auto& reg = fake.registry;
  const std::string services = "SYSTEM\\CurrentControlSet\\Services";
  // Values are written with a trailing NUL, the way stored registry strings often end; a service
  // without a display name gets none.
  auto service = [&](const std::string& name, const std::string& display,
                     const std::string& image) {
    EXPECT_FALSE(reg.createKey(platform::Hive::LocalMachine, services + "\\" + name));
    if (!display.empty()) {
      EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, services + "\\" + name, "DisplayName",
                                platform::ValueType::String, display + std::string(1, '\0')));
    }
    EXPECT_FALSE(reg.setValue(platform::Hive::LocalMachine, services + "\\" + name, "ImagePath",
                              platform::ValueType::ExpandString, image + std::string(1, '\0')));
  };
  service("Spooler", "Print Spooler", "%SystemRoot%\\System32\\spoolsv.exe");
  service("disk", "Disk Driver", "\\SystemRoot\\System32\\drivers\\disk.sys");
  service("Hidden", "", "C:\\Hidden\\h.exe");
  service("Svc", "Some service", "\"C:\\Svc\\svc.exe\" -run");
  // The .sys driver and the nameless service give nothing; the image path's %SystemRoot% is
  // lowered but not expanded.
  EXPECT_THAT(collector.serviceProgramPaths(),
              ElementsAre("%systemroot%\\system32\\spoolsv.exe", "c:\\svc\\svc.exe"));
}

struct DesktopCase {
  std::string text;
  std::string command;
};

class DesktopEntryCommandTest : public ::testing::TestWithParam<DesktopCase> {};

// The first Exec in the [Desktop Entry] group wins. Spaces around "=" and CRLF are allowed. Field
// codes such as %f and %U are dropped, "%%" becomes "%" and "\s" a space. Exec lines in other
// groups, localized keys, comments and lines before any group are ignored.
TEST_P(DesktopEntryCommandTest, ReadsTheExecLineOfTheEntryGroup) {
  EXPECT_EQ(desktopEntryCommand(GetParam().text), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DesktopEntryCommandTest,
    ::testing::Values(
        DesktopCase{"[Desktop Entry]\nType=Application\nExec=/usr/bin/x --y\n", "/usr/bin/x --y"},
        DesktopCase{"[Desktop Entry]\r\nExec = /usr/bin/x %f %U\r\n", "/usr/bin/x"},
        DesktopCase{"[Desktop Entry]\nExec=/usr/bin/x --p=100%%\n", "/usr/bin/x --p=100%"},
        DesktopCase{"[Desktop Entry]\nExec=/opt/My\\sApp/run\n", "/opt/My App/run"},
        // Another group's Exec, a localized key, a comment: not the entry's command.
        DesktopCase{"[Desktop Action New]\nExec=/bin/other\n[Desktop Entry]\nExec[de]=/bin/de\n"
                    "# Exec=/bin/commented\n",
                    ""},
        DesktopCase{"Exec=/bin/before-any-group\n", ""},
        DesktopCase{"[Desktop Entry]\nExec=/bin/first\nExec=/bin/second\n", "/bin/first"}));

// {B} is an expand string whose %SystemRoot% and quotes are undone; {C} has no server key and
// {D}'s file is missing, so both give nothing. The two survivors come sorted by class id, and each
// reference names the class key, not its server subkey.
TEST_F(CollectorTest, ComponentsNeedAnExistingInprocServerFile) {
  auto& reg = fake.registry;
  fake.files.put("/opt/com/shell.dll", "x");
  fake.environment.variables["SystemRoot"] = "/opt";
  EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\{B}\\InprocServer32"));
  EXPECT_FALSE(reg.setValue(platform::Hive::ClassesRoot, "CLSID\\{B}\\InprocServer32", "",
                            platform::ValueType::ExpandString, "\"%SystemRoot%/com/shell.dll\""));
  EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(reg.setValue(platform::Hive::ClassesRoot, "CLSID\\{A}\\InprocServer32", "",
                            platform::ValueType::String, "/opt/com/shell.dll"));
  EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\{C}")); // no InprocServer32
  EXPECT_FALSE(reg.createKey(platform::Hive::ClassesRoot, "CLSID\\{D}\\InprocServer32"));
  EXPECT_FALSE(reg.setValue(platform::Hive::ClassesRoot, "CLSID\\{D}\\InprocServer32", "",
                            platform::ValueType::String, "/opt/com/missing.dll"));
  auto components = collector.registeredComponents();
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].path, "/opt/com/shell.dll");
  EXPECT_EQ(components[0].reference, "HKCR|CLSID\\{A}");
  EXPECT_EQ(components[1].reference, "HKCR|CLSID\\{B}");
}

} // namespace
} // namespace quorvane::scan
