// Lock-screen Spaces for tests: available or not as the test says, counting the Spaces made and alive.
#pragma once

#include "Platform/LockScreenSpace.h"

#include <memory>

namespace zembrio {

class FakeLockScreenSpaces final : public LockScreenSpaces {
public:
    bool isAvailable() const override { return available; }
    std::unique_ptr<LockScreenSpace> makeSpace(DesktopWindow&) override
    {
        ++made;
        if (failsToMake)
            return nullptr;
        return std::make_unique<Space>(live);
    }

    bool available { true };
    bool failsToMake { false };
    int made { 0 };
    std::shared_ptr<int> live { std::make_shared<int>(0) };

private:
    class Space final : public LockScreenSpace {
    public:
        explicit Space(std::shared_ptr<int> live)
            : m_live(std::move(live))
        {
            ++*m_live;
        }
        ~Space() override { --*m_live; }

    private:
        std::shared_ptr<int> m_live;
    };
};

} // namespace zembrio
