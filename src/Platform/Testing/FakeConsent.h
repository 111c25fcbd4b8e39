// The consent layer for tests: the states the test sets, the user's answer the test injects, and a record of
// every question. Answers wait until the test delivers them, as the real layer answers on the main loop.
#pragma once

#include "Platform/Consent.h"

#include <map>
#include <utility>
#include <vector>

namespace zembrio {

class FakeConsent final : public Consent {
public:
    std::map<ConsentSource, ConsentState> states; // absent: not determined
    // What the user answers when asked; none leaves the question open.
    std::optional<ConsentState> answer;
    std::vector<Request> questions; // every question put to the user

    ConsentState state(ConsentSource source) const override
    {
        auto found = states.find(source);
        return found == states.end() ? ConsentState::NotDetermined : found->second;
    }

    void request(const Request& request, std::function<void(ConsentState)> done) override
    {
        if (state(request.source) == ConsentState::NotDetermined)
            questions.push_back(request);
        m_pending.emplace_back(request.source, std::move(done));
    }

    void reset(ConsentSource source) override
    {
        if (states.erase(source))
            changed.emit(source);
    }

    // Answers every waiting request: a determined source with its state, an open question with `answer`
    // (which is then kept). Returns how many were answered.
    std::size_t deliver()
    {
        auto pending = std::exchange(m_pending, {});
        std::size_t answered = 0;
        for (auto& [source, done] : pending) {
            if (state(source) == ConsentState::NotDetermined && answer) {
                states[source] = *answer;
                changed.emit(source);
            }
            if (state(source) == ConsentState::NotDetermined) {
                m_pending.emplace_back(source, std::move(done));
                continue;
            }
            done(state(source));
            ++answered;
        }
        return answered;
    }

private:
    std::vector<std::pair<ConsentSource, std::function<void(ConsentState)>>> m_pending;
};

} // namespace zembrio
