// Opening a sound file with the decoder that the table chooses, and the checks on every read that
// tell a failed or shortened file from the sound's end.
#include "sound_file.h"

#include "decoder_table.h"
#include "dts_words_view.h"
#include "ffmpeg_loader.h"
#include "ima_adpcm.h"
#include "sndfile_decoder.h"
#include "spread.h"
#include "wave_view.h"
#include "wrapped_stream.h"

#include "openal/wave_reader.h"

#include "toolkit/exception.h"
#include "toolkit/stream.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pellmar {
namespace {

[[noreturn]] void Refuse(const std::string& aFileName, const std::string& aReason) {
    throw toolkit::Exception::CreateFmt("The sound file %s cannot be played: %s",
                                        {aFileName, aReason});
}

[[noreturn]] void Unreadable(const std::string& aFileName, int aError) {
    throw toolkit::Exception::CreateFmt("The sound file %s could not be read: %s",
                                        {aFileName, std::strerror(aError)});
}

// A decoder's refusal in words that say what the file is: libsndfile's own reason is a library's
// text ("unspecified internal error"), told after what the file's first bytes show it to be.
std::string InWords(const TDecoderRow& aRow, const std::string& aReason) {
    if (aReason.rfind("it ", 0) == 0 || aReason.rfind("its ", 0) == 0) {
        return aReason;
    }
    if (aRow.Matches(THead{})) {
        // The catch-all row, which knows nothing of the file.
        return "it is not a sound file that can be read: " + aReason;
    }
    return std::string("its first bytes are those of ") + aRow.Name +
           ", but it cannot be read: " + aReason;
}

} // namespace

TSoundFile::TSoundFile(std::unique_ptr<TByteSource> aSource, std::string aFileName)
    : fSource(std::move(aSource)), fFileName(std::move(aFileName)) {
    fSource->OpenedLength = fSource->Length();
    const TDecoderRow& row = ChooseDecoder(*fSource);
    if (fSource->Error != 0) {
        Unreadable(fFileName, fSource->Error);
    }
    fKind = row.Name;
    switch (row.Decoder) {
    case TDecoderKind::Wave: {
        // libsndfile reads a wave file only through its view, and one without a format chunk or
        // sound data not at all.
        TSourceStream stream(*fSource);
        const openal::TWaveDescription wave = openal::DescribeWaveStream(stream);
        if (fSource->Error != 0) {
            Unreadable(fFileName, fSource->Error);
        }
        if (!wave.HasFormat || !wave.HasData) {
            Refuse(fFileName, WaveRefusal(wave));
        }
        if (const TCarriedStream carried = CarriedStreamIn(*fSource, wave); carried.Kind) {
            OpenCarried(carried, wave);
            break;
        }
        if (wave.Format.FormatTag == openal::WaveFormatImaAdpcm && wave.Format.Channels > 2 &&
            wave.Container == openal::TWaveContainer::Riff) {
            // libsndfile refuses IMA ADPCM beyond two channels.
            try {
                fDecoder = std::make_unique<TImaDecoder>(*fSource, wave);
            } catch (const TRefusal& refusal) {
                Refused(refusal);
            }
            break;
        }
        fView = std::make_unique<TWaveView>(*fSource, wave);
        try {
            fDecoder = std::make_unique<TSndfileDecoder>(
                *fView, BlockCodedFrames(wave.Format, fView->HeldBytes), fSource.get());
        } catch (const TRefusal& refusal) {
            // FFmpeg reads the file itself, not the view. The file's own chunks may tell more
            // than either decoder's reason: a wave file names its encoding.
            fView.reset();
            OpenAfterRefusal(row, refusal, WaveRefusal(wave), refusal.what());
        }
        break;
    }
    case TDecoderKind::Ffmpeg:
        OpenFfmpeg(row);
        break;
    case TDecoderKind::Either:
        OpenEither(row);
        break;
    case TDecoderKind::None:
        Refuse(fFileName, row.Reason);
    }
    fDecoder = SpreadToLibraryLayout(std::move(fDecoder));
}

void TSoundFile::Refused(const TRefusal& aRefusal, const std::string& aTold) const {
    // A read that failed while the decoder opened the file is told as such, not as something
    // wrong with the file.
    if (fSource->Error != 0) {
        Unreadable(fFileName, fSource->Error);
    }
    Refuse(fFileName, aTold.empty() ? aRefusal.what() : aTold);
}

void TSoundFile::OpenFfmpeg(const TDecoderRow& aRow) {
    TByteSource* read = fSource.get();
    const char* kind = aRow.Name;
    // FFmpeg's parser of DTS in 14-bit words finds false frames: the words are read as the stream
    // that they hold.
    if (std::string_view(aRow.Name) == "DTS") {
        if (const TWordOrder order = FourteenBitDtsAt(*fSource, 0); order != TWordOrder::None) {
            fCarried = std::make_unique<TDtsWordsView>(*fSource, 0, fSource->Length(),
                                                       order == TWordOrder::Big);
            read = fCarried.get();
            kind = FourteenBitDts;
        }
    }
    try {
        fDecoder = FfmpegLoader().Open(*read, kind);
    } catch (const TRefusal& refusal) {
        Refused(refusal);
    }
}

void TSoundFile::OpenCarried(const TCarriedStream& aCarried,
                             const openal::TWaveDescription& aWave) {
    // libsndfile would play the compressed stream's bytes as samples: full-scale noise. FFmpeg's
    // wave demuxer finds the stream in the samples itself; DTS in 14-bit words is read as the
    // stream that they hold.
    fKind = aCarried.Kind;
    TByteSource* read = fSource.get();
    if (aCarried.FourteenBitFrom >= 0) {
        fCarried = std::make_unique<TDtsWordsView>(*fSource, aCarried.FourteenBitFrom,
                                                   aWave.DataOffset + aWave.DataBytes);
        read = fCarried.get();
    }
    try {
        fDecoder = FfmpegLoader().Open(*read, fCarried ? FourteenBitDts : aCarried.Kind);
    } catch (const TRefusal& refusal) {
        Refused(refusal);
    }
}

void TSoundFile::OpenEither(const TDecoderRow& aRow) {
    try {
        fDecoder = std::make_unique<TSndfileDecoder>(*fSource);
    } catch (const TRefusal& first) {
        OpenAfterRefusal(aRow, first, "", InWords(aRow, first.what()));
    }
}

void TSoundFile::OpenAfterRefusal(const TDecoderRow& aRow, const TRefusal& aFirst,
                                  const std::string& aOwnWords, const std::string& aFirstWords) {
    if (fSource->Error != 0) {
        Unreadable(fFileName, fSource->Error);
    }
    // The catch-all row knows nothing of the file to tell FFmpeg.
    const bool named = !aRow.Matches(THead{});
    try {
        fDecoder = FfmpegLoader().Open(*fSource, named ? aRow.Name : nullptr);
    } catch (const TModuleMissing& missing) {
        // The file may be one that only FFmpeg reads: that it could not be asked is told.
        if (!named) {
            Refused(missing);
        }
        Refused(missing, (aOwnWords.empty() ? aFirstWords : aOwnWords) +
                             "; FFmpeg's decoder, which reads more of them, could not be loaded: " +
                             missing.Why);
    } catch (const TRefusal& second) {
        // FFmpeg's reason where its demuxer opened the container (what its streams hold, what is
        // wrong with them); libsndfile's where FFmpeg knows no more than it does.
        const std::string_view reason = second.what();
        if (aOwnWords.empty() && reason != NoSoundFormat &&
            reason.find(ContainerUnread) == std::string_view::npos) {
            Refused(second);
        }
        Refused(aFirst, aOwnWords.empty() ? aFirstWords : aOwnWords);
    }
}

TSoundFile::TSoundFile(TSoundFile&&) noexcept = default;
TSoundFile::~TSoundFile() = default;

TSoundFile TSoundFile::Open(const std::string& aFileName) {
    const int handle = toolkit::OpenForReading(aFileName);
    return TSoundFile(DescriptorSource(handle), toolkit::ExpandFileName(aFileName));
}

TSoundFile TSoundFile::OpenMemory(std::span<const std::uint8_t> aBytes, const std::string& aName) {
    return TSoundFile(MemorySource(aBytes), aName);
}

template <typename Sample> std::int64_t TSoundFile::ReadFrames(Sample* aOut, std::int64_t aFrames) {
    // Past damage a decoder may find more (the next page that syncs, a read that succeeds on a
    // second try), but the sound already ended for its listener: what follows would come after a
    // gap that nothing marks.
    if (!fDamage.empty()) {
        return 0;
    }
    const std::int64_t read = std::max<std::int64_t>(fDecoder->Read(aOut, aFrames), 0);
    if (read < aFrames || (fView && fView->CutShort)) {
        fDamage = ShortReadDamage(read);
    }
    fPosition += read;
    return read;
}

std::string TSoundFile::ShortReadDamage(std::int64_t aRead) const {
    // The decoder stopped: a failed read, a file made shorter under the reader, or a decoder that
    // finds the rest unreadable. A file that is as it was and ends before the length it announced
    // (an estimate, or a file cut short before it was opened) ends where its decoder stops.
    const std::string frames = std::to_string(fPosition + aRead);
    if (fSource->Error != 0) {
        return toolkit::Format("The sound file %s could not be read after frame %s: %s",
                               {fFileName, frames, std::strerror(fSource->Error)});
    }
    const bool early = fPosition + aRead < Info().Frames || (fView && fView->CutShort);
    if (early && fSource->Length() < fSource->OpenedLength) {
        return toolkit::Format("The sound file %s was made shorter while it played: it ends after "
                               "frame %s of the %s it held",
                               {fFileName, frames, std::to_string(Info().Frames)});
    }
    if (const std::string fault = fDecoder->Fault(); !fault.empty()) {
        return toolkit::Format("The sound file %s could not be read after frame %s: %s",
                               {fFileName, frames, fault});
    }
    return {};
}

std::int64_t TSoundFile::Read(std::int16_t* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

std::int64_t TSoundFile::Read(float* aOut, std::int64_t aFrames) {
    return ReadFrames(aOut, aFrames);
}

void TSoundFile::Rewind() {
    Seek(0);
}

std::int64_t TSoundFile::Seek(std::int64_t aFrame) {
    aFrame = std::max<std::int64_t>(aFrame, 0);
    fPosition = 0;
    fDamage.clear();
    fSource->Error = 0;
    if (fView) {
        fView->CutShort = false;
    }
    std::int64_t landed = 0;
    try {
        if (aFrame == 0) {
            fDecoder->Rewind();
        } else {
            landed = std::max<std::int64_t>(fDecoder->Seek(aFrame), 0);
        }
    } catch (const TRefusal& refusal) {
        throw toolkit::Exception::CreateFmt(
            "The sound file %s could not be read again: %s",
            {fFileName, fSource->Error != 0 ? std::strerror(fSource->Error) : refusal.what()});
    }
    if (landed < aFrame) {
        // The sound ends before the frame asked for: at its end, or at damage on the way, which
        // is told as a read that stopped there would tell it.
        fPosition = landed;
        fDamage = ShortReadDamage(0);
        return landed;
    }
    // A read that failed while the decoder went back, and that it got over, took nothing from
    // the frames to come: kept, it would be told as the reason for the next play's end.
    fSource->Error = 0;
    fPosition = landed;
    return landed;
}

} // namespace pellmar
