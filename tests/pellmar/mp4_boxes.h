// MP4 files that ffmpeg wrote, edited at test time by their boxes: the first track's edit list
// replaced by another, and a track crowded with empty boxes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar_test {

// One edit: its length in the movie's units, and where it starts in the track's (-1: an empty
// edit, a pause before the sound).
struct Mp4Edit {
    std::uint32_t length;
    std::int32_t start;
};

namespace mp4 {

inline std::uint32_t Big32(const std::string& aBytes, std::size_t aAt) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(aBytes[aAt + i]); };
    return std::uint32_t{byte(0)} << 24 | std::uint32_t{byte(1)} << 16 |
           std::uint32_t{byte(2)} << 8 | byte(3);
}

inline void PutBig32(std::string& aBytes, std::uint32_t aValue) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        aBytes.push_back(static_cast<char>(aValue >> shift));
    }
}

inline void SetBig32(std::string& aBytes, std::size_t aAt, std::uint32_t aValue) {
    std::string value;
    PutBig32(value, aValue);
    aBytes.replace(aAt, 4, value);
}

// A box of 32-bit size, as ffmpeg writes them.
inline std::string Box(std::string_view aType, const std::string& aBody) {
    std::string box;
    PutBig32(box, static_cast<std::uint32_t>(aBody.size() + 8));
    box += aType;
    return box + aBody;
}

// Where the boxes of aPath lie, outermost first: each the first of its type inside the last.
inline std::vector<std::size_t> FindPath(const std::string& aBytes,
                                         const std::vector<std::string_view>& aPath) {
    std::vector<std::size_t> found;
    std::size_t at = 0, end = aBytes.size();
    for (const std::string_view type : aPath) {
        while (at + 8 <= end && std::string_view(aBytes).substr(at + 4, 4) != type) {
            at += Big32(aBytes, at);
        }
        if (at + 8 > end) {
            throw std::runtime_error("no " + std::string(type) + " box in the file");
        }
        found.push_back(at);
        end = at + Big32(aBytes, at);
        at += 8;
    }
    return found;
}

// Replaces the box at the end of aPath with aBox, and grows the boxes around it to match. The
// movie box must be the file's last, as ffmpeg writes it unless told otherwise, so that no offset
// of a packet moves.
inline void ReplaceBox(std::string& aBytes, const std::vector<std::string_view>& aPath,
                       const std::string& aBox) {
    const std::vector<std::size_t> path = FindPath(aBytes, aPath);
    const std::size_t at = path.back();
    const std::size_t old = Big32(aBytes, at);
    const auto growth = static_cast<std::uint32_t>(aBox.size() - old);
    if (growth != 0 && path.front() + Big32(aBytes, path.front()) != aBytes.size()) {
        throw std::runtime_error("the movie box is not the file's last");
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        SetBig32(aBytes, path[i], Big32(aBytes, path[i]) + growth);
    }
    aBytes.replace(at, old, aBox);
}

// In one read: the crowded file is 33 MB.
inline std::string ReadFile(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteFile(const std::string& aPath, const std::string& aBytes) {
    std::ofstream(aPath, std::ios::binary | std::ios::trunc) << aBytes;
}

} // namespace mp4

// Gives the first track of the MP4 file at aPath the edit list aEdits in place of its own.
inline void SetEditList(const std::string& aPath, const std::vector<Mp4Edit>& aEdits) {
    std::string bytes = mp4::ReadFile(aPath);
    std::string list(4, '\0'); // version 0, no flags
    mp4::PutBig32(list, static_cast<std::uint32_t>(aEdits.size()));
    for (const Mp4Edit& edit : aEdits) {
        mp4::PutBig32(list, edit.length);
        mp4::PutBig32(list, static_cast<std::uint32_t>(edit.start));
        mp4::PutBig32(list, 0x10000); // normal speed
    }
    mp4::ReplaceBox(bytes, {"moov", "trak", "edts", "elst"}, mp4::Box("elst", list));
    mp4::WriteFile(aPath, bytes);
}

// Counts the first track's time in units twice as fine: its time scale, its length, its packets'
// durations and its edits' starts, so that the track's units are no longer its sound's frames.
inline void DoubleTimeScale(const std::string& aPath) {
    std::string bytes = mp4::ReadFile(aPath);
    const std::size_t header = mp4::FindPath(bytes, {"moov", "trak", "mdia", "mdhd"}).back();
    for (const std::size_t field : {header + 20, header + 24}) { // version 0: scale, length
        mp4::SetBig32(bytes, field, mp4::Big32(bytes, field) * 2);
    }
    const std::size_t times =
        mp4::FindPath(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stts"}).back();
    for (std::uint32_t i = 0, n = mp4::Big32(bytes, times + 12); i < n; ++i) {
        const std::size_t duration = times + 20 + 8 * std::size_t{i};
        mp4::SetBig32(bytes, duration, mp4::Big32(bytes, duration) * 2);
    }
    const std::size_t list = mp4::FindPath(bytes, {"moov", "trak", "edts", "elst"}).back();
    for (std::uint32_t i = 0, n = mp4::Big32(bytes, list + 12); i < n; ++i) {
        const std::size_t start = list + 20 + 12 * std::size_t{i};
        if (static_cast<std::int32_t>(mp4::Big32(bytes, start)) > 0) {
            mp4::SetBig32(bytes, start, mp4::Big32(bytes, start) * 2);
        }
    }
    mp4::WriteFile(aPath, bytes);
}

// Puts aLists edit boxes, each of aEmpty empty boxes, before the first track's media box: a header
// that a walk of its boxes could spend long on, and that FFmpeg reads past.
inline void CrowdFirstTrack(const std::string& aPath, int aLists, int aEmpty) {
    std::string bytes = mp4::ReadFile(aPath);
    std::string empties;
    for (int i = 0; i < aEmpty; ++i) {
        empties += mp4::Box("free", "");
    }
    const std::string list = mp4::Box("edts", empties);
    std::string crowd;
    crowd.reserve(list.size() * static_cast<std::size_t>(aLists));
    for (int i = 0; i < aLists; ++i) {
        crowd += list;
    }
    const std::size_t media = mp4::FindPath(bytes, {"moov", "trak", "mdia"}).back();
    const std::string replaced = bytes.substr(media, mp4::Big32(bytes, media));
    mp4::ReplaceBox(bytes, {"moov", "trak", "mdia"}, crowd + replaced);
    mp4::WriteFile(aPath, bytes);
}

} // namespace pellmar_test
