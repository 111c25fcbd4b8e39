// Looking up a place by the name a user typed, for a widget's location setting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct Place {
    std::optional<std::string> locality;
    std::optional<std::string> name;
    double latitude { 0 };
    double longitude { 0 };
    // Only an identifier ICU knows.
    std::optional<std::string> timeZone;
    bool operator==(const Place&) const = default;
};

class Geocoder {
public:
    virtual ~Geocoder() = default;
    // The places the text names, best first, handed to `done` later on the main queue (never inside this
    // call); none when nothing matches or the lookup failed. Several lookups may run at once.
    virtual void geocode(std::string text, std::function<void(std::vector<Place>)> done) = 0;
};

} // namespace zembrio
