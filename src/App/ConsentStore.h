// The consent layer: the user's answer per personal source, asked once through the prompt and kept in one
// small JSON document in the support folder until the user takes it back in the settings. Main thread only.
#pragma once

#include "App/ConsentPrompt.h"
#include "Platform/Consent.h"
#include "Platform/MainQueue.h"
#include "Support/Json.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace zembrio {

class ConsentStore final : public Consent {
public:
    // In the support folder: {"photos": "granted", "calendar": "denied"}; sources not there are not
    // determined.
    static constexpr const char* documentName = "consent.json";
    // A larger file is not read: the document holds a handful of short answers.
    static constexpr std::uintmax_t maximumDocumentSize = 16 * 1024;

    // Reads the kept answers now. A document that cannot be read is set aside, and every source counts as
    // not determined.
    ConsentStore(MainQueue&, std::filesystem::path file, ConsentPrompt&);

    ConsentState state(ConsentSource) const override;
    void request(const Request&, std::function<void(ConsentState)>) override;
    void reset(ConsentSource) override;

    // The answers of a document, tolerantly: anything but an object has none, and keys or values that are
    // not a known source and "granted" or "denied" are ignored.
    static std::map<ConsentSource, ConsentState> answersFromJson(const Json&);
    static Json toJson(const std::map<ConsentSource, ConsentState>&);

private:
    void load();
    void save();
    void answered(ConsentSource, ConsentPrompt::Answer);

    MainQueue& m_queue;
    std::filesystem::path m_file;
    ConsentPrompt& m_prompt;
    std::map<ConsentSource, ConsentState> m_states;
    // The requests waiting for an open question, per source; a source is here only while its question is.
    std::map<ConsentSource, std::vector<std::function<void(ConsentState)>>> m_waiting;
    WeakHandleFactory<ConsentStore> m_weakFactory { *this };
};

} // namespace zembrio
