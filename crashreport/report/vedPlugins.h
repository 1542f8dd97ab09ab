// Report plug-ins: named text procedures that add sections (or header items)
// to a bug report. The setting "Plugins" says which registered plug-ins a
// report uses. Three plug-ins come built in and register themselves at
// start-up, in this order: "hardware", "processes" and "modules". The
// disassembler's function listing is linked into the report's disassembly
// section through a slot of its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x86/x86_disassembly.h"

namespace crashreport {

class IMEException;

// Fills the plug-in's text: lines separated by CR LF, no leading line break.
// A plug-in may also take the exception the report is about, and may give
// wide text (put into the report in the system's code page).
using TReportPluginProc = void (*)(std::string& text);
using TReportPluginExceptionProc = void (*)(IMEException* exception, std::string& text);
using TReportPluginWideProc = void (*)(std::wstring& text);
using TReportPluginWideExceptionProc = void (*)(IMEException* exception, std::wstring& text);

// One of the procedures is set.
struct TReportPlugin {
  std::string name;
  std::string description;
  TReportPluginProc proc = nullptr;
  bool ownSection = false;
  TReportPluginExceptionProc exceptionProc = nullptr;
  TReportPluginWideProc wideProc = nullptr;
  TReportPluginWideExceptionProc wideExceptionProc = nullptr;
};

// Appends an entry (no check for duplicates).
void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginProc proc,
                     bool ownSection);
void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginExceptionProc proc,
                     bool ownSection);
void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginWideProc proc,
                     bool ownSection);
void AddReportPlugin(const std::string& name, const std::string& description, TReportPluginWideExceptionProc proc,
                     bool ownSection);
// The plug-in's text for a report of that exception.
std::string ReportPluginText(const TReportPlugin& plugin, IMEException* exception);
// Removes the first entry of exactly that name (case-sensitive); the order of
// the rest stays.
void RemoveReportPlugin(const std::string& name);
// A copy of the list in registration order.
std::vector<TReportPlugin> ReportPlugins();
// Empties the list (the reporter's end).
void ClearReportPlugins();
// The first registered plug-in of that name (case-sensitive); false if none.
bool FindReportPlugin(const std::string& name, TReportPlugin& plugin);

// The disassembler's function listing as the report's disassembly section
// calls it; nullptr while no disassembler is linked.
using TDisAsmListingProc = bool (*)(const void* address, std::string& text, const void* markAddress,
                                    crashkit::TFunctionInfo& info, uint32_t options, uint32_t maxLines);
TDisAsmListingProc DisAsmListing();
void SetDisAsmListing(TDisAsmListingProc listing);

// --- the built-in plug-ins ---------------------------------------------------

// "hardware": the present devices by class; the list prepared at start-up
// once that preparation runs (it is waited for), else made at the call.
void HardwareListText(std::string& text);
// Starts making the hardware list on a thread of its own; false (with the
// list made at each call) when the thread cannot be started.
bool PrepareHardwareList();
// "processes": the running processes.
void ProcessListText(std::string& text);
// "modules": the loaded modules with versions and folders.
void ModuleListText(std::string& text);

// The devices of the hardware section, sorted by class and description
// (both ignoring case; equal descriptions are all kept).
struct THardwareDevice {
  std::string description;
  std::string driverKey;  // below the root key given to the writer; empty: none
};
struct THardwareClass {
  std::string name;
  std::vector<THardwareDevice> devices;
};
using THardwareList = std::vector<THardwareClass>;
// What the setup API tells of one present device (texts; empty when absent).
struct TDeviceProperties {
  std::string className, hardwareId, classGuid, friendlyName, deviceDescription, driver;
};
// Whether the device is listed, and under which class: legacy drivers,
// unknown devices, volumes and software-enumerated ("sw\") devices are not;
// the class is the readable name of its class key (classKey + class GUID,
// below root) when that has one; a device without class is not listed, nor
// one whose driver key (classKey + driver) says "hidden" (Characteristics,
// 4 bytes, bit 3). The description is the friendly name, else the device
// description.
bool ListedDevice(const TDeviceProperties& device, HKEY root, const std::string& classKey, std::string& className,
                  THardwareDevice& listed);
void AddHardwareDevice(THardwareList& list, const std::string& className, const std::string& description,
                       const std::string& driverKey);
// "+ class" lines, each followed by "  - description" lines; a device whose
// driver key names a provider other than Microsoft gets " (driver version)".
// The driver keys are read below driverRoot.
std::string HardwareListToText(const THardwareList& list, HKEY driverRoot);

// One process of the process section.
struct TProcessRecord {
  std::string name;
  std::string folder;
  uint32_t id = 0;
  uint32_t session = 0;
  int32_t priorityClass = -1;  // -1: unknown
  uint32_t gdiObjects = 0;
  uint32_t userObjects = 0;
};
std::string PriorityClassName(int32_t priorityClass);
// The aligned lines of the process section, in the records' order.
std::string ProcessListToText(const std::vector<TProcessRecord>& processes);

// One module of the module section.
struct TModuleRecord {
  uintptr_t handle = 0;
  std::string name;
  std::string folder;   // ends with "\"
  std::string version;  // "a.b.c.d", empty without a version resource
};
// The loaded modules in address order.
std::vector<TModuleRecord> ModuleRecords();
std::string ModuleListToText(const std::vector<TModuleRecord>& modules);

}  // namespace crashreport
