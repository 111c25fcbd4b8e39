// Log lines with the app's prefix, written whole so concurrent lines never interleave.
#include "Support/Log.h"

#include <cstdio>
#include <mutex>

namespace zembrio {

namespace {

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& logSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void logLine(std::string_view context, std::string_view description)
{
    std::string line = "[Zembrio] ";
    line.append(context);
    line.append(description);
    std::lock_guard lock(logMutex());
    if (logSink()) {
        logSink()(line);
        return;
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

} // namespace zembrio
