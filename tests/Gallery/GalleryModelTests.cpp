// The Classic tab's model over a loopback catalogue: the cache first, newest first, one download at a time
// unless forced, errors kept beside what is shown, installs with their states, and removal to the Trash.
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "Gallery/GalleryModel.h"
#include "GalleryFixtures.h"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& id, std::optional<double> modifiedAt, const std::string& download = "")
{
    Json object { { "id", id }, { "name", "Widget " + id },
        { "downloadUrl", download.empty() ? "https://example.com/" + id + ".zip" : download } };
    // An undated widget has no modifiedAt key at all, not a null or a zero.
    if (modifiedAt)
        object["modifiedAt"] = *modifiedAt;
    return object.dump();
}

class GalleryModelTest : public GalleryTest {
protected:
    fs::path cache() const { return root() / "gallery-cache.json"; }
    fs::path widgetsFolder() const { return root() / "widgets"; }

    std::unique_ptr<GalleryModel> model(const std::string& url)
    {
        auto made = std::make_unique<GalleryModel>(
            GalleryModelServices { m_downloader, url, cache(), [this](const fs::path& folder) -> Status {
                                      // Recorded before the refusal is decided, so m_trashed
                                      // counts attempts, including those that fail.
                                      m_trashed.push_back(folder);
                                      if (m_trashRefuses)
                                          return failure("The Trash is full.");
                                      fs::remove_all(folder);
                                      return {};
                                  } });
        m_connection = made->changed.connect(
            [this](GalleryModel::Property property) { m_changes.push_back(property); });
        return made;
    }

    std::vector<std::string> shownIDs(const GalleryModel& model) const
    {
        std::vector<std::string> ids;
        for (const auto& widget : model.widgets())
            ids.push_back(widget.id);
        return ids;
    }

    VirtualMainQueue m_queue;
    // Declared after m_queue because it is built with that queue. Members are destroyed in reverse
    // order, so the downloader also goes first.
    Downloader m_downloader { m_queue };
    std::vector<fs::path> m_trashed;
    bool m_trashRefuses { false };
    std::vector<GalleryModel::Property> m_changes;
    Connection m_connection;
};

TEST_F(GalleryModelTest, ShowsTheCacheNewestFirstWhenTheNetworkIsGone)
{
    // The cache is deliberately out of order. Expected are 5000, the two 3000s in their catalogue
    // order, 1000, and then the undated one.
    writeText(cache(),
        "{\"widgets\": [" + entry("old", 1000) + "," + entry("undated", std::nullopt) + ","
            + entry("new", 5000) + "," + entry("tie1", 3000) + "," + entry("tie2", 3000) + "]}");
    // Nothing is expected to listen on port 1, so the connection fails without leaving the
    // machine.
    auto gallery = model("http://127.0.0.1:1/widgets.json");
    gallery->load(GalleryModel::Force::No);
    // Checked before the queue has run: load shows the cache during the call, while the download
    // is still under way.
    EXPECT_EQ(shownIDs(*gallery), (std::vector<std::string> { "new", "tie1", "tie2", "old", "undated" }));
    EXPECT_TRUE(gallery->isLoading());
    ASSERT_TRUE(runUntil(m_queue, [&] { return !gallery->isLoading(); }));
    ASSERT_TRUE(gallery->loadError());
    // The failed download sets the error but leaves the five cached widgets on show.
    EXPECT_EQ(shownIDs(*gallery).size(), 5u);
}

TEST_F(GalleryModelTest, OneDownloadAtATimeUnlessForcedAndSuccessClearsTheError)
{
    // Holds back the server's answer, so the second load is certain to arrive while the first is
    // in flight. It is declared before the server because the handler uses it.
    Gate gate;
    // Atomic because the server's handler reads it on another thread while the test writes it.
    std::atomic<bool> broken { true };
    LoopbackServer server([&](const LoopbackServer::Request&) {
        gate.wait();
        if (broken)
            return LoopbackServer::Response { 500, {}, "" };
        return LoopbackServer::Response { 200, {}, "{\"widgets\": [" + entry("a", 1) + "]}" };
    });
    auto gallery = model(server.url("/widgets.json"));
    gallery->load(GalleryModel::Force::No);
    gallery->load(GalleryModel::Force::No);
    gate.open();
    ASSERT_TRUE(runUntil(m_queue, [&] { return !gallery->isLoading(); }));
    // Two plain loads made one request: the second was ignored while the first was loading.
    EXPECT_EQ(server.count("/widgets.json"), 1u);
    EXPECT_EQ(gallery->loadError(), Downloader::badStatusText(500));
    EXPECT_TRUE(gallery->widgets().empty());

    broken = false;
    // The plain load starts a download and the forced one starts another despite it. With the
    // failed request from before, the server sees 1 + 2 = 3.
    gallery->load(GalleryModel::Force::No);
    gallery->load(GalleryModel::Force::Yes);
    ASSERT_TRUE(
        runUntil(m_queue, [&] { return !gallery->isLoading() && server.count("/widgets.json") == 3; }));
    // Waits for the result itself, since a request can be counted before its answer has reached
    // the model.
    ASSERT_TRUE(runUntil(m_queue, [&] { return !gallery->widgets().empty() && !gallery->loadError(); }));
    EXPECT_EQ(shownIDs(*gallery), std::vector<std::string> { "a" });
}

TEST_F(GalleryModelTest, InstallsRecordTheirStatesAndRemovalGoesToTheTrash)
{
    writeZip(root() / "served.zip", { file("Clock.widget/index.jsx", "export default 1") });
    // The archive's bytes are read once and served from memory. The string is declared before the
    // server, whose handler refers to it.
    std::string archive = contentsOf(root() / "served.zip");
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        if (request.target == "/clock.zip")
            return LoopbackServer::Response { 200, {}, archive };
        return LoopbackServer::Response { 404, {}, "" };
    });
    auto gallery = model(server.url("/widgets.json"));
    auto clock = GalleryWidget::fromJson(Json::parse(entry("clock", 1, server.url("/clock.zip"))));
    auto missing = GalleryWidget::fromJson(Json::parse(entry("missing", 1, server.url("/missing.zip"))));
    ASSERT_TRUE(clock && missing);

    // Two installs run side by side, and each has its state under its widget's id, so the failure
    // of one does not touch the other.
    gallery->install(*clock, widgetsFolder());
    gallery->install(*missing, widgetsFolder());
    // The state is set within the call, before the queue has run.
    EXPECT_EQ(gallery->installs().at("clock"), GalleryModel::InstallState::installing());
    ASSERT_TRUE(runUntil(m_queue, [&] {
        return gallery->installs().at("clock") != GalleryModel::InstallState::installing()
            && gallery->installs().at("missing") != GalleryModel::InstallState::installing();
    }));
    const auto& installed = gallery->installs().at("clock");
    // Stops here on a failure and prints its message, because the next check reads the result.
    ASSERT_EQ(installed.kind, GalleryModel::InstallState::Kind::Installed) << installed.message;
    EXPECT_EQ(installed.result->folder, widgetsFolder() / "Clock.widget");
    EXPECT_EQ(gallery->installs().at("missing"),
        GalleryModel::InstallState::failed(Downloader::badStatusText(404)));
    EXPECT_TRUE(fs::is_directory(widgetsFolder() / "Clock.widget"));
    // Exactly one item: the failed install left nothing in the widgets folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(widgetsFolder()), fs::directory_iterator()), 1);
    EXPECT_TRUE(leftovers().empty());

    gallery->remove(*missing); // not installed: nothing happens
    EXPECT_TRUE(m_trashed.empty());
    m_trashRefuses = true;
    // A refused removal replaces the installed state with a failed one that carries the Trash's
    // reason. The next remove therefore finds nothing installed and does not call the Trash, and
    // m_trashed stays at 1.
    gallery->remove(*clock);
    EXPECT_EQ(gallery->installs().at("clock"),
        GalleryModel::InstallState::failed("Couldn't remove it: The Trash is full."));
    gallery->remove(*clock); // no longer installed
    EXPECT_EQ(m_trashed.size(), 1u);
}

TEST_F(GalleryModelTest, ARemovedWidgetCountsAsNotInstalled)
{
    writeZip(root() / "served.zip", { file("Clock.widget/index.jsx", "export default 1") });
    std::string archive = contentsOf(root() / "served.zip");
    LoopbackServer server([&](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, {}, archive };
    });
    auto gallery = model(server.url("/widgets.json"));
    auto clock = GalleryWidget::fromJson(Json::parse(entry("clock", 1, server.url("/clock.zip"))));
    gallery->install(*clock, widgetsFolder());
    ASSERT_TRUE(runUntil(m_queue,
        [&] { return gallery->installs().at("clock").kind == GalleryModel::InstallState::Kind::Installed; }));
    gallery->remove(*clock);
    // A successful removal erases the widget's entry from the map, so absence is what stands for
    // not installed.
    EXPECT_TRUE(gallery->installs().empty());
    EXPECT_FALSE(fs::exists(widgetsFolder() / "Clock.widget"));
}

} // namespace
} // namespace zembrio::testing
