// Staging and the source-text tests. The patterns are ICU regular expressions (lookbehind-free, but with
// ICU's Unicode \b and \s), applied case-sensitively anywhere in the text.
#include "Gallery/WidgetImport.h"

#include "Bridge/NetworkAccess.h"
#include "Gallery/WidgetInstaller.h"
#include "Gallery/WorkingFolder.h"
#include "Gallery/ZipArchive.h"
#include "Support/DocumentFile.h"
#include "Support/Text.h"
#include "Widgets/WidgetDiscovery.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// A compiled pattern, shared by every caller; matching makes a matcher of its own each time.
class Pattern {
public:
    // A source that does not compile leaves the pattern null; matcher() then answers null and
    // found() answers false, so callers must check the matcher before using it.
    explicit Pattern(const char* source)
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        m_pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parse, status));
        if (U_FAILURE(status))
            m_pattern.reset();
    }

    // A matcher over the text, bounded in steps so that a hostile text cannot stall the caller.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const
    {
        if (!m_pattern)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        // The ICU matcher refers to the text instead of copying it, so the text must outlive the
        // matcher. Callers therefore keep the converted text in a variable of their own while they
        // match.
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(text, status));
        if (U_FAILURE(status))
            return nullptr;
        matcher->setTimeLimit(2000, status);
        return matcher;
    }

    bool found(const icu::UnicodeString& text) const
    {
        auto matching = matcher(text);
        UErrorCode status = U_ZERO_ERROR;
        return matching && matching->find(status) && U_SUCCESS(status);
    }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

icu::UnicodeString unicode(std::string_view text)
{
    // ICU replaces malformed UTF-8 with U+FFFD here, so the conversion itself never fails.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

bool anyFound(std::initializer_list<const Pattern*> patterns, std::string_view code)
{
    auto text = unicode(code);
    for (const Pattern* pattern : patterns) {
        if (pattern->found(text))
            return true;
    }
    return false;
}

// The file's bytes, up to the staging limit.
Result<std::string> readFile(const fs::path& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    // The size is checked before anything is read, so a file over the limit is refused without
    // being loaded; one of exactly the limit passes.
    if (error)
        return failure(fileError("read", file, error));
    if (size > WidgetImport::maximumFileSize)
        return failure("The file is larger than 50 MB.");
    std::ifstream stream(file, std::ios::binary);
    // The stream gives no error code of its own, so a file that cannot be opened is reported as a
    // permission error.
    if (!stream)
        return failure(fileError("read", file, std::make_error_code(std::errc::permission_denied)));
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool isUTF8(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no buffer this only measures and validates. Valid text ends in the overflow status,
    // since nothing fits into zero units, and empty text ends in success; malformed bytes give
    // another error and make the answer false.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Gives none alike for a file that cannot be read, is over the limit or is not UTF-8; callers that
// need the reason use readFile.
std::optional<std::string> readUTF8(const fs::path& file)
{
    auto bytes = readFile(file);
    if (!bytes || !isUTF8(*bytes))
        return std::nullopt;
    return std::move(bytes).value();
}

} // namespace

namespace WidgetImport {

Result<StagedWidget> stage(const fs::path& file)
{
    auto data = readFile(file);
    if (!data)
        return failure(data.error());
    std::string fallback = file.stem().string();
    if (data->starts_with("PK"))
        return stageZip(file, fallback);
    if (!isUTF8(*data))
        return failure(notTextOrZipText);
    // The name the code declares goes before the file's: a "download.jsx" whose meta says "My
    // Clock" is staged as "my-clock.widget", and without a meta name as "download.widget".
    auto name = metaName(*data);
    return stageCode(*data, name ? *name : fallback);
}

// Text is extracted and checked before the staging folder is made, so refused text never touches
// the disk. After that, each early return leaves the removal of the folder to the working folder
// object.
Result<StagedWidget> stageCode(std::string_view text, const std::optional<std::string>& suggestedName)
{
    std::string code = extractCode(text);
    if (trimWhitespace(code).empty())
        return failure(emptyText);
    if (!looksLikeWidget(code))
        return failure(notAWidgetText);
    auto staging = WorkingFolder::make("zembrio-import-");
    if (!staging)
        return failure(staging.error());
    std::string title = suggestedName ? *suggestedName : metaName(code).value_or("widget");
    std::string folderName = slug(title) + ".widget";
    fs::path folder = staging->path() / folderName;
    std::error_code error;
    fs::create_directory(folder, error);
    if (error)
        return failure(fileError("make", folder, error));
    if (auto written = writeFileAtomically(folder / "index.jsx", code); !written)
        return failure(written.error());
    bool shell = usesShell(code);
    // keep() hands the folder over to the caller, who must later install or discard it. It comes
    // after the last step that can fail, or a failure would leave the folder behind.
    return StagedWidget { staging.value().keep(), folderName, "index.jsx", shell, std::move(code), {} };
}

Result<StagedWidget> stageZip(const fs::path& zip, const std::string& name)
{
    auto staging = WorkingFolder::make("zembrio-import-");
    if (!staging)
        return failure(staging.error());
    // The archive gets a subfolder of its own so that the widget found in it can be moved beside
    // it, directly under the staging root, as StagedWidget::folder() expects.
    fs::path unpacked = staging->path() / "unpacked";
    std::error_code error;
    fs::create_directory(unpacked, error);
    if (error)
        return failure(fileError("make", unpacked, error));
    auto extracted = ZipArchive::unpack(zip, unpacked);
    if (!extracted)
        return failure(std::string(couldNotUnpackText) + " " + extracted.error());
    // The fallback name is used only when the root is the unpacked folder itself; "My Clock" then
    // gives "my-clock" and so "my-clock.widget".
    auto root = WidgetInstaller::widgetRoot(unpacked, slug(name));
    if (!root)
        return failure(root.error());
    // The root may be "unpacked" itself; the name is free beside it either way ("unpacked" has no
    // ".widget").
    fs::path folder = staging->path() / root->name;
    if (auto moved = moveItem(root->folder, folder); !moved)
        return failure(moved.error());

    // Only JSX widgets can be the entry. The first "index.jsx" in scan order, at the top or in a
    // subfolder, ends the search; until one turns up, the first JSX widget stands in. "a.jsx"
    // followed by "sub/index.jsx" thus gives "sub/index.jsx", and a zip with no JSX widget is
    // refused.
    auto widgets = WidgetDiscovery::scan(folder, Widget::Source::User);
    const Widget* entry = nullptr;
    for (const auto& widget : widgets) {
        if (widget.kind != Widget::Kind::JSX)
            continue;
        if (widget.relativePath == "index.jsx" || widget.relativePath.ends_with("/index.jsx")) {
            entry = &widget;
            break;
        }
        if (!entry)
            entry = &widget;
    }
    if (!entry)
        return failure(notAWidgetText);

    StagedWidget staged { {}, root->name, entry->relativePath, false, {}, extracted->skipped };
    staged.source = readUTF8(folder / entry->relativePath).value_or("");
    // Every widget found is tested, of whatever kind and not just the entry, because installing
    // moves the whole folder. One hit settles the flag.
    for (const auto& widget : widgets) {
        auto text = readUTF8(folder / widget.relativePath);
        if (text && usesShell(*text)) {
            staged.usesShell = true;
            break;
        }
    }
    staged.root = staging.value().keep();
    return staged;
}

// The move comes before the staging folder is removed, and a failure returns between the two, so
// the staged widget can still be installed again or discarded.
Result<fs::path> install(const StagedWidget& staged, const fs::path& widgetsFolder)
{
    fs::path imported = widgetsFolder / "Imported";
    std::error_code error;
    fs::create_directories(imported, error);
    if (error)
        return failure(fileError("make the folder", imported, error));
    fs::path destination = WidgetInstaller::uniqueDestination(staged.folderName, imported);
    if (auto moved = moveItem(staged.folder(), destination); !moved)
        return failure(moved.error());
    // Only the widget folder was moved out; this clears the root and what is left in it, such as
    // the "unpacked" folder of a zip.
    discard(staged);
    return destination;
}

void discard(const StagedWidget& staged)
{
    // Removal is best effort: errors are dropped, and a folder that is already gone is no error.
    std::error_code ignored;
    fs::remove_all(staged.root, ignored);
}

std::string extractCode(std::string_view text)
{
    // The opening fence may carry a language tag made of letters, and the block runs to the
    // nearest closing fence. A block that is never closed does not match, so the text then comes
    // back whole. The pattern is compiled once, by the first call, and C++ makes that
    // initialisation thread-safe.
    static const Pattern fence("```[a-zA-Z]*[ \\t]*\\n([\\s\\S]*?)```");
    auto source = unicode(text);
    auto matcher = fence.matcher(source);
    if (!matcher)
        return std::string(text);
    std::optional<std::string> longest;
    std::size_t longestLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::string block = utf8(matcher->group(1, status));
        std::size_t length = graphemeCount(block);
        // The first test lets an empty block count as found: a text whose only block is empty
        // gives empty code, which stageCode refuses with emptyText. The strict comparison keeps
        // the earlier of two equally long blocks.
        if (!longest || length > longestLength) {
            longest = std::move(block);
            longestLength = length;
        }
    }
    return longest ? *longest : std::string(text);
}

bool looksLikeWidget(std::string_view code)
{
    // An exported "command" counts as well as "render", and so does any default export, which is
    // sought as plain text with single spacing.
    static const Pattern exported("export\\s+(const|function|let)\\s+(render|command)\\b");
    return exported.found(unicode(code)) || code.find("export default") != std::string_view::npos;
}

// Each run of other bytes becomes one "-", and those at both ends are cut: "My Clock 2.0!.widget"
// turns into "my clock 2.0!", then "my-clock-2-0-", then "my-clock-2-0". The bytes of a non-ASCII
// letter join such a run, so "Café" gives "caf".
std::string slug(std::string_view name)
{
    std::string lower = lowercased(name);
    if (lower.ends_with(".widget"))
        lower.resize(lower.size() - 7);
    std::string result;
    bool inRun = false;
    for (char c : lower) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            result += c;
            inRun = false;
        } else if (!inRun) {
            result += '-';
            inRun = true;
        }
    }
    std::size_t start = result.find_first_not_of('-');
    // Nothing but dashes, or nothing at all, remains of a name without ASCII letters or digits.
    if (start == std::string::npos)
        return "widget";
    result = result.substr(start, result.find_last_not_of('-') - start + 1);
    // Only ASCII is left by now, so cutting at 40 bytes cannot split a character.
    return result.substr(0, 40);
}

bool usesShell(std::string_view code)
{
    // Besides direct calls, the list covers ways to reach "run" under another name, such as "run
    // as go" in an import, "run: go" in a destructuring and a quoted key in brackets. A hit means
    // possible use, not proof of it.
    static const Pattern patterns[] = {
        Pattern("\\brun\\s*\\("),
        Pattern("export\\s+const\\s+command\\s*=\\s*[`\"']"),
        Pattern("\\buseCommand\\s*\\("),
        Pattern("\\brun\\s+as\\b"),
        Pattern("\\brun\\s*:\\s*[A-Za-z_$]"),
        Pattern("\\[\\s*[`\"']run[`\"']\\s*\\]"),
        Pattern("messageHandlers"),
        Pattern("\\bpostMessage\\s*\\("),
        Pattern("\\beval\\s*\\("),
        Pattern("\\bFunction\\s*\\("),
    };
    auto text = unicode(code);
    for (const auto& pattern : patterns) {
        if (pattern.found(text))
            return true;
    }
    return false;
}

bool usesNetwork(std::string_view code)
{
    static const Pattern pattern("\\buseFetch\\s*\\(|\\bfetchURL\\s*\\(");
    return anyFound({ &pattern }, code);
}

bool usesFiles(std::string_view code)
{
    // The closing word boundary keeps longer names out: "files.open" matches, "files.opened" does
    // not.
    static const Pattern pattern("\\buseFolder\\s*\\(|\\bopenPath\\s*\\(|\\brevealPath\\s*\\(|\\bfiles\\s*\\."
                                 "\\s*(list|open|reveal)\\b");
    return anyFound({ &pattern }, code);
}

// Works in two passes: the first cuts out the list up to its closing bracket, the second collects
// the quoted strings inside. Entries that are not quoted, such as a variable, are passed over, and
// a text without a list gives no hosts.
std::vector<std::string> declaredHosts(std::string_view code)
{
    static const Pattern list("\\bnetwork\\s*:\\s*\\[[^\\]]*\\]");
    static const Pattern quotedRun("[\"'`]([^\"'`]+)[\"'`]");
    auto text = unicode(code);
    auto matcher = list.matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher || !matcher->find(status) || U_FAILURE(status))
        return {};
    // This copy must stay a variable, since the second matcher refers to it throughout the loop.
    auto matched = matcher->group(status);
    auto entries = quotedRun.matcher(matched);
    Json values = Json::array();
    while (entries && entries->find(status) && U_SUCCESS(status))
        values.push_back(utf8(entries->group(1, status)));
    return NetworkAccess::hosts(values);
}

// The name must come within 400 characters of the opening brace and close with the quote it began
// with. "Ann's Clock" in double quotes does not match because of its apostrophe; with no other
// match, stage() falls back to the file's name.
std::optional<std::string> metaName(std::string_view code)
{
    // The name is the pattern's own capture, so a key that merely ends in "name" ("filename") before it is
    // never taken for it.
    static const Pattern meta(
        "meta\\s*=\\s*\\{[\\s\\S]{0,400}?\\bname\\s*:\\s*([\"'`])([^\"'`\\n]{1,60})\\1");
    auto text = unicode(code);
    auto matcher = meta.matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return utf8(matcher->group(2, status));
}

} // namespace WidgetImport

} // namespace zembrio
