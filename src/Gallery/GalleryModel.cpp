// The Classic tab's model: loads through the catalogue client, installs through the installer.
#include "Gallery/GalleryModel.h"

#include <algorithm>

namespace zembrio {

// Keeps the catalogue and the install states behind one signal: both private setters compare
// before they store, so listeners hear of a change only when the value differs. load() and
// install() start their work with a weak handle and return, and their callbacks do nothing once
// the model is gone. Install states are keyed by widget id, and remove() takes the folder to trash
// from the state a finished install left there.
GalleryModel::GalleryModel(GalleryModelServices services)
    : m_services(std::move(services))
{
}

std::vector<GalleryWidget> GalleryModel::sorted(std::vector<GalleryWidget> widgets)
{
    std::stable_sort(widgets.begin(), widgets.end(), [](const GalleryWidget& a, const GalleryWidget& b) {
        return a.modifiedAt.value_or(0) > b.modifiedAt.value_or(0);
    });
    return widgets;
}

void GalleryModel::setWidgets(std::vector<GalleryWidget> widgets)
{
    widgets = sorted(std::move(widgets));
    // Compared after sorting, because m_widgets is held sorted; the unsorted catalogue could
    // differ in order alone and cause a needless signal.
    if (widgets == m_widgets)
        return;
    m_widgets = std::move(widgets);
    changed.emit(Property::Widgets);
}

void GalleryModel::setInstall(const std::string& id, std::optional<InstallState> state)
{
    auto found = m_installs.find(id);
    if (!state) {
        if (found == m_installs.end())
            return;
        m_installs.erase(found);
    } else {
        if (found != m_installs.end() && found->second == *state)
            return;
        m_installs[id] = std::move(*state);
    }
    changed.emit(Property::Installs);
}

void GalleryModel::load(Force force)
{
    if (m_widgets.empty()) {
        if (auto cached = GalleryClient::cached(m_services.cacheFile))
            setWidgets(std::move(*cached));
    }
    if (force == Force::No && m_isLoading)
        return;
    // A forced load can get here while another runs; the flag is up already then, so no second
    // signal goes out.
    if (!m_isLoading) {
        m_isLoading = true;
        changed.emit(Property::IsLoading);
    }
    GalleryClient::fetch(m_services.downloader, m_services.catalogURL, m_services.cacheFile,
        [self = m_weakFactory.handle()](Result<std::vector<GalleryWidget>> widgets) {
            auto* model = self.get();
            if (!model)
                return;
            if (widgets) {
                model->setWidgets(std::move(widgets).value());
                if (model->m_loadError) {
                    model->m_loadError.reset();
                    model->changed.emit(Property::LoadError);
                }
            } else if (model->m_loadError != widgets.error()) {
                // The widgets stay as they are, and the same failure twice in a row is signalled
                // once.
                model->m_loadError = widgets.error();
                model->changed.emit(Property::LoadError);
            }
            if (model->m_isLoading) {
                model->m_isLoading = false;
                model->changed.emit(Property::IsLoading);
            }
        });
}

void GalleryModel::install(const GalleryWidget& widget, const std::filesystem::path& folder)
{
    // Set before the installer is called, so that this state cannot overwrite the outcome; a retry
    // also replaces the earlier failure here.
    setInstall(widget.id, InstallState::installing());
    WidgetInstaller::install(m_services.downloader, widget.downloadUrl, widget.name, folder,
        [self = m_weakFactory.handle(), id = widget.id](Result<InstallResult> result) {
            auto* model = self.get();
            if (!model)
                return;
            model->setInstall(id,
                result ? InstallState::installed(std::move(result).value())
                       : InstallState::failed(result.error()));
        });
}

void GalleryModel::remove(const GalleryWidget& widget)
{
    auto found = m_installs.find(widget.id);
    if (found == m_installs.end() || found->second.kind != InstallState::Kind::Installed
        || !found->second.result)
        return;
    if (auto trashed = m_services.trash(found->second.result->folder); !trashed) {
        setInstall(widget.id, InstallState::failed("Couldn't remove it: " + trashed.error()));
        return;
    }
    // Erases the entry, so the widget reads like one that was not tried in this run.
    setInstall(widget.id, std::nullopt);
}

} // namespace zembrio
