// Helper programs for tests: each launch is recorded and gives a process the test drives by hand, handing it
// output, ending it and reading what was written to it.
#pragma once

#include "Platform/HelperProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace zembrio {

class FakeHelperProcess final : public HelperProcess {
public:
    struct Record {
        std::string executable;
        std::vector<std::string> arguments;
        // What was written to the process, in order; kept after it has gone.
        std::string input;
        bool running { true };
        // Whether the owner still holds the process.
        bool held { true };
        // Whether writes are taken (a full pipe refuses them).
        bool takesInput { true };
        FakeHelperProcess* process { nullptr };
    };

    explicit FakeHelperProcess(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
        m_record->process = this;
    }
    ~FakeHelperProcess() override
    {
        m_record->held = false;
        m_record->process = nullptr;
    }

    bool running() const override { return m_record->running; }
    bool write(std::string_view bytes) override
    {
        if (!m_record->running || !m_record->takesInput)
            return false;
        m_record->input += bytes;
        return true;
    }

    void print(std::string_view bytes) { outputReceived.emit(bytes); }
    void exit()
    {
        m_record->running = false;
        exited.emit();
    }

private:
    std::shared_ptr<Record> m_record;
};

class FakeHelperProcesses final : public HelperProcesses {
public:
    Result<std::unique_ptr<HelperProcess>> launch(
        const std::string& executable, const std::vector<std::string>& arguments) override
    {
        auto record = std::make_shared<FakeHelperProcess::Record>();
        record->executable = executable;
        record->arguments = arguments;
        launches.push_back(record);
        if (launchFails)
            return failure("No such file or directory");
        record->held = true;
        return std::unique_ptr<HelperProcess>(std::make_unique<FakeHelperProcess>(record));
    }

    // The latest launch's process, or null when it is gone or failed.
    FakeHelperProcess* latest() const { return launches.empty() ? nullptr : launches.back()->process; }

    bool launchFails { false };
    // Every launch in order, failed ones too.
    std::vector<std::shared_ptr<FakeHelperProcess::Record>> launches;
};

} // namespace zembrio
