// A small DLL whose copies the map cache tests load, describe and rewrite.
extern "C" __declspec(dllexport) int MapProbeAlpha(int x) { return x * 7 + 1; }
extern "C" __declspec(dllexport) int MapProbeBeta(int x) { return x ^ 0x3C; }
