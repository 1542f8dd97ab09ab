// Stands in for lame.exe: reads nothing, writes nothing, fails.
int main() { return 1; }
