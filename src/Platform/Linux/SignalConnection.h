// One GObject signal handler, disconnected when its holder goes, so a handler never outlives the object
// whose members it calls.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zembrio {

// The instance must outlive the connection (its owner keeps a reference to it while the connection lives).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
        : m_instance(instance)
        , m_id(g_signal_connect(instance, signal, callback, data))
    {
    }
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr))
        , m_id(std::exchange(other.m_id, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        // Destroying a widget drops its handlers already; then there is nothing left to disconnect.
        if (m_instance && m_id && g_signal_handler_is_connected(m_instance, m_id))
            g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance { nullptr };
    gulong m_id { 0 };
};

} // namespace zembrio
