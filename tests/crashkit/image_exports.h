/*
 * Declares two C-linkage test functions, one of them named as an unnamed export.
 */
#pragma once
extern "C" {
int CrashkitNamedExport(int x);
int CrashkitUnnamedExport(int x);
}
