// DSD files written by the tests themselves, as nothing in Debian writes them: PCM brought to the
// one-bit rate and through a second-order sigma-delta modulator, in DSF's layout (its blocks of
// each channel) or DSDIFF's (its channels' bytes interleaved).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsd_writer {

// DSF's bytes of one channel in a block, and the fill of the last block's rest.
constexpr std::size_t DsfBlockBytes = 4096;

// Each channel's bits, a byte of eight one-bit samples after another, the first in time in the
// byte's lowest bit where aLsbFirst and in its highest otherwise. aPcm: interleaved frames of
// aChannels at aRate, each sample held for aRate's share of aDsdRate with a straight line between
// frames. The modulator's error is shaped by (1 - 1/z)^2, stable for levels up to half of full
// scale, as the tests' sources are.
inline std::vector<std::vector<std::uint8_t>>
Modulate(const std::vector<float>& aPcm, int aChannels, int aRate, int aDsdRate, bool aLsbFirst) {
    const std::size_t frames = aPcm.size() / static_cast<std::size_t>(aChannels);
    const std::size_t ratio = static_cast<std::size_t>(aDsdRate / aRate);
    const std::size_t bits = frames * ratio;
    std::vector<std::vector<std::uint8_t>> out(static_cast<std::size_t>(aChannels),
                                               std::vector<std::uint8_t>((bits + 7) / 8, 0));
    for (int ch = 0; ch < aChannels; ++ch) {
        double e1 = 0, e2 = 0; // the last two quantising errors
        for (std::size_t n = 0; n < bits; ++n) {
            const std::size_t i = n / ratio;
            const double a = aPcm[i * aChannels + ch];
            const double b = i + 1 < frames ? aPcm[(i + 1) * aChannels + ch] : a;
            const double x = a + (b - a) * static_cast<double>(n % ratio) / ratio;
            const double v = x - 2 * e1 + e2;
            const double y = v >= 0 ? 1.0 : -1.0;
            e2 = e1;
            e1 = y - v;
            if (y > 0) {
                const int bit = aLsbFirst ? static_cast<int>(n % 8) : 7 - static_cast<int>(n % 8);
                out[static_cast<std::size_t>(ch)][n / 8] |= static_cast<std::uint8_t>(1 << bit);
            }
        }
    }
    return out;
}

inline void Put(std::string& aOut, std::uint64_t aValue, int aBytes, bool aBigEndian) {
    for (int i = 0; i < aBytes; ++i) {
        const int shift = 8 * (aBigEndian ? aBytes - 1 - i : i);
        aOut.push_back(static_cast<char>((aValue >> shift) & 0xFF));
    }
}

// A DSF file of aChannels (1 or 2) at aDsdRate: aLsbFirst writes one bit a sample (the layout's
// usual order), otherwise eight, the first in time highest.
inline std::string Dsf(const std::vector<float>& aPcm, int aChannels, int aRate, int aDsdRate,
                       bool aLsbFirst = true) {
    const auto bits = Modulate(aPcm, aChannels, aRate, aDsdRate, aLsbFirst);
    const std::size_t bytes = bits[0].size();
    const std::size_t blocks = (bytes + DsfBlockBytes - 1) / DsfBlockBytes;
    const std::uint64_t dataBytes = blocks * DsfBlockBytes * static_cast<std::size_t>(aChannels);
    const std::uint64_t total = 28 + 52 + 12 + dataBytes;
    std::string out = "DSD ";
    Put(out, 28, 8, false);
    Put(out, total, 8, false);
    Put(out, 0, 8, false); // no metadata chunk
    out += "fmt ";
    Put(out, 52, 8, false);
    Put(out, 1, 4, false); // the layout's version
    Put(out, 0, 4, false); // raw DSD
    Put(out, aChannels == 1 ? 1 : 2, 4, false);
    Put(out, static_cast<std::uint64_t>(aChannels), 4, false);
    Put(out, static_cast<std::uint64_t>(aDsdRate), 4, false);
    Put(out, aLsbFirst ? 1 : 8, 4, false);
    Put(out, aPcm.size() / static_cast<std::size_t>(aChannels) * (aDsdRate / aRate), 8, false);
    Put(out, DsfBlockBytes, 4, false);
    Put(out, 0, 4, false);
    out += "data";
    Put(out, 12 + dataBytes, 8, false);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (const auto& channel : bits) {
            for (std::size_t i = b * DsfBlockBytes; i < (b + 1) * DsfBlockBytes; ++i) {
                out.push_back(i < bytes ? static_cast<char>(channel[i]) : '\0');
            }
        }
    }
    return out;
}

// A chunk of DSDIFF: its id, its size in 8 bytes, its body and a byte of fill to an even size.
inline std::string Chunk(const char* aId, const std::string& aBody) {
    std::string out = aId;
    Put(out, aBody.size(), 8, true);
    out += aBody;
    if (aBody.size() % 2 != 0) {
        out.push_back('\0');
    }
    return out;
}

// A DSDIFF file of aChannels (1 or 2) at aDsdRate, uncompressed.
inline std::string Dsdiff(const std::vector<float>& aPcm, int aChannels, int aRate, int aDsdRate) {
    const auto bits = Modulate(aPcm, aChannels, aRate, aDsdRate, false);
    std::string version;
    Put(version, 0x01050000, 4, true);
    std::string rate;
    Put(rate, static_cast<std::uint64_t>(aDsdRate), 4, true);
    std::string channels;
    Put(channels, static_cast<std::uint64_t>(aChannels), 2, true);
    channels += aChannels == 1 ? "C   " : "SLFTSRGT";
    const std::string compression = std::string("DSD ") + '\x0E' + "not compressed";
    const std::string properties =
        "SND " + Chunk("FS  ", rate) + Chunk("CHNL", channels) + Chunk("CMPR", compression);
    std::string sound;
    for (std::size_t i = 0; i < bits[0].size(); ++i) {
        for (const auto& channel : bits) {
            sound.push_back(static_cast<char>(channel[i]));
        }
    }
    const std::string body =
        "DSD " + Chunk("FVER", version) + Chunk("PROP", properties) + Chunk("DSD ", sound);
    return Chunk("FRM8", body);
}

} // namespace dsd_writer
