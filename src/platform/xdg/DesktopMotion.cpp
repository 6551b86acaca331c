/*
 * Reads one boolean desktop setting through GSettings and maps it to full or reduced motion. Each
 * check that finds no source, schema, key or boolean type answers full, so reduced comes only from
 * a value of false that was really read. The GLib handles sit in owners that drop their reference
 * on every early return.
 */
#include "platform/xdg/DesktopMotion.h"

#include <gio/gio.h>

#include <memory>

namespace korvane {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

struct SourceUnref {
    void operator()(GSettingsSchemaSource* source) const { g_settings_schema_source_unref(source); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

DesktopMotion desktopMotion(const std::string& schemaDir) {
    std::unique_ptr<GSettingsSchemaSource, SourceUnref> own;
    GSettingsSchemaSource* source = nullptr;
    if (schemaDir.empty()) {
        source = g_settings_schema_source_get_default();  // not owned; none without schemas
    } else {
        own.reset(
            g_settings_schema_source_new_from_directory(schemaDir.c_str(), nullptr, TRUE, nullptr));
        // The folder's source has no parent, so a schema missing from the folder is not looked up
        // among the installed ones. A folder that cannot be loaded leaves this null.
        source = own.get();
    }
    if (!source) return DesktopMotion::full;
    // Looked up first: g_settings_new on a missing schema or key aborts the process.
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source, kSchema, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), kKey)) return DesktopMotion::full;
    std::unique_ptr<GSettingsSchemaKey, decltype(&g_settings_schema_key_unref)> key(
        g_settings_schema_get_key(schema.get(), kKey), &g_settings_schema_key_unref);
    // g_settings_get_boolean may only be used on a boolean key, so a schema that gives this key
    // another type is turned away before the read.
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                              G_VARIANT_TYPE_BOOLEAN))
        return DesktopMotion::full;
    std::unique_ptr<GSettings, ObjectUnref> settings(
        g_settings_new_full(schema.get(), nullptr, nullptr));
    if (!settings) return DesktopMotion::full;
    return g_settings_get_boolean(settings.get(), kKey) ? DesktopMotion::full
                                                        : DesktopMotion::reduced;
}

}  // namespace korvane
