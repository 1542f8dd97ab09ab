/*
 * Hands out window procedures that forward to bound methods. MakeObjectInstance takes a block from
 * a free list that AddPage refills one executable page at a time, writes the stub and method into
 * it, and returns the block itself as a WNDPROC. Calls to it land in StdWndProc, which dispatches
 * through GuardedDispatch. FreeObjectInstance puts blocks back, ObjectInstanceMethod recognises
 * live ones, and AllocateHWnd and DeallocateHWnd pair a hidden window with one block.
 */
#include "object_instance.h"

#include "guarded_dispatch.h"

#include <cstring>
#include <vector>

namespace classlib {

TInstanceExceptionHandler InstanceExceptionHandler = nullptr;

namespace {

// pop eax / push imm32 (this instance) / push eax / jmp rel32 StdWndProc
constexpr size_t kCodeSize = 12;

#pragma pack(push, 1)
// Packed so that Code starts the block: the block's address is both the returned WNDPROC and the
// value the stub pushes.
struct ObjectInstance {
  uint8_t Code[kCodeSize];
  TWndMethod Method;
  ObjectInstance* NextFree;
};
#pragma pack(pop)

constexpr size_t kPageSize = 4096;

ObjectInstance* freeList = nullptr;

// The stub slips the instance in ahead of the four window-procedure arguments, so it arrives as
// the first stdcall parameter while the return address still leads back to the system.
LRESULT __stdcall StdWndProc(ObjectInstance* instance, HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  GuardedDispatch(instance->Method, message);
  return message.Result;
}

void AddPage() {
  void* page = VirtualAlloc(nullptr, kPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  if (!page) throw std::bad_alloc();
  auto* first = static_cast<ObjectInstance*>(page);
  size_t count = kPageSize / sizeof(ObjectInstance);
  for (size_t i = 0; i < count; ++i) {
    first[i].NextFree = freeList;
    freeList = &first[i];
  }
}

bool IsOurInstance(const ObjectInstance* instance) {
  const uint8_t* code = instance->Code;
  if (code[0] != 0x58 || code[1] != 0x68 || code[6] != 0x50 || code[7] != 0xE9) return false;
  uint32_t self;
  std::memcpy(&self, code + 2, 4);
  return self == reinterpret_cast<uintptr_t>(instance);
}

}  // namespace

WNDPROC MakeObjectInstance(TWndMethod method) {
  if (!freeList) AddPage();
  ObjectInstance* instance = freeList;
  freeList = instance->NextFree;
  instance->NextFree = nullptr;
  instance->Method = method;
  uint8_t* code = instance->Code;
  uint32_t self = reinterpret_cast<uintptr_t>(instance);
  uint32_t target = reinterpret_cast<uintptr_t>(&StdWndProc);
  // The rel32 displacement is measured from the end of the 12-byte stub, where execution would
  // otherwise continue.
  uint32_t rel = target - (self + kCodeSize);
  code[0] = 0x58;  // pop eax        (return address)
  code[1] = 0x68;  // push imm32     (this instance)
  std::memcpy(code + 2, &self, 4);
  code[6] = 0x50;  // push eax       (return address back on top)
  code[7] = 0xE9;  // jmp rel32
  std::memcpy(code + 8, &rel, 4);
  FlushInstructionCache(GetCurrentProcess(), instance, kCodeSize);
  return reinterpret_cast<WNDPROC>(instance);
}

void FreeObjectInstance(WNDPROC instance) {
  if (!instance) return;
  auto* block = reinterpret_cast<ObjectInstance*>(instance);
  block->Method = {};
  // Overwriting the stub makes IsOurInstance reject the block, so ObjectInstanceMethod returns an
  // empty method for it.
  std::memset(block->Code, 0xCC, kCodeSize);
  block->NextFree = freeList;
  freeList = block;
}

TWndMethod ObjectInstanceMethod(WNDPROC instance) {
  if (!instance) return {};
  auto* block = reinterpret_cast<ObjectInstance*>(instance);
  MEMORY_BASIC_INFORMATION info{};
  // The page protection is checked first, so a procedure outside such memory is turned away before
  // its bytes are compared.
  if (!VirtualQuery(block, &info, sizeof info) || info.Protect != PAGE_EXECUTE_READWRITE) return {};
  return IsOurInstance(block) ? block->Method : TWndMethod{};
}

namespace {
const char kUtilWindowClass[] = "TPUtilWindow";

void RegisterUtilClass() {
  WNDCLASSA existing{};
  HINSTANCE module = GetModuleHandleA(nullptr);
  if (GetClassInfoA(module, kUtilWindowClass, &existing)) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = module;
  wc.lpszClassName = kUtilWindowClass;
  RegisterClassA(&wc);
}
}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  RegisterUtilClass();
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kUtilWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  // Without a method the window keeps DefWindowProcA.
  if (window && method) SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(MakeObjectInstance(method)));
  return window;
}

void DeallocateHWnd(HWND window) {
  if (!window) return;
  auto proc = reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
  DestroyWindow(window);
  // The procedure is read before DestroyWindow while the handle is valid; only a block made here
  // goes back to the list.
  if (proc != DefWindowProcA && ObjectInstanceMethod(proc)) FreeObjectInstance(proc);
}

}  // namespace classlib
