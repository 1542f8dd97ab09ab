// The attachments of a delivery: the progress window with the channel's
// areas, and the files to send, those sharing a zip name packed into one
// archive in the temporary folder.

#include <algorithm>
#include <cctype>

#include "text/string_routines.h"
#include "base/vedBase.h"
#include "vedDelivery.h"
#include "report/vedFields.h"
#include "settings/vedSettings.h"
#include "compress/compression.h"

namespace crashreport {

namespace {

// Converts from the ANSI code page to UTF-16 in two passes: the first call only measures the
// length in wide characters, the second fills a string of exactly that size. Empty text returns at
// once, so the API is never called with a length of zero.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// Sizes are compared first, so std::equal never reads past the end of b. The cast to unsigned char
// keeps bytes above 127 from reaching tolower as negative values.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
         });
}

// One attachment as the list reported it. An empty zip means the file goes unpacked.
struct TEntry {
  std::string file, sendAs, zip, field;
};

// Adds the window's areas in the order a send passes through them. Authentication weighs 200 and
// every other area 100. Example: HTTP with attachments gives preparation, connect, fields,
// attachments, final. With no channel only the preparation area is added.
void AppendAreas(IMESettings* settings, TNetworkChannel channel, bool anyAttachment, crashkit::IProgressAlert* progress) {
  progress->AppendArea(settings->PrepAttMsg(), 100);
  if (channel == TNetworkChannel::none) return;
  const bool smtp = channel == TNetworkChannel::smtpServer || channel == TNetworkChannel::smtpClient;
  if (channel == TNetworkChannel::smtpServer) progress->AppendArea(settings->MxLookMsg(), 100);
  progress->AppendArea(settings->ConnMsg(), 100);
  if (smtp) {
    progress->AppendArea(settings->AuthMsg(), 200);
    progress->AppendArea(settings->SendMailMsg(), 100);
  }
  if (channel == TNetworkChannel::http) progress->AppendArea(settings->FieldMsg(), 100);
  if (anyAttachment) progress->AppendArea(settings->SendAttMsg(), 100);
  progress->AppendArea(settings->SendFinalMsg(), 100);
}

}  // namespace

void GatherAttachments(IMESettings* settings, IMEAttachments* list, HWND owner, bool hidden, bool inThread,
                       TNetworkChannel channel, crashkit::ProgressAlertRef& progress, TAttachmentArrays& arrays) {
  std::vector<TEntry> entries;
  // The entries are copied between EnterList and LeaveList, so the list is already left while
  // files are checked and archives are written.
  list->EnterList();
  for (int i = 0; i < list->EntryCount(); ++i) {
    TEntry e;
    if (list->AttachmentAt(i, e.file, e.sendAs, e.zip, e.field)) entries.push_back(e);
  }
  list->LeaveList();

  // The window is created and given its areas even when hidden. It is only opened when not hidden
  // or when AutoSendBox is on. On a thread it gets no owner.
  progress = crashkit::NewProgressWindow(settings->SendBoxTitle(), settings->ModuleHandle(), "MEISEND32");
  if (progress) {
    AppendAreas(settings, channel, !entries.empty(), progress.get());
    if (!hidden || settings->AutoSendBox()) progress->Open(inThread ? nullptr : owner, !inThread);
  }

  // Each zip group is handled at its first entry, which collects every member from the whole list.
  // usedZips makes the group's later entries skip.
  std::vector<std::string> usedZips;
  for (const TEntry& entry : entries) {
    const std::string file = AbsolutePath(entry.file);
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (entry.zip.empty()) {
      arrays.files.push_back(file);
      arrays.sendAsNames.push_back(entry.sendAs);
      arrays.fieldNames.push_back(entry.field);
      continue;
    }
    if (std::any_of(usedZips.begin(), usedZips.end(), [&](const std::string& z) { return SameNoCase(z, entry.zip); }))
      continue;
    usedZips.push_back(entry.zip);
    std::vector<std::wstring> files;
    std::vector<std::wstring> storedNames;
    for (const TEntry& member : entries) {
      if (!SameNoCase(member.zip, entry.zip)) continue;
      files.push_back(Wide(AbsolutePath(member.file)));
      // Inside the archive a member is stored under its send-as name, or under its own file name
      // when that is empty.
      storedNames.push_back(Wide(member.sendAs.empty() ? FileNamePart(member.file) : member.sendAs));
    }
    // The zip name serves as the archive's file name in the temporary folder, its send-as name and
    // its field name.
    const std::string archive = TempFolder() + entry.zip;
    if (crashkit::WriteZipFile(Wide(archive), files, static_cast<int>(files.size()) - 1, storedNames)) {
      arrays.files.push_back(archive);
      arrays.sendAsNames.push_back(entry.zip);
      arrays.fieldNames.push_back(entry.zip);
    } else {
      OutputDebugStringA(("report delivery: the archive " + archive + " could not be written\n").c_str());
    }
  }
  // Closes the preparation area, the first one AppendAreas added.
  if (progress) progress->FinishArea();
}

}  // namespace crashreport
