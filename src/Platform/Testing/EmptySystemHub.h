// A data hub without sources, for tests of what pages reach through a hub.
#pragma once

#include "System/SystemHub.h"

namespace zembrio {

// A hub without sources: every read and action fails as an unknown source, and subscriptions push nothing.
class EmptySystemHub final : public SystemHub {
public:
    void get(const std::string& source, const ShownCopies&, Callback callback) override
    {
        callback(failure(unknownSourceText(source)));
    }
    void perform(const std::string& source, const std::string&, const Json&, const ActionCaller&,
        Callback callback) override
    {
        callback(failure(unknownSourceText(source)));
    }
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override { }
    void removeClient(const SystemClient&) override { }
};

} // namespace zembrio
