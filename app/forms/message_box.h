// The program's message boxes go through one replaceable function, so that
// a test can answer them instead of a user.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

using TMessageBoxHandler = std::function<int(HWND owner, const std::string& text, UINT flags)>;

// Shows a message box with the default caption; returns the button chosen.
// A text too large for the screen is cut to fit it (FitMessageText).
int ShowMessageBox(HWND owner, const std::string& text, UINT flags);
// The same with a UTF-16 text (a handler gets it in the system code page).
int ShowMessageBox(HWND owner, const std::wstring& text, UINT flags);
// Replaces the handler (an empty one restores the real message box).
void SetMessageBoxHandler(TMessageBoxHandler handler);
