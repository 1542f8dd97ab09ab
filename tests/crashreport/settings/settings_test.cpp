// Settings read from the program's own resource and from the defaults, the
// shared lists, plug-ins and assistants, and concurrent use.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/vedBase.h"
#include "settings_access.h"
#include "report/vedException.h"
#include "settings/vedSettings.h"

using namespace crashreport;

namespace {

// Every key with the kind of its accessor ('b' boolean, 'i' number, 't'
// text), this program's value (nullptr: not in the resource) and the
// built-in default (nullptr: not in the defaults).
struct KeyRow {
  const char* key;
  char kind;
  // Compared after variable expansion with the program's module, so %appname% in TitleBar becomes
  // the executable's file name.
  const char* resource;
  // Where this is null, a settings object without a resource answers "" for a text and "0" for the
  // other kinds.
  const char* fallback;
};
// Each row is checked against a resource-backed object and a bare one; the last four keys exist
// only in the defaults, and the three Assistant keys only in the resource.
const KeyRow kKeys[] = {
    {"Enabled", 'b', "1", "0"},
    {"NoSettings", 'b', "0", "1"},
    {"CheckFileCrc", 'b', "1", "1"},
    {"CheckFreeze", 'b', "0", "0"},
    {"FreezeTimeout", 'i', "60000", "60"},
    {"AutoSave", 'b', "1", "1"},
    {"AutoSaveIfNotSent", 'b', "0", "1"},
    {"AutoSend", 'b', "0", "0"},
    {"AutoSendBox", 'b', "0", "0"},
    {"AutoClip", 'b', "0", "1"},
    {"PauseThreads", 'b', "0", "0"},
    {"PlWaitBox", 'b', "1", "1"},
    {"AutoContinue", 'b', "0", "0"},
    {"AutoRestart", 'i', "0", "0"},
    {"AutoClose", 'i', "0", "0"},
    {"SendBtnVis", 'b', "1", "1"},
    {"SaveBtnVis", 'b', "0", "0"},
    {"PrintBtnVis", 'b', "0", "0"},
    {"ShowBtnVis", 'b', "1", "1"},
    {"ContinueBtnVis", 'b', "1", "1"},
    {"RestartBtnVis", 'b', "1", "1"},
    {"CloseBtnVis", 'b', "1", "1"},
    {"FocusedBtn", 'i', "0", "0"},
    {"SendAssis", 't', "SendAssistant", ""},
    {"SaveAssis", 't', "SaveAssistant", ""},
    {"PrintAssis", 't', "PrintAssistant", ""},
    {"AutoShowBugRep", 'b', "0", "0"},
    {"UglyBtns", 'b', "0", "0"},
    {"MailAddr", 't', "tonwick-bugs@example.org", ""},
    {"SendInBackgr", 'b', "1", "1"},
    {"MailAsSmtpServer", 'b', "0", "0"},
    {"MailAsSmtpClient", 'b', "0", "0"},
    {"UploadViaHttp", 'b', "0", "0"},
    {"MailViaMapi", 'b', "1", "1"},
    {"MailViaMailto", 'b', "1", "1"},
    {"SmtpServer", 't', "", ""},
    {"SmtpPort", 'i', "25", "25"},
    {"SmtpAccount", 't', "", ""},
    {"SmtpPassword", 't', "", ""},
    {"HttpServer", 't', "", ""},
    {"HttpPort", 'i', "80", "80"},
    {"HttpAccount", 't', "", ""},
    {"HttpPassword", 't', "", ""},
    {"AttachBugRep", 'b', "1", "1"},
    {"AttachBugRepFile", 'b', "1", "1"},
    {"DelBugRepFile", 'b', "0", "1"},
    {"BugRepSendAs", 't', "bugreport.txt", "bugreport.txt"},
    {"BugRepZip", 't', "", ""},
    {"ScrShotDepth", 'i', "8", "0"},
    {"ScrShotAppOnly", 'b', "0", "1"},
    {"ScrShotSendAs", 't', "screenshot.png", "screenshot.png"},
    {"ScrShotZip", 't', "", ""},
    {"AddAttachs", 't', "", ""},
    {"BugRepFile", 't', "bugreport.txt", "bugreport.txt"},
    {"AppendBugReps", 'b', "1", "1"},
    {"BugRepFileSize", 'i', "100000", "100000"},
    {"NoDupExcepts", 'b', "1", "1"},
    {"NoDupFreezes", 'b', "1", "1"},
    {"DupExceptDef", 'i', "1", "1"},
    {"DupFreezeDef", 'i', "2", "2"},
    {"ListThreads", 'b', "1", "1"},
    {"CpuRegs", 'b', "1", "1"},
    {"StackDump", 'b', "1", "1"},
    {"ShowDisAsm", 'b', "1", "1"},
    {"HideUglyItems", 'b', "0", "0"},
    {"ShowRelAddrs", 'b', "1", "1"},
    {"ShowRelLines", 'b', "1", "1"},
    {"FormatDisAsm", 'b', "0", "0"},
    {"LimitDisAsm", 'i', "5", "5"},
    {"Plugins", 't', "modules|processes|hardware", "modules|processes|hardware"},
    {"F1Classes", 't', "EDBEditError", ""},
    {"F1NoBugRep", 'b', "1", "0"},
    {"F1NoScrShot", 'b', "1", "0"},
    {"F1NoHandlers", 'b', "1", "0"},
    {"F1NoSuspend", 'b', "1", "0"},
    {"F1ShowCfg", 'i', "3", "0"},
    {"F1Assis", 't', "", ""},
    {"F2Classes", 't', "", ""},
    {"F2NoBugRep", 'b', "0", "0"},
    {"F2NoScrShot", 'b', "0", "0"},
    {"F2NoHandlers", 'b', "0", "0"},
    {"F2NoSuspend", 'b', "0", "0"},
    {"F2ShowCfg", 'i', "0", "0"},
    {"F2Assis", 't', "", ""},
    {"GnNoBugRep", 'b', "0", "0"},
    {"GnNoScrShot", 'b', "0", "0"},
    {"GnNoHandlers", 'b', "0", "0"},
    {"GnNoSuspend", 'b', "0", "0"},
    {"GnShowCfg", 'i', "0", "0"},
    {"GnAssis", 't', "", ""},
    {"Assistant1", 't', "SendAssistant|Send Assistant|ContactForm|DetailsForm|ScrShotForm", nullptr},
    {"Assistant2", 't', "SaveAssistant|Save Assistant|ContactForm|DetailsForm", nullptr},
    {"Assistant3", 't', "PrintAssistant|Print Assistant|ContactForm|DetailsForm", nullptr},
    {"TitleBar", 't', "%appname%", "%appname%"},
    {"ExceptMsg", 't', "An error occurred in the application.", "An error occurred in the application."},
    {"FrozenMsg", 't', "The application seems to be frozen.", "The application seems to be frozen."},
    {"BitFaultMsg", 't', "The file \"%modname%\" seems to be corrupt!", "The file \"%modname%\" seems to be corrupt!"},
    {"SendBtnTxt", 't', "send bug report", "send bug report"},
    {"SaveBtnTxt", 't', "save bug report", "save bug report"},
    {"PrintBtnTxt", 't', "print bug report", "print bug report"},
    {"ShowBtnTxt", 't', "show bug report", "show bug report"},
    {"ContinueBtnTxt", 't', "continue application", "continue bug report"},
    {"RestartBtnTxt", 't', "restart application", "restart bug report"},
    {"CloseBtnTxt", 't', "close application", "close bug report"},
    {"OkBtnTxt", 't', "&OK", "&OK"},
    {"DetailsBtnTxt", 't', "&Details", "&Details"},
    {"PlWaitTitle", 't', "Information", "Information"},
    {"PlWaitText", 't', "Please wait a moment...", "Please wait a moment..."},
    {"MailSubj", 't', "[tonwick] bug report", "bug report"},
    {"MailBody", 't', "please find the bug report attached", "please find the bug report attached"},
    {"SendBoxTitle", 't', "Sending bug report...", "Sending bug report..."},
    {"PrepAttMsg", 't', "Preparing attachments...", "Prepare attachments..."},
    {"MxLookMsg", 't', "Searching for mail server...", "Searching for mail server..."},
    {"ConnMsg", 't', "Connecting to server...", "Connecting to server..."},
    {"AuthMsg", 't', "Authentication...", "Authentication..."},
    {"SendMailMsg", 't', "Sending mail...", "Sending mail..."},
    {"FieldMsg", 't', "Setting fields...", "Setting fields..."},
    {"SendAttMsg", 't', "Sending attachments...", "Sending attachments..."},
    {"SendFinalMsg", 't', "Finalizing...", "Finalizing..."},
    {"SendFailMsg", 't', "Sorry, sending the bug report didn't work.", "Sorry, sending the bug report didn't work."},
    {"AutoDelay", 'i', nullptr, "60"},
    {"MailFrom", 't', nullptr, ""},
    {"AddFields", 't', nullptr, ""},
    {"VersionVar", 'i', nullptr, "0"},
};

// Expands the text's variables in place for module; a null module still makes them speak of the
// program, as the bare checks show.
std::string Expanded(std::string text, HMODULE module) {
  ExpandTextVariables(module, text, "%exceptClass%", "%bugReport%", "%exceptMsg%");
  return text;
}

// Reads the key with the accessor for its kind and puts the answer in the table's form: booleans
// as "1" or "0", numbers in decimal; the cast relies on every settings object being a
// TIMESettings.
std::string ValueOf(IMEModuleSettings* settings, const KeyRow& row) {
  auto* access = static_cast<TIMESettings*>(settings);
  std::string text;
  switch (row.kind) {
    case 'b': return access->FetchBoolSetting(row.key) ? "1" : "0";
    case 'i': return std::to_string(access->FetchIntSetting(row.key));
    // FetchTextSetting writes into text, and an unknown key leaves it empty.
    default: access->FetchTextSetting(row.key, text); return text;
  }
}

HMODULE Program() { return GetModuleHandleA(nullptr); }
// A module without a settings resource.
HMODULE Bare() { return GetModuleHandleA("kernel32.dll"); }

}  // namespace

TEST(Settings, EveryKeyFromTheResourceAndFromTheDefaults) {
  // The bare module has no settings resource, so SettingsUsable is false and every value it gives
  // comes from the defaults.
  NVRef<IMEModuleSettings> own = SettingsOfModule(Program());
  NVRef<IMEModuleSettings> bare = MakeModuleSettings(Bare());
  ASSERT_TRUE(own->SettingsUsable());
  ASSERT_FALSE(bare->SettingsUsable());
  for (const KeyRow& row : kKeys) {
    SCOPED_TRACE(row.key);
    // A key missing from the resource falls back to its default; AutoDelay, for example, gives 60.
    const char* withResource = row.resource ? row.resource : row.fallback;
    // What a bare object answers for a key found in neither source, such as Assistant1.
    const std::string empty = row.kind == 't' ? "" : "0";
    EXPECT_EQ(ValueOf(own.get(), row), Expanded(withResource, Program()));
    // Unusable settings keep no module: their texts speak of the program.
    EXPECT_EQ(ValueOf(bare.get(), row), row.fallback ? Expanded(row.fallback, nullptr) : empty);
  }
  // The typed accessors reach the same keys.
  EXPECT_TRUE(own->Enabled());
  // Enabled is "1" in the resource and "0" in the defaults.
  EXPECT_FALSE(bare->Enabled());
  EXPECT_TRUE(bare->NoSettings());
  EXPECT_EQ(own->ContinueBtnTxt(), "continue application");
  EXPECT_EQ(bare->ContinueBtnTxt(), "continue bug report");
  EXPECT_EQ(own->AutoDelay(), 60);
  EXPECT_EQ(own->DupFreezeDef(), 2);
  EXPECT_EQ(bare->DupFreezeDef(), 2);
  EXPECT_EQ(own->F1ShowCfg(), 3);
  // %appname% expands to the running executable's file name.
  EXPECT_EQ(own->TitleBar(), "crashreport_settings_tests.exe");
  EXPECT_EQ(own->ModuleHandle(), Program());
  // A bare object keeps no module handle, yet the next check shows its texts still name the
  // program.
  EXPECT_EQ(bare->ModuleHandle(), nullptr);
  EXPECT_EQ(bare->BitFaultMsg(), "The file \"crashreport_settings_tests.exe\" seems to be corrupt!");
  EXPECT_FALSE(own->MinDebugInfo());
}

TEST(Settings, GettersReadTheEntryWhateverItsKind) {
  NVRef<IMEModuleSettings> own = SettingsOfModule(Program());
  auto* access = static_cast<TIMESettings*>(own.get());
  EXPECT_FALSE(access->FetchBoolSetting("FreezeTimeout"));  // the flag byte, not the number
  // The number field holds the resource's 60000.
  EXPECT_EQ(access->FetchIntSetting("FreezeTimeout"), 60000);
  // A boolean entry's number field stays 0, so Enabled reads 0 even though its flag is set.
  EXPECT_EQ(access->FetchIntSetting("Enabled"), 0);
  // FetchDwordSetting gives the same number, unsigned.
  EXPECT_EQ(access->FetchDwordSetting("BugRepFileSize"), 100000u);
}

TEST(Settings, UnknownKeysAnswerNothing) {
  for (HMODULE module : {Program(), Bare()}) {
    NVRef<IMEModuleSettings> hold = MakeModuleSettings(module);
    auto* access = static_cast<TIMESettings*>(hold.get());
    // Preset to show that an unknown key clears the text instead of leaving it as it was.
    std::string text = "x";
    access->FetchTextSetting("NoSuchKey", text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(access->FetchBoolSetting("NoSuchKey"));
    EXPECT_EQ(access->FetchIntSetting("NoSuchKey"), 0);
  }
  // Without a resource nothing can be stored.
  EXPECT_FALSE(MakeModuleSettings(Bare())->SetAutoSave(false));
}

TEST(Settings, ChangesAreSharedUntilReloaded) {
  // Both objects for the same module work on one shared list, so a setter on one is seen through
  // the other.
  NVRef<IMEModuleSettings> first = SettingsOfModule(Program());
  NVRef<IMEModuleSettings> second = MakeModuleSettings(Program());
  ASSERT_TRUE(first->SetAutoSave(false));
  ASSERT_TRUE(first->SetMailSubj("changed subject"));
  ASSERT_TRUE(first->SetSmtpPort(2525));
  EXPECT_FALSE(second->AutoSave());
  EXPECT_EQ(second->MailSubj(), "changed subject");
  EXPECT_EQ(second->SmtpPort(), 2525);
  // A setter of another kind than the key's is refused.
  EXPECT_FALSE(static_cast<TIMESettings*>(first.get())->StoreIntSetting("AutoSave", 1));
  // A new key lands in the list and is seen by the other object too.
  EXPECT_TRUE(first->SetMailFrom("me@example.org"));
  EXPECT_EQ(second->MailFrom(), "me@example.org");
  // Reloading through either object rereads the resource into the shared list, dropping every
  // change and added key; MailFrom, absent from the resource, falls back to its empty default.
  second->ReloadSettings();
  EXPECT_TRUE(first->AutoSave());
  EXPECT_EQ(first->MailSubj(), "[tonwick] bug report");
  EXPECT_EQ(first->SmtpPort(), 25);
  EXPECT_EQ(first->MailFrom(), "");
}

TEST(Settings, OtherModulesAskTheMainSettings) {
  NVRef<IMEModuleSettings> main = SettingsOfModule(Program());
  // While main settings are set, a module without its own resource takes their values instead of
  // the defaults.
  SetMainSettings(main);
  NVRef<IMEModuleSettings> bare = MakeModuleSettings(Bare());
  EXPECT_TRUE(bare->Enabled());  // from the main settings, not the defaults
  EXPECT_EQ(bare->ContinueBtnTxt(), "continue application");
  // An empty reference clears the main settings, and the bare object goes back to the defaults.
  SetMainSettings({});
  EXPECT_FALSE(bare->Enabled());
  // Even with no main settings set, FindMainSettings answers with the program's settings.
  EXPECT_EQ(FindMainSettings()->ModuleHandle(), Program());
  EXPECT_EQ(SettingsOfCaller()->ModuleHandle(), Program());
  // SettingsOfAddress picks the module that holds the address, and ValueOf lives in this
  // executable.
  EXPECT_EQ(SettingsOfAddress(reinterpret_cast<const void*>(&ValueOf))->ModuleHandle(), Program());
}

// An exception's getter sees its own value, else its module's, else the
// default, also when it was caught in a module that is not the main one.
TEST(Settings, AnExceptionReadsItsOwnValueThenItsModulesThenTheDefault) {
  // The main settings carry the program's values, such as AutoClip 0.
  SetMainSettings(SettingsOfModule(Program()));
  // For the bare module the expected values are the defaults (AutoClip 1, empty MailAddr), not
  // those of the main settings, although main settings are set.
  const struct {
    NVRef<IMEModuleSettings> module;
    bool autoClip;
    std::string mailAddr;
  } cases[] = {{SettingsOfModule(Program()), false, "tonwick-bugs@example.org"},
               {MakeModuleSettings(Bare()), true, ""}};
  for (const auto& c : cases) {
    TExceptionParams params;
    // The exception gets the case's module settings through params.
    params.settings = c.module;
    NVRef<IMEException> exception = CreateExceptionObject(params);
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->AutoClip(), c.autoClip) << c.mailAddr;
    EXPECT_EQ(exception->MailAddr(), c.mailAddr);
    // The exception keeps its own value, and the module's MailAddr is left as the resource has it,
    // which the check after the loop confirms.
    EXPECT_TRUE(exception->SetMailAddr("own@example.org"));
    EXPECT_EQ(exception->MailAddr(), "own@example.org");
  }
  EXPECT_EQ(SettingsOfModule(Program())->MailAddr(), "tonwick-bugs@example.org");
  // Cleared so that later tests find no main settings.
  SetMainSettings({});
}

TEST(Settings, PluginsRoundTrip) {
  NVRef<IMEModuleSettings> s = SettingsOfModule(Program());
  // Plug-in names match whole entries of the '|' list, ignoring case: PROCESSES finds processes,
  // while process finds nothing.
  EXPECT_TRUE(s->IsPluginEnabled("PROCESSES"));
  EXPECT_FALSE(s->IsPluginEnabled("process"));
  // Enabling appends the name as written, after a separator.
  s->ChangePluginEnabled("Extra", true);
  EXPECT_EQ(TextOf(s, "Plugins"), "modules|processes|hardware|Extra");
  s->ChangePluginEnabled("extra", true);  // no change
  // Disabling removes the entry whatever its case, together with its separator.
  s->ChangePluginEnabled("Processes", false);
  EXPECT_EQ(TextOf(s, "Plugins"), "modules|hardware|Extra");
  for (const char* name : {"modules", "hardware", "Extra"}) s->ChangePluginEnabled(name, false);
  // Removing the last entry leaves an empty text, not a lone separator.
  EXPECT_EQ(TextOf(s, "Plugins"), "");
  s->ChangePluginEnabled("modules", true);
  // Adding to an empty list writes no leading separator.
  EXPECT_EQ(TextOf(s, "Plugins"), "modules");
  // Restores the resource's list for the tests that follow.
  s->ReloadSettings();
  EXPECT_EQ(TextOf(s, "Plugins"), "modules|processes|hardware");
}

TEST(Settings, AssistantsByName) {
  NVRef<IMEModuleSettings> s = SettingsOfModule(Program());
  // Collects the wizard's title and form names, or nothing when no assistant has that name.
  auto formsOf = [&](const char* name) {
    NVRef<INVWizard> wizard;
    std::vector<std::string> names;
    if (!s->CreateAssistantByName(name, wizard)) return names;
    names.push_back(wizard->WizardTitle());
    for (int i = 0; i < wizard->FormCount(); ++i) names.push_back(wizard->FormAt(i)->FormName());
    return names;
  };
  using Names = std::vector<std::string>;
  // Assistant texts read name|title|form..., and the name is matched without regard to case.
  EXPECT_EQ(formsOf("sendassistant"), (Names{"Send Assistant", "ContactForm", "DetailsForm", "ScrShotForm"}));
  EXPECT_EQ(formsOf("PrintAssistant"), (Names{"Print Assistant", "ContactForm", "DetailsForm"}));
  EXPECT_EQ(formsOf("NoAssistant"), Names{});
  // With a screenshot depth of 0, the send assistant is built without ScrShotForm.
  ASSERT_TRUE(s->SetScrShotDepth(0));
  EXPECT_EQ(formsOf("SendAssistant"), (Names{"Send Assistant", "ContactForm", "DetailsForm"}));
  // Restores the depth for the tests that follow.
  s->ReloadSettings();
}

TEST(Settings, StoredPasswordsDecipher) {
  // The account and server go to both calls; the cases include an empty server and an empty text.
  const struct {
    const char* clear;
    const char* account;
    const char* server;
  } cases[] = {{"secret", "me", "smtp.example.org"}, {"exactly8", "account", "server"},
               {"no server key", "me", ""}, {"", "me", "server"}};
  for (const auto& c : cases) {
    const std::string stored = EncipherStoredPassword(c.clear, c.account, c.server);
    // The stored form is required to differ from the clear text only when both the server and the
    // text are non-empty; every case must round-trip.
    if (*c.server && *c.clear) {
      EXPECT_NE(stored, c.clear);
    }
    EXPECT_EQ(DecipherStoredPassword(stored, c.account, c.server), c.clear);
  }
}

TEST(Settings, ThreadsReadAndWriteTextsAtOnce) {
  NVRef<IMEModuleSettings> s = SettingsOfModule(Program());
  // Counted from all four threads, hence atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own object, but all of them work on the one shared list.
      NVRef<IMEModuleSettings> own = MakeModuleSettings(Program());
      for (int n = 0; n < 1500; ++n) {
        // Texts of changing length, and new keys that grow the shared array.
        own->SetMailBody(std::string(1 + (n * 7 + t) % 300, static_cast<char>('a' + t)));
        const std::string body = own->MailBody();
        // Whole texts only: one thread's text, or the resource's value that
        // thread 0's reload may have put back in between.
        const bool whole = !body.empty() && body.find_first_not_of(body[0]) == std::string::npos;
        // Any other text means a body was read while another thread was replacing it.
        if (!whole && body != "please find the bug report attached") ++wrong;
        // Every tenth round adds a key such as Stress2_30, so the shared array has to grow while
        // the other threads read it.
        if (n % 10 == 0)
          static_cast<TIMESettings*>(own.get())->StoreTextSetting("Stress" + std::to_string(t) + "_" + std::to_string(n),
                                                                   "value");
        // A key that no thread writes must read back intact throughout.
        if (own->SendFailMsg() != "Sorry, sending the bug report didn't work.") ++wrong;
        // Thread 0 reloads at n = 499, 999 and 1499, dropping the added keys and bodies while the
        // other threads run.
        if (t == 0 && n % 500 == 499) own->ReloadSettings();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // Puts the resource's values back, which the final check confirms.
  s->ReloadSettings();
  EXPECT_EQ(s->MailBody(), "please find the bug report attached");
}

namespace {
// Its address lies in this image, so its distance from the image base fits the int32 setting.
const char* const kVersionText = "1.2.3 (test build)";
}  // namespace

TEST(Settings, VersionTextThroughVersionVar) {
  NVRef<IMEModuleSettings> s = SettingsOfModule(Program());
  auto* raw = static_cast<TIMESettings*>(s.get());
  // VersionVar holds the offset from the module base of this pointer variable, not of the text,
  // and VersionText follows the pointer stored there.
  const int32_t offset = static_cast<int32_t>(reinterpret_cast<const char*>(&kVersionText) -
                                              reinterpret_cast<const char*>(Program()));
  ASSERT_TRUE(raw->StoreIntSetting("VersionVar", offset));
  // A new object sees the stored offset through the shared list.
  EXPECT_EQ(MakeModuleSettings(Program())->VersionText(), "1.2.3 (test build)");
  std::string text = "%AppVersion%";
  // %AppVersion% expands to the same text.
  ExpandTextVariables(Program(), text, "", "", "");
  EXPECT_EQ(text, "1.2.3 (test build)");
  // An address that cannot be read leaves the text empty.
  ASSERT_TRUE(raw->StoreIntSetting("VersionVar", 0x7FFF0000));
  EXPECT_EQ(MakeModuleSettings(Program())->VersionText(), "");
  // Reloading drops the stored VersionVar for later tests.
  s->ReloadSettings();
}
