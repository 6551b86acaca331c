#pragma once
// How the `korvane` executable reaches the tray app: the app lives in a shared module beside
// the executable, loaded only in the app mode, so the command-line modes load no Qt library.
// This header holds no Qt and is all that the process entry sees of the app.

namespace korvane {

// The module's file name; it lies in the folder of the running executable (/proc/self/exe).
inline constexpr const char* kAppModuleFile = "korvane-app.so";
// Its entry point, `int korvane_app_main(int argc, char** argv)`: runs the app's event loop
// and returns the process's exit status.
inline constexpr const char* kAppEntrySymbol = "korvane_app_main";
using AppEntry = int (*)(int argc, char** argv);

}  // namespace korvane

extern "C" int korvane_app_main(int argc, char** argv);
