/*
 * Declares the three C-linkage functions this test executable exports.
 */
#pragma once
extern "C" {
int CrashkitNamedExport(int x);
int CrashkitUnnamedExport(int x);
int CrashkitMangledExport(int x);
}
