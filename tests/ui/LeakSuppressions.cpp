// Fontconfig keeps its configuration for the life of the process and never frees parts of
// it; those blocks are fontconfig's, not the toolkit's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
