// The texts of widget fetch failures.
#include "Bridge/WidgetFetcher.h"

namespace zembrio {

std::string WidgetFetcher::Failure::description() const
{
    switch (kind) {
    case Kind::badURL:
        return "Not a web address: " + detail;
    case Kind::notDeclared:
        return detail + " isn't in the widget's meta.network, so it can't load from there.";
    case Kind::tooManyRequests:
        return "This widget is sending too many requests (the limit is " + std::to_string(limit)
            + " a minute). Ask for data less often.";
    case Kind::previewsAreOffline:
        return "Previews don't load from the network; add sample data with `export const preview`.";
    case Kind::tooLarge:
        return "The response is larger than 10 MB.";
    }
    return {};
}

} // namespace zembrio
