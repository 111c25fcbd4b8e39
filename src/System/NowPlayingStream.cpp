// The helper's life: launch, first-update check, line splitting, quick-exit count and relaunch.
#include "System/NowPlayingStream.h"

#include <chrono>
#include <glib.h>
#include <unistd.h>

namespace zembrio {

namespace {

// Keeps the helper process running and turns its output into updates. launch starts it and
// connects its signals, received cuts the output into lines, and handleLine parses each one and
// emits updated. exited counts short runs and schedules the next launch. The stream emits
// unavailable when a launch fails, no update comes in time, the helper reports an error or it
// exits quickly too often; it then leaves it to the owner to call stop. Handlers of either signal
// may stop or drop the stream while it is still at work.
SystemNowPlaying::Time wallTime(double seconds)
{
    return SystemNowPlaying::Time(
        std::chrono::duration_cast<SystemNowPlaying::Time::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

std::optional<HelperCommand> NowPlayingStream::bundledHelper(const std::filesystem::path& folder)
{
    std::filesystem::path helper = folder / helperName;
    std::error_code error;
    // The overload with an error code makes a missing file a plain false instead of an exception.
    // access then asks whether this process may execute it.
    if (!std::filesystem::is_regular_file(helper, error) || ::access(helper.c_str(), X_OK) != 0)
        return std::nullopt;
    return HelperCommand { helper.native(), {} };
}

NowPlayingStream::NowPlayingStream(MainQueue& queue, HelperProcesses& helpers,
    std::optional<HelperCommand> helper, NowPlayingArtwork& artwork)
    : m_queue(queue)
    , m_helpers(helpers)
    , m_helper(std::move(helper))
    , m_artwork(artwork)
{
}

NowPlayingStream::~NowPlayingStream()
{
    m_weakFactory.revokeAll();
}

void NowPlayingStream::start()
{
    m_stopped = false;
    launch();
}

void NowPlayingStream::stop()
{
    m_stopped = true;
    // Both timers are cancelled, so neither reports nor relaunches on behalf of a stopped stream.
    m_startupCheck.cancel();
    m_relaunch.cancel();
    m_processConnections.clear();
    m_process.reset();
    m_buffer.clear();
    m_skippingLine = false;
}

bool NowPlayingStream::send(std::string_view command)
{
    // Between an exit and the relaunch there is no process, so commands are refused, not queued.
    if (!m_process || !m_process->running())
        return false;
    std::string line(command);
    line += '\n';
    return m_process->write(line);
}

void NowPlayingStream::launch()
{
    if (m_stopped || !m_helper) {
        unavailable.emit();
        return;
    }
    // Each launch has to prove itself anew: without a parsed update within startupLimit the check
    // below emits unavailable, even if an earlier run had worked.
    m_initialUpdateReceived = false;
    auto launched = m_helpers.launch(m_helper->executable, m_helper->arguments);
    if (!launched) {
        unavailable.emit();
        return;
    }
    m_launchTime = m_queue.now();
    m_process = std::move(launched).value();
    auto self = m_weakFactory.handle();
    m_processConnections.push_back(m_process->outputReceived.connect([self](std::string_view chunk) {
        if (auto* stream = self.get())
            stream->received(chunk);
    }));
    m_processConnections.push_back(m_process->exited.connect([self] {
        if (auto* stream = self.get())
            stream->exited();
    }));
    m_startupCheck = m_queue.schedule(startupLimit, [self] {
        auto* stream = self.get();
        if (stream && !stream->m_initialUpdateReceived)
            stream->unavailable.emit();
    });
}

void NowPlayingStream::received(std::string_view chunk)
{
    auto self = m_weakFactory.handle();
    while (!chunk.empty()) {
        // A chunk may end anywhere. If the buffer holds "ab" and "c", a newline and "d" arrive,
        // the line "abc" is handled and "d" waits for the next chunk.
        std::size_t end = chunk.find('\n');
        std::string_view piece = chunk.substr(0, end);
        if (m_skippingLine) {
            // Dropped.
        } else if (m_buffer.size() + piece.size() > lineLimit) {
            // An overlong line is dropped whole, up to its newline, which bounds the buffer at
            // lineLimit. The line after it is read normally.
            m_buffer.clear();
            m_skippingLine = true;
        } else {
            m_buffer.append(piece);
        }
        if (end == std::string_view::npos)
            return;
        chunk.remove_prefix(end + 1);
        bool skipped = std::exchange(m_skippingLine, false);
        // Taken out before the handler runs, so the line stays valid if the owner calls stop,
        // which clears the buffer.
        std::string line = std::exchange(m_buffer, {});
        if (skipped)
            continue;
        handleLine(line);
        // The owner may have stopped or dropped the stream meanwhile; the rest of the chunk is then not
        // its business.
        if (!self.get() || m_stopped)
            return;
    }
}

void NowPlayingStream::handleLine(std::string_view line)
{
    auto parsed = SystemNowPlaying::parse(line, wallTime(m_queue.wallNow()));
    if (!parsed) {
        std::string text(line);
        // Unparsed output is ignored unless it is valid UTF-8 and mentions "error" in quotes, so
        // stray text does not end the stream.
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
            && line.find("\"error\"") != std::string_view::npos)
            unavailable.emit();
        return;
    }
    m_initialUpdateReceived = true;
    m_startupCheck.cancel();
    // A parsed update starts the count of quick exits over.
    m_failures = 0;
    // Stored before the signal, so the cover is in place when the owner publishes its id.
    if (parsed->artwork && parsed->update.artworkId)
        m_artwork.set(std::move(*parsed->artwork), *parsed->update.artworkId);
    updated.emit(parsed->update);
}

void NowPlayingStream::exited()
{
    double runTime = m_queue.now() - m_launchTime;
    // Inside the process's own report: it is destroyed once the report is over.
    m_queue.post([process = std::shared_ptr<HelperProcess>(std::move(m_process))] {});
    m_processConnections.clear();
    // Half a line from the ended process must not be joined to the first line of the next.
    m_buffer.clear();
    m_skippingLine = false;
    if (m_stopped)
        return;
    if (runTime < quickExit) {
        // The current exit is counted before the comparison, so giving up happens on exit number
        // quickExitsToGiveUp, with no relaunch after it.
        if (++m_failures >= quickExitsToGiveUp) {
            unavailable.emit();
            return;
        }
    } else {
        m_failures = 0;
    }
    auto self = m_weakFactory.handle();
    m_relaunch = m_queue.schedule(relaunchDelay, [self] {
        if (auto* stream = self.get())
            stream->launch();
    });
}

} // namespace zembrio
