/*
 * Compiles small GSettings schemas into temporary folders and checks the motion setting
 * desktopMotion reads from each. In these cases reduced motion comes solely from a boolean
 * enable-animations key with default false in the interface schema; a missing folder, schema or
 * key, or a key of another type, gives full motion.
 */
#include "platform/xdg/DesktopMotion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

constexpr const char* kCompiler = "/usr/bin/glib-compile-schemas";

std::string schema(const std::string& id, const std::string& keys) {
    return "<schemalist><schema id=\"" + id + "\" path=\"/" + id + "/\">" + keys +
           "</schema></schemalist>";
}

// value is GVariant text, so a string default carries its own quotes, as in '24h', while a boolean
// is a bare true or false.
std::string key(const std::string& name, const std::string& type, const std::string& value) {
    return "<key name=\"" + name + "\" type=\"" + type + "\"><default>" + value +
           "</default></key>";
}

TEST(DesktopMotion, ReadsTheDesktopsAnimationSwitchElseFullMotion) {
    if (access(kCompiler, X_OK) != 0) GTEST_SKIP() << "glib-compile-schemas is not installed";
    // Defaults only: nothing of the user's own settings is read or written.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    const std::string interface = "org.gnome.desktop.interface";
    const struct {
        const char* name;
        std::string xml;  // empty: a folder without schemas
        DesktopMotion motion;
    } cases[] = {
        {"animations on", schema(interface, key("enable-animations", "b", "true")),
         DesktopMotion::full},
        {"animations off", schema(interface, key("enable-animations", "b", "false")),
         DesktopMotion::reduced},
        {"schema without the key", schema(interface, key("clock-format", "s", "'24h'")),
         DesktopMotion::full},
        {"key of another type", schema(interface, key("enable-animations", "s", "'no'")),
         DesktopMotion::full},
        {"another schema only", schema("org.example.other", key("enable-animations", "b", "false")),
         DesktopMotion::full},
        {"no schemas", "", DesktopMotion::full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        // Creates the folder even when no schema is written, so the empty case differs from the
        // nonexistent path checked at the end.
        home.write("schemas/keep", "");
        const std::string dir = home.at("schemas");
        if (!c.xml.empty()) {
            home.write("schemas/test.gschema.xml", c.xml);
            // The compiler leaves gschemas.compiled in the same folder, and that is the file GLib
            // loads; the XML alone would not be seen.
            const std::string command = std::string(kCompiler) + " '" + dir + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
        EXPECT_EQ(desktopMotion(dir), c.motion);
    }
    EXPECT_EQ(desktopMotion("/nonexistent/schemas"), DesktopMotion::full);
}

}  // namespace
}  // namespace korvane
