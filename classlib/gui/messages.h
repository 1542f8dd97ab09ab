// Window messages as the class library sees them: the message record, the
// method reference a control's message procedure is, and the class library's
// own component and control-notification message numbers.
#pragma once
#include <windows.h>
#include <cstdint>

namespace classlib {

// One message on its way through a control: number, parameters, result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// A bound method `void (TMessage&)`: the object and a plain function that calls
// the method on it. Two references are equal when both halves are, so a
// message procedure can be compared with the control's own.
struct TWndMethod {
  void* Data = nullptr;
  void (*Code)(void* self, TMessage& message) = nullptr;

  void operator()(TMessage& message) const { Code(Data, message); }
  explicit operator bool() const { return Code != nullptr; }
  bool operator==(const TWndMethod&) const = default;

  template <class C, void (C::*Method)(TMessage&)>
  static TWndMethod Of(C* object) {
    return {object, [](void* self, TMessage& m) { (static_cast<C*>(self)->*Method)(m); }};
  }
};

// Component messages (sent between class-library objects, never by the system).
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0;
constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;
constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr UINT CM_FONTCHANGED = CM_BASE + 15;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 17;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;       // 0xB012
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_MENUCHANGED = CM_BASE + 21;
constexpr UINT CM_APPKEYDOWN = CM_BASE + 22;
constexpr UINT CM_RECREATEWND = CM_BASE + 27;
constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 33;
constexpr UINT CM_HINTSHOW = CM_BASE + 48;          // 0xB030
constexpr UINT CM_RELEASE = CM_BASE + 51;
constexpr UINT CM_ACTIONUPDATE = CM_BASE + 63;
constexpr UINT CM_ACTIONEXECUTE = CM_BASE + 64;     // 0xB040

// Control notifications: a parent reflects WM_COMMAND, WM_NOTIFY, ... to the
// child control that caused them, as message CN_BASE + the window message.
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_CHARTOITEM = CN_BASE + WM_CHARTOITEM;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_COMPAREITEM = CN_BASE + WM_COMPAREITEM;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr UINT CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr UINT CN_SYSCHAR = CN_BASE + WM_SYSCHAR;

}  // namespace classlib
