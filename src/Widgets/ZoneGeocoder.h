// The geocoder that works offline: it finds the query among the city names of tzdata's table of zones
// (zone1970.tab), giving the city, its coordinates and its zone.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Widgets/Geocoder.h"

#include <filesystem>
#include <string_view>

namespace zembrio {

class ZoneGeocoder final : public Geocoder {
public:
    // The table is read afresh on the work queue for each lookup (it is small); answers come back on the
    // main queue. Both queues must outlive the lookups.
    ZoneGeocoder(std::filesystem::path table, WorkQueue&, MainQueue&);

    void geocode(std::string text, std::function<void(std::vector<Place>)> done) override;

    // tzdata's table: zone1970.tab in $TZDIR when that is set, else in the system's zoneinfo folder.
    static std::filesystem::path systemTable();

    // The places of a table's text that the query names: an exact city first, then cities that begin with
    // it, then, for three characters or more, cities that hold it; five at most. Only the query's part
    // before a comma counts ("Paris, France"), case and "_" against " " aside.
    static std::vector<Place> lookUp(std::string_view table, std::string_view query);

    // A coordinate pair of the table (ISO 6709, ±DDMM±DDDMM or ±DDMMSS±DDDMMSS) in degrees, or nothing.
    static std::optional<std::pair<double, double>> coordinates(std::string_view);

private:
    std::filesystem::path m_table;
    WorkQueue& m_workQueue;
    MainQueue& m_mainQueue;
};

} // namespace zembrio
