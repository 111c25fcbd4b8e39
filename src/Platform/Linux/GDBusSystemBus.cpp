// GDBus calls and subscriptions. Each call carries its callback in a record that GDBus hands back with the
// reply; the record is freed there whether the reply came, failed, timed out or was cancelled.
#include "Platform/Linux/GDBusSystemBus.h"

#include <cmath>

namespace zembrio {

namespace {

using VariantPtr = GUniquePtr<GVariant>;

// Gives a dictionary key as the text a JSON object needs for its names. Textual keys are used as
// they are; another type goes through toJson and is written out, so a uint32 key 7 becomes "7" and
// a boolean key becomes "true" or "false".
std::string keyText(GVariant* key)
{
    // g_variant_get_string accepts just these three types, so the check must come before the call.
    if (g_variant_is_of_type(key, G_VARIANT_TYPE_STRING)
        || g_variant_is_of_type(key, G_VARIANT_TYPE_OBJECT_PATH)
        || g_variant_is_of_type(key, G_VARIANT_TYPE_SIGNATURE))
        return g_variant_get_string(key, nullptr);
    Json value = GDBusSystemBus::toJson(key);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Allocated by subscribe() and owned by the GDBus subscription from then on; freeSubscriber
// deletes it.
struct Subscriber {
    std::function<void()> handler;
};

// Sender, path and arguments of the signal are dropped: the handler learns only that it came and
// must ask for any new state itself.
void signalled(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data)
{
    // A copy, so that a handler that ends its own subscription does not destroy itself while it runs.
    auto handler = static_cast<Subscriber*>(data)->handler;
    if (handler)
        handler();
}

// GDBus calls this when it has finished with the subscription, which can be after the unsubscribe
// call has returned, so the record must not be deleted anywhere else.
void freeSubscriber(gpointer data)
{
    std::unique_ptr<Subscriber>(static_cast<Subscriber*>(data));
}

} // namespace

// Owned by GDBus between call(), which releases it, and replied(), which takes it back.
struct GDBusSystemBus::Pending {
    ReplyCallback callback;
};

GDBusSystemBus::GDBusSystemBus(
    MainQueue& queue, std::optional<std::string> address, std::chrono::milliseconds limit)
    : m_queue(queue)
    , m_address(std::move(address))
    , m_limit(limit)
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
}

// A delegating constructor cannot initialise members as well, so the bus is set in the body;
// nothing connects before the first call, so that is early enough.
GDBusSystemBus::GDBusSystemBus(MainQueue& queue, Bus bus, std::chrono::milliseconds limit)
    : GDBusSystemBus(queue, std::nullopt, limit)
{
    m_bus = bus;
}

GDBusSystemBus::~GDBusSystemBus()
{
    // The cancelled calls still finish later on the main loop. replied() is static and touches
    // only its Pending record, so it can run after this object is gone.
    g_cancellable_cancel(m_cancellable.get());
}

// Returns a borrowed pointer that m_connection owns, or null when there is no bus. Connecting is
// synchronous, so the caller waits for it.
GDBusConnection* GDBusSystemBus::connection()
{
    if (m_connection && !g_dbus_connection_is_closed(m_connection.get()))
        return m_connection.get();
    m_connection = {};
    // After a failure at time 100 with a retryDelay of 5, requests before 105 get null without an
    // attempt, and the first one from 105 on tries again. This keeps a missing bus from blocking
    // the main loop at every call.
    if (m_nextAttempt && m_queue.now() < *m_nextAttempt)
        return nullptr;
    GDBusConnection* made = nullptr;
    if (m_address) {
        made = g_dbus_connection_new_for_address_sync(m_address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    } else if (m_bus == Bus::Session) {
        // The application itself is registered on this connection, so it keeps GLib's own handling of a
        // bus that goes away.
        made = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    } else {
        made = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        // The shared system connection would end the whole process when the bus goes away.
        if (made)
            g_dbus_connection_set_exit_on_close(made, FALSE);
    }
    m_connection = GObjectPtr<GDBusConnection>::adopt(made);
    // Success clears the deadline, so when an established connection closes later, the next
    // request reconnects at once.
    m_nextAttempt = made ? std::nullopt : std::optional<double>(m_queue.now() + retryDelay);
    return made;
}

void GDBusSystemBus::call(Call call, ReplyCallback callback)
{
    GDBusConnection* bus = connection();
    if (!bus) {
        // The failure is posted, not delivered here, so the callback never runs inside call(),
        // just as with a real reply. The lambda holds the callback itself and needs nothing of
        // this object.
        m_queue.post([callback = std::move(callback)] { callback(std::nullopt); });
        return;
    }
    GVariantBuilder arguments;
    // The arguments form one tuple in call order: text as a string, a BusVariantInt32 as an int32
    // boxed in a variant. The text "a" followed by the number 5 gives the type (sv).
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_TUPLE);
    for (const auto& argument : call.arguments) {
        if (const auto* text = std::get_if<std::string>(&argument))
            g_variant_builder_add(&arguments, "s", text->c_str());
        else
            g_variant_builder_add(
                &arguments, "v", g_variant_new_int32(std::get<BusVariantInt32>(argument).value));
    }
    auto pending = std::make_unique<Pending>(Pending { std::move(callback) });
    // The call consumes the floating tuple from the builder. No reply type is demanded, and a
    // service that is not running gives an error instead of being started.
    g_dbus_connection_call(bus, call.service.c_str(), call.path.c_str(), call.interface.c_str(),
        call.method.c_str(), g_variant_builder_end(&arguments), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<gint>(m_limit.count()), m_cancellable.get(), replied, pending.release());
}

void GDBusSystemBus::replied(GObject* source, GAsyncResult* result, gpointer data)
{
    // Taken back first, so that each return below frees the record.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GUniqueOutPtr<GError> error;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // Cancelled calls belong to a bus that is gone, and so, most likely, is their caller.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    // A reply body is a tuple, so a success is a JSON array: a single uint32 3 arrives as [3], and
    // a method without results as []. Errors and timeouts arrive as nullopt, which keeps them
    // apart from an empty reply.
    pending->callback(reply ? Reply(toJson(reply.get())) : std::nullopt);
}

BusSubscription GDBusSystemBus::subscribe(const std::string& service, const std::string& interface,
    const std::string& member, std::function<void()> handler)
{
    GDBusConnection* bus = connection();
    // Without a bus the handler is discarded and the returned subscription is empty.
    if (!bus)
        return {};
    auto subscriber = std::make_unique<Subscriber>(Subscriber { std::move(handler) });
    // A null sender, path or first argument matches anything, so an empty service name listens to
    // every sender.
    guint id = g_dbus_connection_signal_subscribe(bus, service.empty() ? nullptr : service.c_str(),
        interface.c_str(), member.c_str(), nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, signalled,
        subscriber.release(), freeSubscriber);
    // The id has meaning only on this connection. The handle keeps its own reference because
    // m_connection may have been replaced, or this object destroyed, by the time it unsubscribes.
    return BusSubscription([held = GObjectPtr<GDBusConnection>::retain(bus), id] {
        g_dbus_connection_signal_unsubscribe(held.get(), id);
    });
}

// Scalars map directly and containers recurse. The value stays the caller's; each child fetched
// below is a new reference that its VariantPtr drops.
Json GDBusSystemBus::toJson(GVariant* value)
{
    const GVariantType* type = g_variant_get_type(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN))
        return static_cast<bool>(g_variant_get_boolean(value));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTE))
        return g_variant_get_byte(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT16))
        return g_variant_get_int16(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT16))
        return g_variant_get_uint16(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT64))
        return g_variant_get_int64(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT64))
        return g_variant_get_uint64(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_HANDLE))
        return g_variant_get_handle(value);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE)) {
        double number = g_variant_get_double(value);
        // JSON has no spelling for infinity or NaN.
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)
        || g_variant_type_equal(type, G_VARIANT_TYPE_OBJECT_PATH)
        || g_variant_type_equal(type, G_VARIANT_TYPE_SIGNATURE))
        return g_variant_get_string(value, nullptr);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_VARIANT)) {
        VariantPtr inner(g_variant_get_variant(value));
        return toJson(inner.get());
    }
    if (g_variant_type_is_maybe(type)) {
        VariantPtr inner(g_variant_get_maybe(value));
        return inner ? toJson(inner.get()) : Json(nullptr);
    }
    // Decided from the type and not from the children, so an empty dictionary still becomes {} and
    // an empty list []. Tuples and other arrays become JSON arrays.
    bool dictionary
        = g_variant_type_is_array(type) && g_variant_type_is_dict_entry(g_variant_type_element(type));
    Json result = dictionary ? Json::object() : Json::array();
    gsize count = g_variant_n_children(value);
    for (gsize i = 0; i < count; ++i) {
        VariantPtr child(g_variant_get_child_value(value, i));
        if (dictionary) {
            VariantPtr key(g_variant_get_child_value(child.get(), 0));
            VariantPtr entry(g_variant_get_child_value(child.get(), 1));
            // If a key occurs twice, the later entry replaces the earlier one.
            result[keyText(key.get())] = toJson(entry.get());
        } else {
            result.push_back(toJson(child.get()));
        }
    }
    return result;
}

} // namespace zembrio
