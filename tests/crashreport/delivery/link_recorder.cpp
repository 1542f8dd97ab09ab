// Stands in for the program registered for "mailto" or "http": writes its
// command line to the file named by LINK_RECORD_FILE, then ends.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("LINK_RECORD_FILE", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 2;
  // Written under another name first, so a reader never sees half a line.
  char partial[MAX_PATH + 8];
  snprintf(partial, sizeof partial, "%s.part", path);
  FILE* out = fopen(partial, "wb");
  if (!out) return 1;
  const char* line = GetCommandLineA();
  fwrite(line, 1, strlen(line), out);
  fclose(out);
  return MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
