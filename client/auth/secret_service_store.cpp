/*
 * Keeps secrets in the desktop keyring through libsecret's synchronous calls, which block the
 * calling thread. A store is handed out only after a trial lookup has succeeded; from then on each
 * operation finds its item by service and key under one shared schema. A missing item is an
 * ordinary result, while a libsecret error becomes a CredentialStoreError.
 */
#include "auth/secret_service_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& secret_service_store_log() { return get_logger("TokenStore"); }

// Lookups match the schema name as well as the attributes, so renaming either would leave items
// stored earlier unfindable. The entry with the null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "app.quillane.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// Turns a GError into CredentialStoreError, freeing it.
[[noreturn]] void raise(GError* error, const char* what) {
    // Copies the text out before the error is freed, since the message belongs to it.
    std::string message = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
    if (error) g_error_free(error);
    throw CredentialStoreError(message);
}

// Without a session bus libsecret would try to start one (and may wait for an X display); there is
// no Secret Service to find then.
bool session_bus_present() {
    // An empty variable counts as unset here and below.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // With an error code, exists() reports failure as false instead of throwing.
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
    }
    return false;
}

}  // namespace

std::shared_ptr<SecretServiceStore> SecretServiceStore::open() {
    if (!session_bus_present()) {
        secret_service_store_log().info("No session bus: the sign-in is kept for this run only");
        return nullptr;
    }
    GError* error = nullptr;
    // No item has to exist under this key: a null result without an error still proves that the
    // service answered. Only the error decides.
    gchar* probe =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", "QuillaneClient", "key", "probe", nullptr);
    if (probe) secret_password_free(probe);
    if (error) {
        secret_service_store_log().warning("Secret Service unavailable: {}",
                                           error->message ? error->message : "unknown error");
        g_error_free(error);
        return nullptr;
    }
    return std::make_shared<SecretServiceStore>();
}

std::optional<std::string> SecretServiceStore::get(const std::string& service, const std::string& key) {
    GError* error = nullptr;
    // The attribute names and values are variadic, so the closing nullptr is required. Null
    // without an error means that no item matches.
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "key", key.c_str(), nullptr);
    if (error) raise(error, "Secret Service read failed");
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void SecretServiceStore::set(const std::string& service, const std::string& key, const std::string& secret) {
    GError* error = nullptr;
    // The label is only what keyring programs display; lookups go by the attributes.
    const std::string label = service + " " + key;
    // An item with the same attributes is replaced, so setting a key twice leaves one secret.
    if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                    "service", service.c_str(), "key", key.c_str(), nullptr)) {
        raise(error, "Secret Service write failed");
    }
}

bool SecretServiceStore::remove(const std::string& service, const std::string& key) {
    GError* error = nullptr;
    // False without an error means there was nothing to delete.
    const gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "key", key.c_str(), nullptr);
    if (error) raise(error, "Secret Service delete failed");
    return removed != FALSE;
}

#ifndef _WIN32
std::shared_ptr<CredentialStore> open_system_credential_store() { return SecretServiceStore::open(); }
#endif

}  // namespace quillane
