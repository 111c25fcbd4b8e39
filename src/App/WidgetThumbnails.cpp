// The thumbnail cache: keys, the render queue of at most three, and the files of the "Thumbnails" folder.
#include "App/WidgetThumbnails.h"

#include "Support/GLibPtr.h"
#include "Support/Json.h"
#include "Widgets/WidgetStore.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <glib.h>
#include <sys/stat.h>

namespace zembrio {

namespace {

namespace fs = std::filesystem;

// Finds, renders and keeps widget pictures. load() records the wanted key for an image id and
// looks for a stored picture on the file queue; read() then keeps what was found or queues a
// render. renderNext() fills the free render slots, and finished() keeps the result, sends it to
// be saved and fills the slots again. m_keys ties these steps together: a result whose key is no
// longer the recorded one is dropped. Callbacks hold weak handles, so they do nothing once the
// cache is gone.
constexpr std::string_view pngSignature { "\x89PNG\r\n\x1a\n", 8 };

// Reads the first four bytes, highest first: 00 00 01 90 gives 400. The unsigned cast matters
// because a negative char such as 0x90 would set all the higher bits.
std::uint32_t bigEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (char byte : bytes.substr(0, 4))
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

// The file's content modification time in seconds since 1970; 0 when it cannot be read.
double modificationTime(const fs::path& file)
{
    struct stat attributes { };
    if (::stat(file.c_str(), &attributes) != 0)
        return 0;
    return static_cast<double>(attributes.st_mtim.tv_sec)
        + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
}

// Reads the appearance back from the suffix key() appends, so the two must agree.
bool isDark(const std::string& key)
{
    return key.ends_with("-dark");
}

} // namespace

// Checks the header only, not the pixel data. The type sits at offset 12, the width at 16 and the
// height at 20, hence the minimum of 24 bytes.
std::optional<ThumbnailImage> ThumbnailImage::decode(std::string png)
{
    // The signature, then the IHDR chunk: length, type, width and height.
    if (png.size() < 24 || std::string_view(png).substr(0, 8) != pngSignature
        || std::string_view(png).substr(12, 4) != "IHDR")
        return std::nullopt;
    auto width = bigEndian(std::string_view(png).substr(16, 4));
    auto height = bigEndian(std::string_view(png).substr(20, 4));
    // Sides from 1 to 65536 pass, which also keeps the casts to int in range.
    if (width == 0 || height == 0 || width > 1 << 16 || height > 1 << 16)
        return std::nullopt;
    ThumbnailImage image { std::move(png), static_cast<int>(width), static_cast<int>(height) };
    return image;
}

std::optional<ThumbnailImage> ThumbnailImage::read(const fs::path& file)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    auto size = fs::file_size(file, error);
    if (error || size > maximumFileSize)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A file that shrank since its size was taken fails here; an empty one reads fine and is
    // refused by decode().
    if (!stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return decode(std::move(bytes));
}

WidgetThumbnails::WidgetThumbnails(WidgetThumbnailsServices services)
    : m_services(std::move(services))
{
}

std::string WidgetThumbnails::timeText(double time)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, time, std::chars_format::fixed);
    // A number whose fixed form does not fit in 64 characters gives "0.0".
    if (error != std::errc())
        return "0.0";
    std::string text(buffer, end);
    // 1700000000 becomes "1700000000.0", while 1700000000.5 stays as it is. The letters n and a
    // keep "inf" and "nan" from getting a fraction.
    if (text.find_first_of(".na") == std::string::npos)
        text += ".0";
    return text;
}

std::string WidgetThumbnails::keyText(
    const fs::path& file, double modified, const std::string& settingsJSON, WidgetTheme theme)
{
    // Changing the order or the separators changes the keys, so pictures already on disk would no
    // longer be found.
    return file.string() + "|" + timeText(modified) + "|" + settingsJSON + "|"
        + std::string(theme.rawValue());
}

std::string WidgetThumbnails::key(
    const WidgetStore& store, const WidgetCopy& copy, WidgetTheme theme, Appearance appearance)
{
    fs::path file = store.fileURL(copy.widget);
    Json settings = Json::object();
    for (const auto& [name, value] : store.prefs(copy.id).settings)
        settings[name] = value.any();
    std::string text = keyText(file, modificationTime(file), compactJson(settings), theme);
    GUniquePtr<GChecksum> checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(
        checksum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    std::uint8_t digest[32];
    // Passed in as the buffer's size and set by GLib to the number of bytes written.
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    std::string key;
    // Eight of the 32 digest bytes give 16 digits, a length save() relies on to recognise files.
    // Zero padding keeps it fixed: 0x0a gives "0a".
    for (int index = 0; index < 8; ++index) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[index]);
        key += pair;
    }
    return key + (appearance == Appearance::Dark ? "-dark" : "-light");
}

std::string WidgetThumbnails::token(const WidgetCopy& copy, const WidgetStore& store, Appearance appearance)
{
    return key(store, copy, store.theme(copy.id), appearance);
}

std::string WidgetThumbnails::themeImageID(const WidgetCopy& copy, WidgetTheme theme)
{
    return copy.id + "|theme|" + std::string(theme.rawValue());
}

std::string WidgetThumbnails::themeToken(
    WidgetTheme theme, const WidgetCopy& copy, const WidgetStore& store, Appearance appearance)
{
    return key(store, copy, theme, appearance);
}

std::string WidgetThumbnails::safe(std::string_view imageID)
{
    std::string safe;
    const char* position = imageID.data();
    const char* end = imageID.data() + imageID.size();
    while (position < end) {
        // The remaining length is passed because a string_view need not end in a null byte.
        gunichar character = g_utf8_get_char_validated(position, end - position);
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
            // A byte that starts no character is replaced on its own.
            safe += '_';
            ++position;
            continue;
        }
        const char* next = g_utf8_next_char(position);
        // Letters of any script are kept, so the character's whole byte sequence is copied.
        if (g_unichar_isalnum(character) || character == '-' || character == '_')
            safe.append(position, next);
        else
            safe += '_';
        position = next;
    }
    return safe;
}

fs::path WidgetThumbnails::file(const std::string& imageID, const std::string& key) const
{
    // save() prunes by this name pattern; change both together.
    return m_services.folder / (safe(imageID) + "-" + key + ".png");
}

std::optional<fs::path> WidgetThumbnails::bundledPreview(const WidgetStore& store, const WidgetCopy& copy)
{
    fs::path folder = store.fileURL(copy.widget).parent_path();
    if (folder.extension() != ".widget")
        return std::nullopt;
    // The file may not exist; load() then falls back to the stored picture.
    return folder / "preview.png";
}

const ThumbnailImage* WidgetThumbnails::image(const std::string& copyID) const
{
    // The pointer refers to the map's own entry. An older picture stays there while a new one is
    // on its way, and its contents are replaced when that arrives.
    auto found = m_images.find(copyID);
    return found == m_images.end() ? nullptr : &found->second;
}

const ThumbnailImage* WidgetThumbnails::themedImage(const std::string& imageID) const
{
    auto found = m_themedImages.find(imageID);
    return found == m_themedImages.end() ? nullptr : &found->second;
}

void WidgetThumbnails::load(const WidgetCopy& copy, WidgetStore& store, Appearance appearance)
{
    // The copy's own thumbnail uses the bare copy id as image id, which is how later steps tell it
    // from a theme preview.
    load(copy, store, store.theme(copy.id), appearance, copy.id);
}

void WidgetThumbnails::loadTheme(
    WidgetTheme theme, const WidgetCopy& copy, WidgetStore& store, Appearance appearance)
{
    load(copy, store, theme, appearance, themeImageID(copy, theme));
}

void WidgetThumbnails::load(const WidgetCopy& copy, WidgetStore& store, WidgetTheme theme,
    Appearance appearance, const std::string& imageID)
{
    std::string requested = key(store, copy, theme, appearance);
    if (auto known = m_keys.find(imageID); known != m_keys.end() && known->second == requested)
        return;
    // Recorded before any work starts, so a repeated request returns early and older jobs for this
    // id count as outdated.
    m_keys[imageID] = requested;
    // Remembered so that read() can tell listeners the failure mark is gone when a new render has
    // to be queued.
    bool wasFailed = m_failed.erase(imageID) > 0;
    std::optional<fs::path> bundled;
    // The bundled picture is the same whatever the theme, so it cannot stand for a theme preview.
    if (imageID == copy.id)
        bundled = bundledPreview(store, copy);
    // Runs on the file queue with captured values only. The handle is resolved in the posted
    // callback, back on the main thread, and the main queue is captured directly so that it does
    // not depend on this object.
    m_services.files.async(
        [self = m_weakFactory.handle(), &queue = m_services.queue, bundled, stored = file(imageID, requested),
            job = Job { requested, imageID, copy, &store, theme }, wasFailed]() mutable {
            std::optional<ThumbnailImage> image;
            if (bundled)
                image = ThumbnailImage::read(*bundled);
            if (!image)
                image = ThumbnailImage::read(stored);
            queue.post([self, job = std::move(job), image = std::move(image), wasFailed]() mutable {
                if (auto* thumbnails = self.get())
                    thumbnails->read(std::move(job), std::move(image), wasFailed);
            });
        });
}

void WidgetThumbnails::read(Job job, std::optional<ThumbnailImage> image, bool wasFailed)
{
    // A later request for another key has taken over.
    if (!current(job))
        return;
    if (image) {
        (job.imageID == job.copy.id ? m_images : m_themedImages)[job.imageID] = std::move(*image);
        changed.emit(job.imageID);
        return;
    }
    if (wasFailed)
        changed.emit(job.imageID);
    m_queue.push_back(std::move(job));
    renderNext();
}

bool WidgetThumbnails::current(const Job& job) const
{
    // Compares with the key last asked for, so a change of settings, theme or appearance makes
    // earlier jobs outdated.
    auto known = m_keys.find(job.imageID);
    return known != m_keys.end() && known->second == job.key;
}

void WidgetThumbnails::renderNext()
{
    while (m_active < maximumRenders && !m_queue.empty()) {
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // An outdated job is dropped without using a slot: if a picture's key changed while it
        // waited, only the newer job renders.
        if (!current(job))
            continue;
        ++m_active;
        // The job holds a bare pointer, so the store must outlive the queued jobs.
        WidgetStore& store = *job.store;
        // Settings are resolved when the render starts, without secrets. A thumbnail runs for 1.2
        // seconds before it is taken, a theme preview for 0.45.
        ThumbnailRequest request {
            .root = store.root(job.copy.widget),
            .widgetsFolder = store.folder(),
            .entry = job.copy.widget.relativePath,
            .settings = store.resolvedSettings(job.copy.id, WidgetStore::IncludeSecrets::No),
            .theme = job.theme,
            .settle = job.imageID == job.copy.id ? thumbnailSettle : themePreviewSettle,
            .appearance = isDark(job.key) ? Appearance::Dark : Appearance::Light,
        };
        m_services.renderer.render(
            std::move(request), [self = m_weakFactory.handle(), job](std::optional<std::string> png) {
                if (auto* thumbnails = self.get())
                    thumbnails->finished(job, std::move(png));
            });
    }
}

void WidgetThumbnails::finished(const Job& job, std::optional<std::string> png)
{
    // The slot is given back even for an outdated result; otherwise three of those would stop the
    // queue for good.
    --m_active;
    if (current(job)) {
        std::optional<ThumbnailImage> image;
        if (png)
            image = ThumbnailImage::decode(std::move(*png));
        if (image) {
            // The bytes are copied into the task before the image is moved into its map below.
            // save() is static, so the task does not need this object.
            m_services.files.async(
                [folder = m_services.folder, file = file(job.imageID, job.key), imageID = job.imageID,
                    png = image->png] { save(folder, file, imageID, png); });
            (job.imageID == job.copy.id ? m_images : m_themedImages)[job.imageID] = std::move(*image);
        } else {
            // The key stays recorded, so the same request is not tried again until something in
            // its key changes.
            m_failed.insert(job.imageID);
        }
        changed.emit(job.imageID);
    }
    renderNext();
}

void WidgetThumbnails::save(
    const fs::path& folder, const fs::path& file, const std::string& imageID, const std::string& png)
{
    std::error_code error;
    fs::create_directories(folder, error);
    std::string prefix = safe(imageID) + "-";
    // A folder that cannot be listed ends the loop, and the write below is still tried.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        // For the id "clock", "clock-" and a dark key leave 16 + 9 = 25 characters, a light one
        // 26. A dark file of "clock-2" leaves 27 and is kept.
        std::size_t rest = name.size() - prefix.size();
        // 16 digits and "-light.png" or "-dark.png": the earlier files of this id, not those of "<id>-…".
        if (rest == 26 || rest == 25) {
            // A separate error keeps one failed removal from ending the loop.
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
    // Written after the pruning, because the new file's name fits the same pattern and would be
    // removed too.
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(png.data(), static_cast<std::streamsize>(png.size()));
}

} // namespace zembrio
