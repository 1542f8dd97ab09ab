// Functions the image-tool test executable exports, so that it can look
// itself up as a PE image.
#include "image_exports.h"

extern "C" {
int CrashkitNamedExport(int x) { return x + 1; }
int CrashkitUnnamedExport(int x) { return x + 2; }
int CrashkitMangledExport(int x) { return x + 3; }
}
