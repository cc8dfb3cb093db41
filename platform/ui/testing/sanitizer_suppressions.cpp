// What the sanitizers are told about the system's Qt and fontconfig, in every program that shows
// dialogs under test. Both come from the distribution, built without the sanitizers:
// - the thread sanitizer cannot see Qt's own locks and atomics, so allocations and frees that Qt's
//   threads (its thread pools, the offscreen platform) order among themselves look like races;
//   interceptors called from Qt's libraries are ignored, while every access of our own
//   (instrumented) code stays checked;
// - fontconfig keeps its caches until the process ends, which the leak checker reports.
// The runtime looks these functions up in the program, so they are compiled into each test.

extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libfontconfig.so.1\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so.1\n";
}
