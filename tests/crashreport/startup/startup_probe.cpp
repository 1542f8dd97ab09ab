// A console program that starts and closes its crash reporter the way a
// program does and prints what start-up left behind: the main thread's
// label, the handler thread, the taken-over exception times, whether the
// restart hand-over is gone, and the optional header as calibrated.
//   startup_probe          start, print, close
//   startup_probe wait     only waits (the stand-in for a previous instance)
#include <windows.h>

#include <cstdio>
#include <string>

#include "system/system_tools.h"
#include "text/string_routines.h"
#include "base/vedBase.h"
#include "catching/vedCatch.h"
#include "report/vedException.h"
#include "report/vedPlugins.h"
#include "startup/vedStartup.h"

namespace {

using namespace crashreport;

void Say(const std::string& line) {
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

void IgnoreException(IMEException*, bool&) {}
void IgnoreAction(uint8_t, IMEException*, bool&) {}
void NoText(std::string&) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "wait") {
    Sleep(INFINITE);
    return 0;
  }
  const bool started = ReporterUnitInitialization();
  Say(std::string("started: ") + (started ? "yes" : "no"));
  const uint32_t main = MainThreadIdOfProcess();
  Say("main thread: " + ThreadLabel(main, true) + (main == GetCurrentThreadId() ? ", this thread" : ", another thread"));
  const uint32_t handler = HandlerThreadId.load();
  Say(std::string("handler thread: ") + (handler && handler != 0xFFFFFFFF ? "running" : "none"));

  int64_t times[10];
  ExceptionTimes(times);
  std::string ring;
  for (int64_t time : times) ring += (ring.empty() ? "" : ",") + std::to_string(time);
  Say("ring: " + ring);
  const std::string restart = "vedUdivezRestart" + crashkit::CardinalToHexPadded(GetCurrentProcessId(), 1, '0');
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, restart.c_str());
  Say(std::string("restart section: ") + (section ? "kept" : "released"));
  if (section) CloseHandle(section);

  const HMODULE base = GetModuleHandleA(nullptr);
  const IMAGE_OPTIONAL_HEADER32& header = crashkit::GetPeNtHeaders(base)->OptionalHeader;
  Say("anchors: base=" + Hex(reinterpret_cast<uint32_t>(base)) +
      " code=" + Hex(reinterpret_cast<uint32_t>(&CalibrationCodeAnchor)) +
      " data=" + Hex(reinterpret_cast<uint32_t>(&CalibrationDataAnchor)));
  Say("header: " + Hex(header.BaseOfCode) + " " + Hex(header.BaseOfData) + " " + Hex(header.SizeOfCode) + " " +
      Hex(header.SizeOfInitializedData) + " " + Hex(header.SizeOfUninitializedData));

  // What the program registered goes with the reporter's end.
  RegisterExceptionHandler(hkException, hmHandlerThread, 1, IgnoreException);
  RegisterExceptionHandler(hkHidden, hmHandlerThread, 0, IgnoreException);
  RegisterActionHandler(hmHandlerThread, IgnoreAction);
  AddReportPlugin("probe", "a plug-in of the program", NoText, false);
  ReporterUnitFinalization();
  Say(std::string("after close: handler thread ") +
      (HandlerThreadId.load() == 0xFFFFFFFF ? "ended" : "still there"));
  int handlerKinds = 0;
  for (uint8_t kind : {hkException, hkAction, hkHidden}) handlerKinds += AnyHandlerOfKind(kind);
  Say("after close: handler lists in use " + std::to_string(handlerKinds) + ", plug-ins " +
      std::to_string(ReportPlugins().size()));
  return 0;
}
