// The data behind the file browser: the entries of the shown folder with their thumbnails,
// the loader thread that makes them, the thumbnail cache on disk and the periodic check
// that notices changed, new and vanished files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/EdfJob.h"
#include "win/HostRef.h"
#include "win/PackedDib.h"
#include "win/WinTypes.h"

class wxWindow;

// What the loader made of one image: both thumbnails (24-bit bottom-up rows, padded to 4
// bytes) and the facts of the image before thumbnailing. Published as one record, so a
// painter never sees a new block with old sizes.
struct BrowseThumbs {
    std::vector<std::uint8_t> large, small;
    int largeWidth = 0, largeHeight = 0, smallWidth = 0, smallHeight = 0;
    int imageWidth = 0, imageHeight = 0, imageBits = 0;
    std::uint16_t imageFlags = 0; // bit 1: 8-bit grey ramp
};

constexpr std::uint32_t BrowseSelected = 1, BrowseLoaded = 2;

struct BrowseItem {
    std::wstring path;
    std::wstring target; // the resolved link target, empty for a plain file
    RECT largeRect{}, smallRect{};
    std::atomic<std::uint32_t> flags{0};
    // Last-write time of the image when it was loaded; zero until then (loader, under the
    // browse lock).
    std::timespec sourceTime{};

    const std::wstring& ImagePath() const { return target.empty() ? path : target; }
    std::shared_ptr<const BrowseThumbs> Thumbs() const
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        return m_thumbs;
    }
    void Publish(std::shared_ptr<const BrowseThumbs> thumbs)
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        m_thumbs = std::move(thumbs);
    }

private:
    mutable std::mutex m_resultLock;
    std::shared_ptr<const BrowseThumbs> m_thumbs;
};

// Shared state (one each).
extern std::vector<std::unique_ptr<BrowseItem>> BrowseList;
extern std::wstring BrowseFolder;
extern std::filesystem::path ThumbCacheFolder;
extern std::mutex BrowseLock;
extern std::atomic<int> LoaderState;      // 1 run, 2 stop the pass, 3 restart at LoaderStartIndex
extern std::atomic<int> LoaderStartIndex; // first entry of the visible area
extern std::atomic<int> AllThumbnailsLoaded;
// Display settings of the browser ("browse" section).
struct BrowseSettings {
    int sortBy = 0, sortMode = 0, largeMode = 1;
};
extern BrowseSettings BrowseOptions;

// The wake event of the loader (auto-reset).
extern AutoResetEvent LoaderWake;

// To the browser view from the thumbnail loader: a pass ended, or (oneCell) the entry's cell
// is to be painted again.
struct ThumbnailsLoaded {
    bool oneCell = false;
    std::size_t index = 0;
};
// The window the loader posts ThumbnailsLoaded to. Null when none.
extern std::atomic<wxWindow*> BrowseViewWindow;

// The file-system facts behind the cache rule: the system's answer (ProbeFileSystem, set in
// place by this module); tests answer with their own.
struct BrowseFsFacts {
    long type = 0;
    bool removable = false;
};
class FileSystemProbe {
public:
    virtual ~FileSystemProbe() = default;
    virtual bool Probe(const std::filesystem::path& path, BrowseFsFacts& facts) = 0;
};
extern win::HostRef<FileSystemProbe> TheFileSystemProbe;
bool ProbeFileSystem(const std::filesystem::path& path, BrowseFsFacts& facts);

bool IsBrowsableExtension(const std::wstring& extension);
// 0 not browsable, 1 an image, -1 a link whose target is an image (target filled).
int ClassifyBrowseFile(const std::filesystem::path& path, std::wstring& target);
// A link's target; false when it is missing or loops.
bool ResolveShortcut(const std::filesystem::path& path, std::wstring& target);
int GetBrowseTypeIndex(const BrowseItem& item);
void ClearBrowseList();
// The lock is held by the caller.
void ScanBrowseFolder();
bool ScanNewBrowseFiles(const std::wstring& folder);
void DropThumbnails(BrowseItem& item);
// 0 unchanged, 1 gone (remove it), 2 changed (thumbnails dropped).
int CheckBrowseItem(BrowseItem& item);

// The thumbnail of an image fitted into a box: rows and size. False when none can be made.
bool FitThumbnail(ConstPackedDib image, int boxWidth, int boxHeight, std::vector<std::uint8_t>& rows, int& width,
                  int& height);
// 24-bit resampling: bilinear when enlarging in either direction, area averaging when
// reducing in both. Destination rows are padded to 4 bytes with zeros.
void ResampleBgr24(std::uint8_t* destination, int destWidth, int destHeight, const std::uint8_t* sourceRows,
                   const BITMAPINFOHEADER& source);

// The cache file of an image path, empty when the path gets no cache.
std::filesystem::path GetThumbCachePath(const std::wstring& imagePath);
bool LoadCachedThumbnails(BrowseItem& item);
bool LoadThumbnailsFromFile(const std::wstring& path, BrowseThumbs& out);
// Publishes the thumbnails, marks the entry loaded and writes its cache file.
void StoreThumbnails(BrowseItem& item, std::shared_ptr<const BrowseThumbs> thumbs, std::size_t index);
// Opens a file for writing, making a missing parent (and grandparent) folder.
std::FILE* CreateFileCreatingFolders(const std::filesystem::path& path);
void PurgeThumbCacheBucket(int bucket);
void ClearThumbCache();

// The loader: one pass over BrowseList (the caller holds the lock). Used by the thread and
// by tests.
void RunLoaderPass();
bool InitBrowser();
void StopThumbnailLoader();
void WriteBrowserSettings();
