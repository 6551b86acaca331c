/*
 * Checks LibsecretStore against a live Secret Service, both through its own calls and from outside
 * through libsecret and plain D-Bus. The first test stores, replaces, loads and removes items and
 * reads their labels back. The second puts an item into a collection of its own, locks it and
 * demands that a load fails at once, with no prompt and no unlocking. LockedCollection makes and
 * deletes that collection, and PrompterWatch counts attempts to prompt; the item has to be stored
 * before the lock, and the watch has to own its name before the load.
 */
#include "platform/LibsecretStore.h"
#include "support/KeyringLock.h"
#include "support/KeyringProbe.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

// These tests need a Secret Service of their own: scripts/with-keyring.sh starts a private bus
// with an unlocked gnome-keyring and sets KORVANE_TEST_KEYRING=1, and scripts/test.sh runs the
// keyring-labelled tests inside it. Without it they skip, so they never touch a real keyring.

namespace korvane {
namespace {

// Monotonic, so a change of the wall clock cannot disturb a timeout; only differences between two
// calls mean anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

using testing::keyringReachable;
using testing::uniqueService;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_WITHOUT_KEYRING()                                \
    if (!keyringReachable())                                  \
    GTEST_SKIP() << "no private Secret Service (see scripts/" \
                    "with-keyring.sh)"

// The schema LibsecretStore documents, to look at its items from the outside.
const SecretSchema* storeSchema() {
    // Built once and kept for the whole process, so the returned pointer stays valid. Zeroing it
    // ends the attribute list after "account" and leaves the flags at none, with which libsecret
    // matches the schema name too.
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "dev.korvane.Secret";
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// Deleters that let unique_ptr hold GLib objects. unique_ptr does not call them for null, so a
// failed call's null result needs no special care.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct FreeError {
    void operator()(GError* error) const { g_error_free(error); }
};
struct FreeVariant {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct FreeTable {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct FreeItems {
    // Frees the list nodes and also drops the reference held on each item.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using Error = std::unique_ptr<GError, FreeError>;
using Variant = std::unique_ptr<GVariant, FreeVariant>;

std::unique_ptr<GHashTable, FreeTable> attributesOf(const std::string& service,
                                                    const std::string& account) {
    // The table frees its keys and values with g_free, so everything inserted must be a heap copy
    // of its own, literals included.
    std::unique_ptr<GHashTable, FreeTable> table(
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
    return table;
}

// The labels of every item of (service, account), locked ones included.
std::vector<std::string> itemLabels(const std::string& service, const std::string& account) {
    std::unique_ptr<SecretService, Unref> connection(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr));
    // A made-up label instead of an empty list, so that an unreachable service cannot pass for "no
    // items".
    if (!connection) return {"(no service)"};
    auto attributes = attributesOf(service, account);
    // SECRET_SEARCH_ALL asks for every match instead of just the first. Without the unlock and
    // load flags the search neither opens a collection nor fetches a secret, so looking does not
    // change what is tested.
    std::unique_ptr<GList, FreeItems> items(secret_service_search_sync(
        connection.get(), storeSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, nullptr));
    std::vector<std::string> labels;
    for (GList* at = items.get(); at; at = at->next) {
        // The label is a copy that the caller has to free; it can be null.
        gchar* label = secret_item_get_label(static_cast<SecretItem*>(at->data));
        labels.emplace_back(label ? label : "");
        g_free(label);
    }
    return labels;
}

TEST(KeyringLibsecretStore, StoresReplacesInPlaceAndRemoves) {
    SKIP_WITHOUT_KEYRING();
    testing::KeyringLock keyringLock;
    LibsecretStore store;
    std::string service = uniqueService();

    auto missing = store.load(service, "Kimi", Interaction::forbidden);
    // Two layers: the call succeeded, and the optional inside it is empty. A missing item is an
    // answer, not an error.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    ASSERT_TRUE(store.store(service, "Kimi", "first label", "one"));
    ASSERT_TRUE(store.store(service, "OpenCode", "other", "kept"));
    // Same service and account as the first store, with a new label and value. The label check
    // below expects exactly one item, so this must replace the old one and not add a second.
    ASSERT_TRUE(store.store(service, "Kimi", "second label", R"({"key":"two"})"));
    for (Interaction interaction : {Interaction::forbidden, Interaction::allowed}) {
        auto loaded = store.load(service, "Kimi", interaction);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, std::optional<std::string>(R"({"key":"two"})"));
    }
    EXPECT_EQ(itemLabels(service, "Kimi"), std::vector<std::string>{"second label"});

    ASSERT_TRUE(store.remove(service, "Kimi"));
    ASSERT_TRUE(store.remove(service, "Kimi"));  // nothing left to remove is no failure
    auto gone = store.load(service, "Kimi", Interaction::forbidden);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    // The other account under the same service must survive both removals.
    auto other = store.load(service, "OpenCode", Interaction::forbidden);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, std::optional<std::string>("kept"));
    EXPECT_TRUE(store.remove(service, "OpenCode"));
}

// gnome-keyring's own interface for making and opening collections with a known password;
// the standard one would prompt.
constexpr const char* kKeyringInterface =
    "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

// Builds the Secret Service's secret structure: session path, algorithm parameters, value and
// content type. The parameters are an empty array because the session is opened as "plain". The
// result is a floating reference, which the g_variant_new call it is passed to takes over.
GVariant* passwordSecret(const std::string& session, const std::string& password) {
    return g_variant_new(
        "(o@ay@ays)", session.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1),
        "text/plain");
}

// A throwaway collection with a known password, created open and locked later by lock(). If any
// step of the constructor fails, path() stays empty, and the test checks that before going on.
class LockedCollection {
  public:
    LockedCollection() {
        GError* raw = nullptr;
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        Error error(raw);
        if (!m_bus) return;
        // With "plain" the values cross the bus unencrypted, so passwordSecret can pass the
        // password bytes as they are.
        Variant session(call("org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string(""))));
        if (!session) return;
        const gchar* sessionPath = nullptr;
        GVariant* output = nullptr;
        // The "v" hands out a new reference, which must be released, while "&o" only borrows the
        // path from the reply. The path is therefore copied into m_session before the reply is
        // freed.
        g_variant_get(session.get(), "(v&o)", &output, &sessionPath);
        g_variant_unref(output);
        m_session = sessionPath;

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(("locked " + uniqueService()).c_str()));
        // Passing the builder for "a{sv}" also finishes and clears it, so it needs no cleanup
        // here.
        Variant created(
            call(kKeyringInterface, "CreateWithMasterPassword",
                 g_variant_new("(a{sv}@(oayays))", &properties, passwordSecret(m_session, "pw"))));
        if (!created) return;
        const gchar* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        m_path = path;
    }
    ~LockedCollection() {
        // Empty when the constructor gave up, possibly without a bus connection, so there is
        // nothing to delete and no call may be made.
        if (m_path.empty()) return;
        // The test leaves the collection locked, so it is opened with the known password before
        // the delete.
        Variant(
            call(kKeyringInterface, "UnlockWithMasterPassword",
                 g_variant_new("(o@(oayays))", m_path.c_str(), passwordSecret(m_session, "pw"))));
        Variant(call("org.freedesktop.Secret.Collection", "Delete", nullptr, m_path.c_str()));
    }

    const std::string& path() const { return m_path; }

    // True means only that the service answered the call. The reply's contents are not looked at,
    // which is why the test asks locked() afterwards.
    bool lock() {
        const gchar* paths[] = {m_path.c_str(), nullptr};
        return Variant(call("org.freedesktop.Secret.Service", "Lock",
                            g_variant_new("(^ao)", paths))) != nullptr;
    }
    bool locked() {
        Variant reply(call("org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                           m_path.c_str()));
        // A failed query also gives false, but call() has by then recorded a test failure.
        if (!reply) return false;
        GVariant* value = nullptr;
        // Get wraps the property in a variant of its own, so the boolean has to be unpacked from
        // inside the reply.
        g_variant_get(reply.get(), "(v)", &value);
        bool result = g_variant_get_boolean(value);
        g_variant_unref(value);
        return result;
    }

  private:
    // Returns a reply that the caller owns, or null after an error or 5 seconds without an answer.
    // Floating arguments are taken over by the call. ADD_FAILURE records the error without
    // returning, so it also works from the constructor and destructor.
    GVariant* call(const char* interface, const char* method, GVariant* arguments,
                   const char* path = "/org/freedesktop/secrets") {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m_bus.get(), "org.freedesktop.secrets", path,
                                                      interface, method, arguments, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
        Error error(raw);
        if (error) ADD_FAILURE() << method << ": " << error->message;
        return reply;
    }

    std::unique_ptr<GDBusConnection, Unref> m_bus;
    std::string m_session;
    std::string m_path;
};

// Stands in for the keyring's prompter on the private bus and notes every call it gets, so a
// prompt that was tried shows even where none could be displayed.
class PrompterWatch {
  public:
    PrompterWatch() {
        GError* raw = nullptr;
        // A connection of its own instead of the process's shared one, so that the filter does not
        // see the traffic of the store under test.
        m_bus.reset(g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &raw));
        Error error(raw);
        if (!m_bus) return;
        // Installed before the name is requested, so no call sent to that name can slip by
        // uncounted.
        m_filter =
            g_dbus_connection_add_filter(m_bus.get(), &PrompterWatch::filter, &m_calls, nullptr);
        Variant reply(g_dbus_connection_call_sync(
            m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        guint32 result = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &result);
        // Only a reply of 1 counts as owning the name. A failed request leaves 0, and the test
        // then stops at owned() instead of trusting a count of zero.
        m_owned = result == 1;
    }
    ~PrompterWatch() {
        if (m_bus) g_dbus_connection_remove_filter(m_bus.get(), m_filter);
    }
    bool owned() const { return m_owned; }
    int calls() const { return m_calls.load(); }

  private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer calls) {
        // Counts incoming method calls only; replies, signals and calls to the bus's own interface
        // are left out. GDBus runs filters on its worker thread, hence the atomic counter.
        if (incoming &&
            g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.DBus") != 0) {
            ++*static_cast<std::atomic<int>*>(calls);
        }
        // Returning the message passes it on as usual; returning null would swallow it.
        return message;
    }

    std::unique_ptr<GDBusConnection, Unref> m_bus;
    guint m_filter = 0;
    std::atomic<int> m_calls{0};
    bool m_owned = false;
};

TEST(KeyringLibsecretStore, LockedCollectionFailsALoadWithoutAsking) {
    SKIP_WITHOUT_KEYRING();
    testing::KeyringLock keyringLock;
    LockedCollection collection;
    ASSERT_FALSE(collection.path().empty());
    std::string service = uniqueService();

    // Put an item into the (still open) collection the way the store would have.
    auto attributes = attributesOf(service, "MiniMax Code");
    // A length of -1 makes libsecret take the text up to its terminating zero.
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new("secret", -1, "text/plain"), &secret_value_unref);
    std::unique_ptr<SecretService, Unref> connection(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr));
    ASSERT_TRUE(connection);
    // Names the collection by its path, so the item lands in the one about to be locked and not in
    // the default one.
    ASSERT_TRUE(secret_service_store_sync(connection.get(), storeSchema(), attributes.get(),
                                          collection.path().c_str(), "test", value.get(), nullptr,
                                          nullptr));
    ASSERT_TRUE(collection.lock());
    ASSERT_TRUE(collection.locked());
    // The keyring may take a moment to show the items of a collection it just locked.
    double visible = seconds() + 5.0;
    // Ends at the first sign of an item or after 5 seconds; the assertion below decides which of
    // the two it was.
    while (itemLabels(service, "MiniMax Code").empty() && seconds() < visible) {
        g_usleep(10000);
    }
    // Shows that a search still finds the item while it is locked. Without this, a failing load
    // might only mean that there was nothing to find.
    ASSERT_EQ(itemLabels(service, "MiniMax Code"), std::vector<std::string>{"test"});

    PrompterWatch prompter;
    ASSERT_TRUE(prompter.owned());
    LibsecretStore store;
    double started = seconds();
    auto loaded = store.load(service, "MiniMax Code", Interaction::forbidden);
    // A load that waited for someone to answer a prompt would take longer than this.
    EXPECT_LT(seconds() - started, 5.0);
    ASSERT_FALSE(loaded) << (*loaded ? "loaded the secret" : "found nothing");
    // Must differ from a missing item, which the first test expects as a success with an empty
    // optional.
    EXPECT_EQ(loaded.error(), SecretFailure::locked);
    EXPECT_TRUE(collection.locked()) << "the load unlocked the collection";
    EXPECT_EQ(prompter.calls(), 0) << "the load asked for a prompt";
}

}  // namespace
}  // namespace korvane
