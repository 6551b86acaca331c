/*
 * Loads, stores and removes secrets through blocking libsecret calls. Each operation opens a
 * connection, copies its string views into null-terminated strings, builds an attribute table over
 * those copies and makes one service call with it. A connection that cannot be opened is reported
 * as unavailable, an error from the later call as refused. Results that need releasing go into
 * owning pointers straight away, so the early returns free what was acquired.
 */
#include "platform/LibsecretStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace korvane {

namespace {

// `unique_ptr` skips its deleter for a null pointer, so wrapping an error that was never set, or
// an empty list, needs no check.
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Each list node holds a reference to its item, so freeing the list has to drop those references
// too.
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        // Zero-filling leaves a null name in the slot after the two attributes, which is how
        // libsecret finds the end of the array.
        SecretSchema s{};
        s.name = "dev.korvane.Secret";
        // With no flags set, lookups match the schema name as well as the attributes, so an item
        // saved under another schema with the same service and account is not found.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// The attribute table refers to the strings; they must outlive it.
TablePtr attributes(const std::string& service, const std::string& account) {
    // No destroy functions are given, so releasing the table leaves the keys and values alone;
    // they belong to the literals and to the caller's strings.
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    return table;
}

// A connection of our own to the Secret Service, with an encrypted transfer session.
ServicePtr openService() {
    GError* raw = nullptr;
    // Opening constructs a separate service object, unlike `secret_service_get_sync`, which shares
    // one across the process.
    ServicePtr service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (error) service.reset();
    return service;
}

}  // namespace

Expected<std::optional<std::string>, SecretFailure> LibsecretStore::load(std::string_view service,
                                                                         std::string_view account,
                                                                         Interaction interaction) {
    ServicePtr connection = openService();
    if (!connection) return fail(SecretFailure::unavailable);
    // A string view need not end in a null byte, but the table's values must. Declared before
    // `query`, the copies are also destroyed after it.
    std::string serviceText(service), accountText(account);
    TablePtr query = attributes(serviceText, accountText);
    // Without SECRET_SEARCH_UNLOCK a locked item is still found, but its secret is not loaded
    // and nobody is asked to unlock it.
    int flags = SECRET_SEARCH_LOAD_SECRETS;
    if (interaction == Interaction::allowed) flags |= SECRET_SEARCH_UNLOCK;
    GError* raw = nullptr;
    ItemList items(secret_service_search_sync(connection.get(), schema(), query.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr,
                                              &raw));
    ErrorPtr error(raw);
    if (error) return fail(SecretFailure::refused);
    // Finding nothing is a success that holds an empty optional, so callers can tell a missing
    // secret from a failure.
    if (!items) return std::optional<std::string>();
    // Without `SECRET_SEARCH_ALL` the search returns at most one item, so the head is the whole
    // result. The list still owns it.
    auto* item = static_cast<SecretItem*>(items->data);
    // Checked before the secret is fetched, so a locked item is reported as locked and not as
    // refused for having no loaded value.
    if (secret_item_get_locked(item)) return fail(SecretFailure::locked);
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return fail(SecretFailure::refused);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The explicit length keeps any zero bytes inside the secret.
    return std::optional<std::string>(std::string(bytes, length));
}

Expected<void, SecretFailure> LibsecretStore::store(std::string_view service,
                                                    std::string_view account,
                                                    std::string_view label,
                                                    std::string_view secret) {
    ServicePtr connection = openService();
    if (!connection) return fail(SecretFailure::unavailable);
    std::string serviceText(service), accountText(account), labelText(label);
    TablePtr query = attributes(serviceText, accountText);
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    // The Secret Service replaces an item with the same attributes in place.
    gboolean stored = secret_service_store_sync(connection.get(), schema(), query.get(),
                                                SECRET_COLLECTION_DEFAULT, labelText.c_str(),
                                                value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    // Success needs both a true result and no error.
    if (error || !stored) return fail(SecretFailure::refused);
    return {};
}

Expected<void, SecretFailure> LibsecretStore::remove(std::string_view service,
                                                     std::string_view account) {
    ServicePtr connection = openService();
    if (!connection) return fail(SecretFailure::unavailable);
    std::string serviceText(service), accountText(account);
    TablePtr query = attributes(serviceText, accountText);
    GError* raw = nullptr;
    // FALSE without an error means nothing matched.
    secret_service_clear_sync(connection.get(), schema(), query.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return fail(SecretFailure::refused);
    return {};
}

}  // namespace korvane
