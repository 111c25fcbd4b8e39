// A message that a widget page posted to native code, with the identity of the frame that posted it and the
// one reply it gets. The page host delivers these; the bridge handler decides what each one gets.
#pragma once

#include "Support/Json.h"

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

// Who posted: WebKit's own identity of the frame, never something the page can choose.
struct FrameIdentity {
    bool isMainFrame { false };
    std::string url; // the frame's address as the engine knows it
};

// Every message gets exactly one reply: a value or nothing, and a failure text or nothing, never both.
// The page's posting function resolves with the value (undefined when there is none) or rejects with the
// text.
struct PageReply {
    std::optional<Json> value;
    std::optional<std::string> error;

    static PageReply none() { return {}; }
    static PageReply withValue(Json value) { return { std::move(value), std::nullopt }; }
    static PageReply failure(std::string text) { return { std::nullopt, std::move(text) }; }
    bool operator==(const PageReply&) const = default;
};

// Called exactly once, on the main thread, possibly after the message's handler has returned.
using PageReplyHandler = std::function<void(PageReply)>;

struct PageMessage {
    std::string body; // the JSON text the page posted
    FrameIdentity frame;
    PageReplyHandler reply;
};

} // namespace zembrio
