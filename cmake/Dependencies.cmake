# Every dependency comes from a Debian package installed by scripts/setup.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(simdjson REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
# The X11 ports (hot key) talk to the server through xcb, without Qt.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The Qt windows set their X properties and read X Input raw presses on Qt's own connection.
pkg_check_modules(XCB_XINPUT REQUIRED IMPORTED_TARGET xcb-xinput)
# Only the app's views (and later its shell) link Qt; the engine and the command-line modes do not.
find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
if(KORVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KORVANE_BENCH)
  find_package(benchmark REQUIRED)
endif()
