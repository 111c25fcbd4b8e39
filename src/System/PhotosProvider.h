// The data source "photos": whether the user lets widgets see the photo library, the photos taken on this
// day in earlier years, and the albums; actions ask for access, list the photos of an album and open the
// library's folder. The library is the Pictures folder (PhotoLibrary); the access comes from the consent
// layer, and without it the folder is never read.
#pragma once

#include "Platform/Consent.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Platform/Workspace.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "System/PhotoLibrary.h"
#include "System/SystemProvider.h"
#include "Widgets/FolderWatcher.h"

#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {

struct PhotosServices {
    MainQueue& queue;
    Consent& consent;
    std::shared_ptr<PhotoLibrary> library;
    // Where the folder is scanned, one scan after another.
    std::shared_ptr<WorkQueue> work;
    // Opens the library's folder for "open"; without it "open" fails.
    Workspace* workspace { nullptr };
    // Seconds of quiet in the folder before a change leads to a new sample.
    double watchDebounce { 2.0 };
};

class PhotosProvider final : public SystemProvider {
public:
    static constexpr int onThisDayYears = 30;
    static constexpr std::size_t onThisDayLimit = 60;
    static constexpr std::size_t albumLimit = 100;
    static constexpr int defaultPhotoLimit = 60;
    static constexpr int largestPhotoLimit = 500;

    explicit PhotosProvider(PhotosServices);
    ~PhotosProvider() override;

    std::string name() const override { return "photos"; }
    std::optional<double> defaultInterval() const override { return 3600; }
    double minimumInterval() const override { return 60; }

    void start(ProviderContext) override;
    void stop() override;
    void sample(SampleCallback) override;
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // "notDetermined", "granted" or "denied".
    static const char* accessName(ConsentState);

    // One [start, end) per earlier year, in milliseconds: today's date k years back (28 February for
    // 29 February in a common year), from the start of that day to the start of the next in the zone.
    static std::vector<std::pair<double, double>> onThisDayRanges(double nowMs, int years, GTimeZone*);
    // The whole calendar years from the date to now in the zone (0 or more).
    static int yearsAgo(double dateMs, double nowMs, GTimeZone*);
    // The photo entry: "id", "url", "date", "yearsAgo", "width", "height", "favorite", "location".
    static Json entry(const PhotoLibrary::Photo&, double nowMs, GTimeZone*);
    // The newest photos of the ranges, at most 60.
    static std::vector<PhotoLibrary::Photo> onThisDay(
        const PhotoLibrary::Contents&, double nowMs, GTimeZone*);
    // The Favourites entry, then up to 100 albums with photos, the fullest first.
    static Json albums(const PhotoLibrary::Contents&);
    // The "limit" argument: its integer part within 1...500, 60 when absent, not a number or not finite.
    static int photoLimit(const Json& arguments);
    // The photos of "album" ("recent", empty or absent: all; "favorites"; else an album id), newest first
    // or, shuffled, a random pick without repeats; at most `limit`.
    static Result<std::vector<PhotoLibrary::Photo>, SystemError> pick(const PhotoLibrary::Contents&,
        const std::optional<std::string>& album, int limit, bool shuffle, std::mt19937_64& random);

private:
    bool hasAccess() const;
    void consentChanged(ConsentSource);
    void watchWhenAllowed();
    using ScanCallback = std::function<void(std::shared_ptr<const PhotoLibrary::Contents>)>;
    // Scans the library off the main thread and hands the contents back on the main queue; nothing when
    // access went meanwhile. Callers that come while a scan runs share the one after it, so that pages
    // asking often queue no more than one scan.
    void scan(ScanCallback);
    void startScan();
    void scanEnded(std::shared_ptr<const PhotoLibrary::Contents>);
    Json payload(const PhotoLibrary::Contents*) const;

    PhotosServices m_services;
    std::optional<ProviderContext> m_context;
    Connection m_consentChanged;
    std::unique_ptr<FolderWatcher> m_watcher;
    // Those waiting for the scan that runs, and for the one after it.
    std::vector<ScanCallback> m_scanning;
    std::vector<ScanCallback> m_waiting;
    std::mt19937_64 m_random;
    WeakHandleFactory<PhotosProvider> m_weakFactory { *this };
};

} // namespace zembrio
