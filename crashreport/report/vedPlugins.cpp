// The process-wide list of report plug-ins and the start-up registration of
// the built-in ones.
#include "vedPlugins.h"

#include "text/string_routines.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace crashreport {
namespace {

// The mutex guards entries; every function that reads or changes entries holds it.
struct PluginList {
  std::mutex lock;
  std::vector<TReportPlugin> entries;
};

// Built on first use, so registrations from any start-up code find it.
PluginList& Plugins() {
  static PluginList list;
  return list;
}

// Atomic, so the listing can be set and read without taking the plug-in list's mutex.
std::atomic<TDisAsmListingProc> listingSlot{nullptr};

// The built-in plug-ins join at start-up and leave at shutdown; the nesting
// counter keeps each step to one run however often it is asked for.
struct BuiltInPlugins {
  // Shared by every instance, so only the first construction and the last destruction do any work.
  static inline int nesting = 0;
  BuiltInPlugins() {
    if (nesting++ != 0) return;
    AddReportPlugin("hardware", "list of installed hardware", HardwareListText, true);
    AddReportPlugin("processes", "list of running processes", ProcessListText, true);
    AddReportPlugin("modules", "list of loaded modules", ModuleListText, true);
    SetDisAsmListing(crashkit::DisassembleFunction);
  }
  ~BuiltInPlugins() {
    // Removes in the reverse order of registration. Each removal drops only the first entry with
    // that name.
    if (--nesting != 0) return;
    RemoveReportPlugin("modules");
    RemoveReportPlugin("processes");
    RemoveReportPlugin("hardware");
  }
};
// The single instance: its constructor registers the built-ins during this file's static
// initialisation, and its destructor removes them at exit.
const BuiltInPlugins builtInPlugins;

}  // namespace

namespace {

// Appends without checking for an existing name. With duplicates, FindReportPlugin and
// RemoveReportPlugin act on the earliest entry.
void AddEntry(TReportPlugin plugin) {
  PluginList& list = Plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  list.entries.push_back(std::move(plugin));
}

}  // namespace

void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginProc proc,
                     bool ownSection) {
  AddEntry({name, description, proc, ownSection});
}

void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginExceptionProc proc,
                     bool ownSection) {
  // The other overloads leave the plain proc null and set only their own field, so each entry
  // holds exactly one proc.
  TReportPlugin plugin{name, description, nullptr, ownSection};
  plugin.exceptionProc = proc;
  AddEntry(std::move(plugin));
}

void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginWideProc proc,
                     bool ownSection) {
  TReportPlugin plugin{name, description, nullptr, ownSection};
  plugin.wideProc = proc;
  AddEntry(std::move(plugin));
}

void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginWideExceptionProc proc,
                     bool ownSection) {
  TReportPlugin plugin{name, description, nullptr, ownSection};
  plugin.wideExceptionProc = proc;
  AddEntry(std::move(plugin));
}

// Calls the first non-null proc in this order: plain, exception, wide, wide-with-exception. Only
// the exception variants receive the exception, and wide text is converted to ANSI. An entry with
// no proc gives an empty string.
std::string ReportPluginText(const TReportPlugin& plugin, IMEException* exception) {
  std::string text;
  std::wstring wide;
  if (plugin.proc) {
    plugin.proc(text);
  } else if (plugin.exceptionProc) {
    plugin.exceptionProc(exception, text);
  } else if (plugin.wideProc) {
    plugin.wideProc(wide);
    text = crashkit::WideToAnsiText(wide.c_str());
  } else if (plugin.wideExceptionProc) {
    plugin.wideExceptionProc(exception, wide);
    text = crashkit::WideToAnsiText(wide.c_str());
  }
  return text;
}

void RemoveReportPlugin(const std::string& name) {
  PluginList& list = Plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  auto it = std::find_if(list.entries.begin(), list.entries.end(),
                         [&](const TReportPlugin& plugin) { return plugin.name == name; });
  if (it != list.entries.end()) list.entries.erase(it);
}

void ClearReportPlugins() {
  PluginList& list = Plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  list.entries = {};
}

std::vector<TReportPlugin> ReportPlugins() {
  PluginList& list = Plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  // Returns a copy, so callers can iterate it without the lock while other threads add or remove
  // entries.
  return list.entries;
}

bool FindReportPlugin(const std::string& name, TReportPlugin& plugin) {
  PluginList& list = Plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  for (const TReportPlugin& entry : list.entries) {
    if (entry.name == name) {
      plugin = entry;
      return true;
    }
  }
  return false;
}

// Stays nullptr until SetDisAsmListing is called.
TDisAsmListingProc DisAsmListing() { return listingSlot.load(); }
void SetDisAsmListing(TDisAsmListingProc listing) { listingSlot.store(listing); }

}  // namespace crashreport
