// The resolved connection a model client talks to: provider, server address, model, key and image choice.
#pragma once

#include "AI/AIProvider.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

struct AIEndpoint {
    AIProvider provider { AIProvider::Anthropic };
    std::string baseURL; // an http or https address with a host, as parseBaseURL accepts it
    std::string model;
    std::optional<std::string> key; // the stored API key; never logged, never written to a file
    bool sendsImages { false };

    // The base address with the path appended as further path components ("messages", "chat/completions"),
    // its query and fragment dropped.
    std::string url(std::string_view path) const;

    // The address as an endpoint may hold it: an http or https address with a host, else none.
    static std::optional<std::string> parseBaseURL(std::string_view);

    bool operator==(const AIEndpoint&) const = default;
};

} // namespace zembrio
