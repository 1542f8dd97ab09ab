// Replaces one entry of this program's own import table for as long as the
// object lives, so a test can make a system call fail for the code linked
// into the program (and only for it).
#pragma once
#include <windows.h>

#include <cstring>

// Installed() is false when the DLL or function is not imported by that name (entries imported by
// ordinal are skipped), and then the destructor writes nothing back.
class IatPatch {
 public:
  IatPatch(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
      if (_stricmp(reinterpret_cast<char*>(base + imp->Name), dll) != 0) continue;
      // Names come from OriginalFirstThunk when the image has one, because the FirstThunk slots
      // hold resolved addresses once the loader has bound them.
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk
                                                                                         : imp->FirstThunk));
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
        // The slot and its earlier value are kept so the destructor can restore it and Original()
        // can reach the real function.
        slot_ = reinterpret_cast<void**>(&slots->u1.Function);
        original_ = *slot_;
        Write(replacement);
        return;
      }
    }
  }
  IatPatch(const IatPatch&) = delete;
  IatPatch& operator=(const IatPatch&) = delete;
  ~IatPatch() {
    if (slot_) Write(original_);
  }
  bool Installed() const { return slot_ != nullptr; }
  void* Original() const { return original_; }

 private:
  // The slot's page is made writable for the store, and then its earlier protection is put back.
  void Write(void* value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, old, &old);
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
