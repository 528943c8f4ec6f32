// The picture of a sound's cover as the desktop is shown it: by a file: URI, to a file that only
// this user reads, gone when the picture goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolkit {

// Writes a picture to a new file of mode 0600 under XDG_RUNTIME_DIR, or where that is not set, in
// a folder of the program's own (mode 0700) in the user's cache folder; removes it when freed.
class TCoverFile {
public:
    // The picture's bytes and media type ("image/png"). A picture that the toolkit cannot read
    // as an image (damaged, or of a kind it does not know) is left out: the file is not written.
    TCoverFile(const std::vector<std::uint8_t>& aBytes, const std::string& aType);
    ~TCoverFile();
    TCoverFile(const TCoverFile&) = delete;
    TCoverFile& operator=(const TCoverFile&) = delete;

    // The file's URI; empty where none was written.
    const std::string& Url() const noexcept { return fUrl; }

private:
    std::string fPath;
    std::string fUrl;
};

// A picture of the cover that lies beside the sound file aSoundPath, as people keep them
// (cover.jpg, Folder.png and the like, in any case): its URI, or empty.
std::string CoverBeside(const std::string& aSoundPath);

// Whether aBytes hold an image that the toolkit reads whole enough to show.
bool IsReadableImage(const std::vector<std::uint8_t>& aBytes);

} // namespace toolkit
