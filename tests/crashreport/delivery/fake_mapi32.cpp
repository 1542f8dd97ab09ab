// A stand-in for the mail client's "mapi32.dll": MAPISendMail writes what it
// was given to the file named by FAKE_MAPI_RECORD and answers with the number
// in FAKE_MAPI_ANSWER (0 when unset).
#include <windows.h>

#include <mapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
  char text[1024] = {};
  const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
  return n > 0 && n < sizeof text ? std::string(text, n) : std::string();
}

std::string Text(const char* p) { return p ? p : "<nil>"; }

}  // namespace

extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message,
                                                           FLAGS flags, ULONG reserved) {
  const std::string recordPath = Env("FAKE_MAPI_RECORD");
  if (!recordPath.empty()) {
    std::string record = "session=" + std::to_string(session) + "\nowner=" + (uiParam ? "set" : "none") +
                         "\nflags=" + std::to_string(flags) + "\nreserved=" + std::to_string(reserved) +
                         "\nsubject=" + Text(message->lpszSubject) + "\nbody=" + Text(message->lpszNoteText) + "\n";
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
      const MapiRecipDesc& r = message->lpRecips[i];
      record += "to=" + std::to_string(r.ulRecipClass) + "|" + Text(r.lpszName) + "|" + Text(r.lpszAddress) + "\n";
    }
    for (ULONG i = 0; i < message->nFileCount; ++i) {
      const MapiFileDesc& f = message->lpFiles[i];
      // Whether the file is there while the mail client has it.
      const bool present = f.lpszPathName && GetFileAttributesA(f.lpszPathName) != INVALID_FILE_ATTRIBUTES;
      record += "file=" + std::to_string(static_cast<LONG>(f.nPosition)) + "|" + Text(f.lpszPathName) + "|" +
                Text(f.lpszFileName) + "|" + (present ? "present" : "missing") + "\n";
    }
    FILE* out = fopen(recordPath.c_str(), "wb");
    if (out) {
      fwrite(record.data(), 1, record.size(), out);
      fclose(out);
    }
  }
  return static_cast<ULONG>(strtoul(Env("FAKE_MAPI_ANSWER").c_str(), nullptr, 10));
}
