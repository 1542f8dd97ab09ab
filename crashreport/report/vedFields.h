// Two small thread-safe lists that carry named data through the crash
// reporter: TIMEFields (ordered name → content pairs) and TIMEAttachments
// (files to attach: path, send-as name, zip name, form-field name). Both can
// mirror every change into a setting of their owner ("AddFields",
// "AddAttachs").
//
// Persisted forms: "name=content|name=content" and
// "file>sendas>zip>field|...". A "|", "=", ">" or "^" inside a name or
// content is written with a leading "^", so lists read back as written;
// backslashes in paths stay as they are.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace crashreport {

using crashkit::NVRef;

// {AF0EA7A7-2B36-46FD-BF2E-245ABA2740E2}
constexpr GUID IID_IMEFields = {0xAF0EA7A7, 0x2B36, 0x46FD, {0xBF, 0x2E, 0x24, 0x5A, 0xBA, 0x27, 0x40, 0xE2}};
// {D9EED670-C965-403D-92E0-BF11D854911D}
constexpr GUID IID_IMEFieldsEx = {0xD9EED670, 0xC965, 0x403D, {0x92, 0xE0, 0xBF, 0x11, 0xD8, 0x54, 0x91, 0x1D}};
// {7DE1DA9C-28D7-4527-954F-F951B88BEE41}
constexpr GUID IID_IMEAttachments = {0x7DE1DA9C, 0x28D7, 0x4527, {0x95, 0x4F, 0xF9, 0x51, 0xB8, 0x8B, 0xEE, 0x41}};
// {1E8B96CB-8314-4C9E-A327-7CDA83A55982}
constexpr GUID IID_IMEAttachmentsOwner = {0x1E8B96CB, 0x8314, 0x4C9E, {0xA3, 0x27, 0x7C, 0xDA, 0x83, 0xA5, 0x59, 0x82}};

class IMEFields : public IUnknown {
 public:
  virtual void EnterList() = 0;
  virtual void LeaveList() = 0;
  virtual int EntryCount() = 0;
  virtual std::string NameAt(int index) = 0;
  virtual void RenameAt(int index, const std::string& name) = 0;
  virtual int FieldIndexByName(const std::string& name) = 0;
  // Leaves content unchanged when there is no such pair.
  virtual void ContentOf(const std::string& name, std::string& content) = 0;
  virtual void PutContent(const std::string& name, const std::string& content) = 0;
  virtual void AddPair(const std::string& name, const std::string& content) = 0;
  virtual void InsertPair(int index, const std::string& name, const std::string& content) = 0;
  virtual void RemoveAt(int index) = 0;
  virtual void RemoveName(const std::string& name) = 0;
  virtual NVRef<IMEFields> CopyList() = 0;
};

class IMEFieldsEx : public IUnknown {
 public:
  virtual void DetachException() = 0;
  virtual void DetachSettings() = 0;
  virtual void PutInsertIndex(int index) = 0;
  virtual void AllowData() = 0;
};

class IMEAttachments : public IUnknown {
 public:
  virtual void EnterList() = 0;
  virtual void LeaveList() = 0;
  virtual int EntryCount() = 0;
  virtual bool AttachmentAt(int index, std::string& file, std::string& sendAs, std::string& zip,
                            std::string& field) = 0;
  virtual void AddAttachment(const std::string& file, const std::string& sendAs, const std::string& zip,
                             const std::string& field) = 0;
  virtual bool RemoveFile(const std::string& file) = 0;
  virtual void RemoveAll() = 0;
  virtual NVRef<IMEAttachments> CopyList() = 0;
};

class IMEAttachmentsOwner : public IUnknown {
 public:
  virtual void DetachSettings() = 0;
};

// What a list tells its owners. Settings get the whole list in its persisted
// form; an owning exception is bracketed around locks and told of changes.
class IMEListOwner {
 public:
  virtual void StoreListText(const char* key, const std::string& text) = 0;

 protected:
  ~IMEListOwner() = default;
};
class IMEFieldsException {
 public:
  virtual void BeginReportUpdate() = 0;
  virtual void EndReportUpdate() = 0;
  virtual void ReportModified() = 0;

 protected:
  ~IMEFieldsException() = default;
};

// Escaping of the persisted forms.
std::string EscapeListPart(const std::string& text);
std::string UnescapeListPart(const std::string& text);
// Splits at every unescaped delimiter (at most maxParts parts: the last takes
// the rest); the parts keep their escapes.
std::vector<std::string> SplitListText(const std::string& text, char delimiter, size_t maxParts = SIZE_MAX);

// A new fields list; it ignores additions until AllowData (unless accepting).
NVRef<IMEFields> CreateFieldList(IMEFieldsException* exception, IMEListOwner* settings, bool accepting);
// A new empty attachment list without owner.
NVRef<IMEAttachments> CreateAttachmentList();
// The lists of a settings object: filled from the persisted text, then owned
// (so filling writes nothing back).
NVRef<IMEFields> CreateSettingsFieldList(IMEListOwner* settings, const std::string& text);
NVRef<IMEAttachments> CreateSettingsAttachmentList(IMEListOwner* settings, const std::string& text);

// Persisted forms of whole lists (read from and written to the settings).
std::string FieldsToText(IMEFields* fields);
std::string AttachmentsToText(IMEAttachments* attachments);

}  // namespace crashreport
