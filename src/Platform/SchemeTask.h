// One request of the app's URL scheme "zembrio" as the page host hands it over, and the answer it gets.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zembrio {

// Answered like HTTP: a status, exactly the two header fields "Content-Type" and "Cache-Control", and the
// whole body in one piece.
struct SchemeResponse {
    int status { 200 };
    std::string contentType;
    std::string cacheControl;
    std::string body;

    bool operator==(const SchemeResponse&) const = default;
};

class SchemeTask {
public:
    virtual ~SchemeTask() = default;
    // The request's whole address, as the engine wrote it (query included).
    virtual const std::string& url() const = 0;
    // Only the first answer reaches the page; later ones are ignored. Main thread only.
    virtual void respond(SchemeResponse) = 0;
};

// Answers each request of one page, now or later; a task may be kept to answer it asynchronously.
using SchemeHandler = std::function<void(std::shared_ptr<SchemeTask>)>;

} // namespace zembrio
