// A cover's picture in a private file for the desktop, and the pictures people keep beside their
// sound files.
#include "cover_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {
namespace {

// A cover larger than this on either side is no cover a shell shows, and could cost a great deal
// of memory to draw.
constexpr int MostPixels = 16384;

// The names of the pictures beside a sound, in the order they are looked for, each in any case.
constexpr std::array<std::string_view, 2> CoverNames = {"cover", "folder"};
constexpr std::array<std::string_view, 3> CoverExtensions = {"jpg", "jpeg", "png"};

// The file's name ends as its kind: the media type as a tag declares it, aliases too ("image/jpg",
// "image/x-png").
std::string Extension(const std::string& aType) {
    for (const char* kind : {"png", "gif", "webp", "bmp"}) {
        if (aType.find(kind) != std::string::npos) {
            return std::string(".") + kind;
        }
    }
    return ".jpg";
}

// The folder the picture goes to: the user's runtime folder, else a folder of the program's own in
// the cache folder, made with only the user's access. Empty where neither can be had.
std::string PrivateFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::getuid()) {
        return runtime;
    }
    std::string cache;
    if (const char* home = std::getenv("XDG_CACHE_HOME"); home != nullptr && home[0] == '/') {
        cache = home;
    } else if (const char* user = std::getenv("HOME"); user != nullptr && user[0] == '/') {
        cache = std::string(user) + "/.cache";
    } else {
        return {};
    }
    ::mkdir(cache.c_str(), 0700);
    const std::string folder = cache + "/" + QCoreApplication::applicationName().toStdString();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // A folder that another user made, or a link put in its place, is not used.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return {};
    }
    return folder;
}

} // namespace

bool IsReadableImage(const std::vector<std::uint8_t>& aBytes) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(aBytes.data()),
                                               static_cast<qsizetype>(aBytes.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && size.width() > 0 && size.height() > 0 &&
           size.width() <= MostPixels && size.height() <= MostPixels;
}

TCoverFile::TCoverFile(const std::vector<std::uint8_t>& aBytes, const std::string& aType) {
    if (aBytes.empty() || !IsReadableImage(aBytes)) {
        return;
    }
    const std::string folder = PrivateFolder();
    if (folder.empty()) {
        return;
    }
    const std::string extension = Extension(aType);
    std::string path = folder + "/" + QCoreApplication::applicationName().toStdString() +
                       "-cover-XXXXXX" + extension;
    // A new file of its own, made with only the user's access, never one that was there before.
    const int handle = ::mkstemps(path.data(), static_cast<int>(extension.size()));
    if (handle < 0) {
        return;
    }
    ::fchmod(handle, 0600);
    std::size_t written = 0;
    while (written < aBytes.size()) {
        const ssize_t step = ::write(handle, aBytes.data() + written, aBytes.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        written += static_cast<std::size_t>(step);
    }
    const bool closed = ::close(handle) == 0;
    if (written != aBytes.size() || !closed) {
        ::unlink(path.c_str());
        return;
    }
    fPath = std::move(path);
    fUrl = QUrl::fromLocalFile(QString::fromStdString(fPath))
               .toString(QUrl::FullyEncoded)
               .toStdString();
}

TCoverFile::~TCoverFile() {
    if (!fPath.empty()) {
        ::unlink(fPath.c_str());
    }
}

std::string CoverBeside(const std::string& aSoundPath) {
    const QDir folder = QFileInfo(QString::fromStdString(aSoundPath)).absoluteDir();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Readable);
    for (const std::string_view name : CoverNames) {
        for (const std::string_view extension : CoverExtensions) {
            const QString wanted =
                QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                QLatin1Char('.') +
                QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
            const auto found =
                std::find_if(entries.begin(), entries.end(), [&](const QString& entry) {
                    return entry.compare(wanted, Qt::CaseInsensitive) == 0;
                });
            if (found != entries.end()) {
                return QUrl::fromLocalFile(folder.absoluteFilePath(*found))
                    .toString(QUrl::FullyEncoded)
                    .toStdString();
            }
        }
    }
    return {};
}

} // namespace toolkit
