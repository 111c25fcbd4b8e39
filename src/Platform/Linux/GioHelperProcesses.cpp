// A helper child over GSubprocess. Its standard input is one end of a socket pair rather than a pipe: a
// send with MSG_NOSIGNAL to a peer that has gone fails with EPIPE instead of raising the signal that would
// end the app.
#include "Platform/Linux/GioHelperProcesses.h"

#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <cerrno>
#include <csignal>
#include <gio/gio.h>
#include <sys/socket.h>

namespace zembrio {

namespace {

// One read's worth; a readable pipe is read until it would block, at most this many times per turn of the
// main loop, so that a helper that writes without end cannot starve the loop.
constexpr std::size_t chunkSize = 64 * 1024;
constexpr int readsPerTurn = 16;

class GioHelperProcess final : public HelperProcess {
public:
    GioHelperProcess(GObjectPtr<GSubprocess> process, FileDescriptor input)
        : m_process(std::move(process))
        , m_input(std::move(input))
        , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
        m_output = g_subprocess_get_stdout_pipe(m_process.get());
        watchOutput();
        g_subprocess_wait_async(m_process.get(), m_cancellable.get(), waited,
            new WeakHandle<GioHelperProcess>(m_weakFactory.handle()));
    }

    ~GioHelperProcess() override
    {
        m_weakFactory.revokeAll();
        g_cancellable_cancel(m_cancellable.get());
        m_outputWatch.reset();
        m_input.reset();
        if (m_running)
            g_subprocess_send_signal(m_process.get(), SIGTERM);
    }

    bool running() const override { return m_running; }

    bool write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            if (!m_running || !m_input)
                return false;
            ssize_t sent = ::send(m_input.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    void watchOutput()
    {
        if (!m_output || !G_IS_POLLABLE_INPUT_STREAM(m_output))
            return;
        GSource* source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(m_output), nullptr);
        g_source_set_callback(source, G_SOURCE_FUNC(outputReadable), this, nullptr);
        g_source_attach(source, nullptr);
        m_outputWatch.reset(source);
    }

    static gboolean outputReadable(GObject*, gpointer data)
    {
        static_cast<GioHelperProcess*>(data)->readAvailable(readsPerTurn);
        return G_SOURCE_CONTINUE;
    }

    // Reads until the pipe would block, ends, or the reads run out. The process may be destroyed by
    // whoever listens; nothing of it is touched after that.
    void readAvailable(int reads)
    {
        auto self = m_weakFactory.handle();
        char buffer[chunkSize];
        for (int i = 0; i < reads && m_outputWatch; ++i) {
            GUniqueOutPtr<GError> error;
            gssize count = g_pollable_input_stream_read_nonblocking(
                G_POLLABLE_INPUT_STREAM(m_output), buffer, sizeof buffer, nullptr, error.out());
            if (count < 0 && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
                return;
            if (count <= 0) {
                // The end of the output, or a broken pipe: nothing more comes from this child.
                m_outputWatch.reset();
                return;
            }
            outputReceived.emit(std::string_view(buffer, static_cast<std::size_t>(count)));
            if (!self.get())
                return;
        }
    }

    static void waited(GObject*, GAsyncResult*, gpointer data)
    {
        std::unique_ptr<WeakHandle<GioHelperProcess>> handle(
            static_cast<WeakHandle<GioHelperProcess>*>(data));
        auto* process = handle->get();
        if (!process)
            return;
        // What the child wrote before it ended is in the pipe by now; a grandchild that keeps the pipe open
        // is not waited for.
        process->readAvailable(1024);
        if (!handle->get())
            return;
        process->m_outputWatch.reset();
        process->m_running = false;
        process->m_input.reset();
        process->exited.emit();
    }

    GObjectPtr<GSubprocess> m_process;
    FileDescriptor m_input;
    GObjectPtr<GCancellable> m_cancellable;
    GInputStream* m_output { nullptr };
    GUniquePtr<GSource> m_outputWatch;
    bool m_running { true };
    WeakHandleFactory<GioHelperProcess> m_weakFactory { *this };
};

} // namespace

Result<std::unique_ptr<HelperProcess>> GioHelperProcesses::launch(
    const std::string& executable, const std::vector<std::string>& arguments)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return failure(std::string(g_strerror(errno)));
    FileDescriptor ours(pair[0]);
    // The launcher takes the child's end and closes it once the child has it.
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
    g_subprocess_launcher_take_stdin_fd(launcher.get(), pair[1]);

    std::vector<const char*> argv { executable.c_str() };
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GUniqueOutPtr<GError> error;
    auto process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawnv(launcher.get(), argv.data(), error.out()));
    if (!process)
        return failure(std::string(error ? error->message : "The helper could not be started."));
    // Only the child holds the other end now, so a child that has gone is seen as a broken peer.
    launcher = {};
    return std::unique_ptr<HelperProcess>(
        std::make_unique<GioHelperProcess>(std::move(process), std::move(ours)));
}

} // namespace zembrio
