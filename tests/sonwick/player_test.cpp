// The streaming tone player against the audio library's test double.
#include "fake_openal/fake_control.h"
#include "openal/openal.h"
#include "sonwick/SonwickObjectU.h"
#include "support/event_loop.h"
#include "support/messages.h"
#include "tone_reference.h"
#include "toolkit/exception.h"
#include "toolkit/report.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The name the double gives the first source after a Reset; buffers count from 1. Tests that make
// a second source or skip the Reset cannot rely on it.
constexpr ALuint SourceName = 100;
// Counted in samples, not bytes: a chunk is 2048 samples of 16-bit mono, so 4096 bytes.
constexpr int Chunk = TSonwickObject::SamplesPerChunk;

using tone_reference::Expected;

// Copies the buffer's raw bytes into 16-bit samples. The memcpy avoids reading a byte array
// through a pointer of another type; an odd last byte would be dropped by the halving.
std::vector<std::int16_t> Samples(const fake::TDouble& library, ALuint buffer) {
    const auto data = library.Buffer(buffer);
    std::vector<std::int16_t> samples(data.bytes.size() / 2);
    std::memcpy(samples.data(), data.bytes.data(), samples.size() * 2);
    return samples;
}

// The samples one chunk should hold, where first is the absolute number of its first sample.
// Numbering starts at 1, so the chunk filled k chunks after the start begins at 1 + 2048 * k.
std::vector<std::int16_t> ExpectedChunk(int frequency, int volume, std::int64_t first) {
    std::vector<std::int16_t> samples(Chunk);
    for (int i = 0; i < Chunk; ++i) {
        samples[i] = Expected(frequency, volume, first + i);
    }
    return samples;
}

using support::MessageOf;
using support::RunUntil;

// Counts whole lines that are equal, not prefixes, so the arguments have to match too.
int CountOf(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// Each chunk stands once in one list, and the queued list, newest first, mirrors the library's
// queue, oldest first.
void ExpectListsAgree(const fake::TDouble& library, const TSonwickObject& player) {
    const auto& available = player.AvailableBuffers();
    const auto& queued = player.QueuedBuffers();
    // Together with the loop below this rules out strays: four entries in all, with each of the
    // four chunks found once, leaves no room for another pointer.
    EXPECT_EQ(available.size() + queued.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const TDataContainer* chunk = &player.Chunk(i);
        EXPECT_EQ(std::count(available.begin(), available.end(), chunk) +
                      std::count(queued.begin(), queued.end(), chunk),
                  1)
            << "chunk " << i;
        // A chunk keeps its own buffer for life, whichever list it moves to.
        EXPECT_EQ(chunk->DataBuffer(), player.BufferArray()[i]);
    }
    std::vector<ALuint> mirrored;
    // Walked backwards to turn newest first into oldest first. After a first step the list holds
    // buffers 1, 2, 3, 4 and the library's queue 4, 3, 2, 1.
    for (auto it = queued.rbegin(); it != queued.rend(); ++it) {
        mirrored.push_back((*it)->DataBuffer());
    }
    EXPECT_EQ(mirrored, library.Queue(player.Source()));
}

// Gives each test the double with a fresh state, an open context and an empty log. The tests then
// drive the player by calling Update themselves, or let its timer do it through the event loop.
class Player : public testing::Test {
protected:
    Player() {
        // The timer needs an event loop's thread data; one application serves every test.
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv, so they are static and live as long
        // as the application does.
        static char name[] = "sonwick_player_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(openal::LoadOpenALLibrary(fake::FullLibrary));
        // Reset comes before the context is opened, so names start again from source 100 and
        // buffer 1. ClearLog afterwards drops only the record of the opening, leaving the context
        // and the names alone.
        fDouble.Reset();
        openal::OpenDefaultContext(0, {});
        fDouble.ClearLog();
    }

    fake::TDouble fDouble{fake::FullLibrary};
};

TEST_F(Player, CreateGeneratesBuffersThenSourceAndStartsStopped) {
    TSonwickObject player;
    // The first alGetError clears an error left by earlier calls, so that the checks after each
    // generation see only their own.
    EXPECT_EQ(fDouble.Log(),
              (std::vector<std::string>{"alGetError()", "alGenBuffers(4)", "alGetError()",
                                        "alGenSources(1)", "alGetError()"}));
    EXPECT_EQ(player.BufferArray(), (std::array<ALuint, 4>{1, 2, 3, 4}));
    EXPECT_EQ(player.Source(), SourceName);
    ASSERT_EQ(player.AvailableBuffers().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(player.AvailableBuffers()[i], &player.Chunk(i));
    }
    EXPECT_TRUE(player.QueuedBuffers().empty());
    // Sample numbers start at 1, which is why every expected index below has the form 1 + n *
    // Chunk.
    EXPECT_EQ(player.CurrentSampleIndex(), 1);
    EXPECT_EQ(player.Frequency(), 440);
    EXPECT_EQ(player.Volume(), 20000);
    EXPECT_EQ(player.Timer().Name(), "StreamingTimer");
    EXPECT_FALSE(player.Timer().Enabled());
    EXPECT_FALSE(player.Timer().IsRunning());
    EXPECT_EQ(player.Timer().Interval(), 50);
}

// The source has to go first: OpenAL refuses to delete a buffer that is still queued on a source,
// and here all four are.
TEST_F(Player, ReleaseDeletesSourceThenBuffersEvenWhilePlaying) {
    auto player = std::make_unique<TSonwickObject>();
    player->Play();
    ASSERT_TRUE(player->IsPlaying());
    fDouble.ClearLog();
    player->Release();
    EXPECT_EQ(fDouble.Log(),
              (std::vector<std::string>{"alGetError()", "alDeleteSources(1, [100])", "alGetError()",
                                        "alDeleteBuffers(4, [1, 2, 3, 4])", "alGetError()"}));
    EXPECT_FALSE(player->Timer().Enabled());
    player.reset();
    EXPECT_EQ(fDouble.Log().size(), 5u) << "the destructor of a released player calls nothing";
    EXPECT_EQ(fDouble.LiveBuffers(), 0);
    EXPECT_EQ(fDouble.LiveSources(), 0);
}

// The counterpart of the test above: without a Release the source and its four buffers stay alive
// in the library, so an owner has to call Release before letting the player go.
TEST_F(Player, DestructorMakesNoAudioCall) {
    {
        TSonwickObject player;
        fDouble.ClearLog();
    }
    EXPECT_EQ(fDouble.Log(), std::vector<std::string>{})
        << "deleting is Release's, which can report";
    EXPECT_EQ(fDouble.LiveSources(), 1);
    EXPECT_EQ(fDouble.LiveBuffers(), 4);
}

TEST_F(Player, FailedSourceGenerationGivesTheBuffersBack) {
    // Matched against the start of the logged call and, unless a count is given, used up by one
    // failure.
    fDouble.Fail("alGenSources(", AL_OUT_OF_MEMORY);
    // A constructor that throws has no destructor run for its object, so the buffers already made
    // must be given back before the exception leaves.
    EXPECT_EQ(MessageOf([] { TSonwickObject player; }), "alGenSources error: Out of Memory");
    EXPECT_EQ(fDouble.LiveBuffers(), 0);
}

// One row per check of the player: what makes the call happen, the call that fails, the message.
struct FailureCase {
    // Also becomes the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Runs before the failure is armed, so its own calls succeed.
    std::function<void(TSonwickObject&, const fake::TDouble&)> prepare;
    // The start of the logged call. Queries include the source and the parameter, as alGetSourcei
    // alone would match the processed count, the state and the queued count alike.
    const char* prefix;
    // Takes the owning pointer, not the player, so that Construct can replace the player.
    std::function<void(std::unique_ptr<TSonwickObject>&)> action;
    const char* message;
    // What a failed creation gives back after its failure; nothing else may follow the failure.
    std::vector<std::string> cleanup = {};
};

// googletest finds this by argument-dependent lookup, so it stays in the type's namespace. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

void Nothing(TSonwickObject&, const fake::TDouble&) {}
void Construct(std::unique_ptr<TSonwickObject>& player) {
    // Dropping the old player makes no audio call, so its buffers 1 to 4 stay alive and the new
    // player gets 5 to 8. That is why the GenSources row expects those names in its cleanup.
    player.reset();
    player = std::make_unique<TSonwickObject>();
}
void Tick(std::unique_ptr<TSonwickObject>& player) {
    player->Update(nullptr);
}
// All four chunks queued, the source stopped and nothing counted as played.
void QueuedAndStopped(TSonwickObject& player, const fake::TDouble& library) {
    // The first step queues all four chunks and starts the source, so the next step has nothing to
    // fill.
    player.Update(nullptr);
    library.SetSourceState(SourceName, AL_STOPPED);
    // A stopped source would otherwise count its whole queue as played, and the next step would
    // take the buffers back instead of restarting the source with them.
    library.SetProcessed(SourceName, 0);
}

// Some calls are checked in two places and need two rows. IsPlaying and Update both read the
// state, with messages that differ by a colon. UpdateQueuedCount starts from a full queue, so the
// step's one 0x1015 query is the one made after the source is found stopped.
const FailureCase FailureCases[] = {
    {"GenBuffers", Nothing, "alGenBuffers(", Construct, "alGenBuffers error: Invalid Operation"},
    {"GenSources",
     Nothing,
     "alGenSources(",
     Construct,
     "alGenSources error: Invalid Operation",
     {"alDeleteBuffers(4, [5, 6, 7, 8])"}},
    {"DeleteSources", Nothing, "alDeleteSources(", [](auto& p) { p->Release(); },
     "alDeleteSources error: Invalid Operation"},
    {"DeleteBuffers", Nothing, "alDeleteBuffers(", [](auto& p) { p->Release(); },
     "alDeleteBuffers error: Invalid Operation"},
    {"IsPlayingState", Nothing, "alGetSourcei(100, 0x1010", [](auto& p) { p->IsPlaying(); },
     "AL_SOURCE_STATE error Invalid Operation"},
    {"FillQueuedCount", Nothing, "alGetSourcei(100, 0x1015", Tick,
     "AL_BUFFERS_QUEUED error: Invalid Operation"},
    {"BufferData", Nothing, "alBufferData(", Tick, "alBufferData error: Invalid Operation"},
    {"QueueBuffers", Nothing, "alSourceQueueBuffers(", Tick,
     "alSourceQueueBuffers error: Invalid Operation"},
    {"ProcessedCount", Nothing, "alGetSourcei(100, 0x1016", Tick,
     "AL_BUFFERS_PROCESSED error: Invalid Operation"},
    {"UnqueueBuffers",
     [](TSonwickObject& p, const fake::TDouble& library) {
         // Queues the chunks first; with one of them then played, the next tick has a buffer to
         // unqueue and reaches the call that is to fail.
         p.Update(nullptr);
         library.Advance(SourceName, 1);
     },
     "alSourceUnqueueBuffers(", Tick, "alSourceUnqueueBuffers error: Invalid Operation"},
    {"UpdateState", Nothing, "alGetSourcei(100, 0x1010", Tick,
     "AL_SOURCE_STATE error: Invalid Operation"},
    {"UpdateQueuedCount", QueuedAndStopped, "alGetSourcei(100, 0x1015", Tick,
     "AL_BUFFERS_QUEUED error: Invalid Operation"},
    {"SourcePlay", Nothing, "alSourcePlay(", Tick, "alSourcePlay error: Invalid Operation"},
};

class PlayerFailure : public Player, public testing::WithParamInterface<FailureCase> {};

TEST_P(PlayerFailure, RaisesTheCallsMessage) {
    const FailureCase& row = GetParam();
    auto player = std::make_unique<TSonwickObject>();
    row.prepare(*player, fDouble);
    // Armed only now, so neither the player's creation nor the row's preparation uses the failure
    // up.
    fDouble.Fail(row.prefix, AL_INVALID_OPERATION);
    EXPECT_EQ(MessageOf([&] { row.action(player); }), row.message);
    // The failure ends the operation: after the failed call only its text is asked for.
    const auto actions = fDouble.Actions();
    // Searched from the end, since the same call may have succeeded earlier, as alGenBuffers did
    // when the first player was made.
    const auto failed =
        std::find_if(actions.rbegin(), actions.rend(),
                     [&](const std::string& line) { return line.rfind(row.prefix, 0) == 0; });
    ASSERT_NE(failed, actions.rend());
    // The base of a reverse iterator points one past the element it names, so this copy starts
    // just after the failed call. For GenSources it holds the text query and the buffers'
    // deletion.
    std::vector<std::string> after(failed.base(), actions.end());
    // The library is asked for the text of 0xA004, the code of AL_INVALID_OPERATION. The error
    // checks themselves do not appear, as Actions leaves alGetError out where Log keeps it.
    std::vector<std::string> expected = {"alGetString(0xA004)"};
    expected.insert(expected.end(), row.cleanup.begin(), row.cleanup.end());
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerFailure, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Player, PlayWhoseFirstStepFailsLeavesThePlayerStopped) {
    TSonwickObject player;
    // Fails once, so the second Play below meets a working library without any reset.
    fDouble.Fail("alBufferData(", AL_INVALID_OPERATION);
    EXPECT_EQ(MessageOf([&] { player.Play(); }), "alBufferData error: Invalid Operation");
    // The exception leaves Play with the timer off; a timer left on would go on stepping a player
    // whose start was reported as failed.
    EXPECT_FALSE(player.Timer().Enabled());
    // A second press tries afresh and streams.
    player.Play();
    EXPECT_TRUE(player.Timer().Enabled());
    EXPECT_EQ(fDouble.Queue(SourceName).size(), 4u);
}

TEST_F(Player, ErrorWithoutLibraryTextCarriesTheCodeInHex) {
    // With no text from the library, the message falls back to the number, so an unknown code can
    // still be told from the report.
    fDouble.SetErrorTexts(false);
    fDouble.Fail("alGenBuffers(", AL_INVALID_OPERATION);
    EXPECT_EQ(MessageOf([] { TSonwickObject player; }), "alGenBuffers error: 0xA004");
}

TEST_F(Player, FirstStepFillsFourChunksWithConsecutiveSamplesAndStarts) {
    TSonwickObject player;
    fDouble.ClearLog();
    player.Update(nullptr);
    // Taken from the end of the available list: chunk 3 (buffer 4) first.
    EXPECT_EQ(fDouble.Queue(SourceName), (std::vector<ALuint>{4, 3, 2, 1}));
    // Buffer 4 holds samples 1 to 2048, buffer 3 starts at 2049 and buffer 1 at 6145. The counter
    // is unsigned, so the loop must end at 0 and not wait for a negative value.
    for (ALuint buffer = 4, k = 0; buffer >= 1; --buffer, ++k) {
        const auto data = fDouble.Buffer(buffer);
        EXPECT_EQ(data.format, AL_FORMAT_MONO16);
        EXPECT_EQ(data.frequency, 44100);
        EXPECT_EQ(data.bytes.size(), 4096u);
        EXPECT_EQ(Samples(fDouble, buffer), ExpectedChunk(440, 20000, 1 + Chunk * k))
            << "buffer " << buffer;
    }
    // A fixed number beside the computed ones, so that the player and the reference cannot drift
    // together unnoticed.
    EXPECT_EQ(Samples(fDouble, 4).front(), 627);
    EXPECT_EQ(player.CurrentSampleIndex(), 1 + 4 * Chunk);
    EXPECT_TRUE(player.AvailableBuffers().empty());
    ExpectListsAgree(fDouble, player);
    const auto actions = fDouble.Actions();
    // The step asks what has been played before it fills anything, so chunks just given back can
    // be refilled in the same step.
    EXPECT_EQ(actions.front(), "alGetSourcei(100, 0x1016)");
    EXPECT_EQ(CountOf(actions, "alSourcePlay(100)"), 1);
    // Started last, once there is something queued to play.
    EXPECT_EQ(actions.back(), "alSourcePlay(100)");
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Player, SampleValuesFollowFrequencyAndVolume) {
    struct Case {
        int frequency;
        int volume;
        const char* what;
    };
    for (const Case& c : {Case{0, 20000, "frequency 0: silence"}, Case{440, 0, "volume 0: silence"},
                          Case{440, -20000, "negative volume: inverted"},
                          Case{800, 30000, "window's maximum: peaks of 30000"},
                          Case{440, 40000, "above 32767: wraps"}}) {
        SCOPED_TRACE(c.what);
        // Each case needs its own Reset: the last player's source and buffers were not released,
        // and without it the new ones would not be named 100 and 1 to 4.
        fDouble.Reset();
        openal::OpenDefaultContext(0, {});
        TSonwickObject player;
        player.SetFrequency(c.frequency);
        player.SetVolume(c.volume);
        player.Update(nullptr);
        const auto samples = Samples(fDouble, 4);
        EXPECT_EQ(samples, ExpectedChunk(c.frequency, c.volume, 1));
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
        if (c.frequency == 0 || c.volume == 0) {
            EXPECT_EQ(*low, 0);
            EXPECT_EQ(*high, 0);
        } else if (c.volume < 0) {
            EXPECT_EQ(samples.front(), -627);
        } else if (c.volume == 30000) {
            // The samples need not fall exactly on the crest of the wave, so the peak is allowed
            // to be a little under 30000.
            EXPECT_GE(*high, 29900);
            EXPECT_LE(*low, -29900);
        } else {
            // The first positive peak, near n = 50, lands below zero.
            EXPECT_LT(samples[49], 0);
            // Values just past the limit land lowest: 33000 becomes -32536.
            EXPECT_LT(*low, -30000);
        }
    }
}

TEST_F(Player, FrequencyChangeTakesEffectFromTheNextChunksFirstSample) {
    TSonwickObject player;
    player.Play();
    fDouble.Advance(SourceName, 1);
    // The three chunks still queued keep the old tone, as the settings are read when a chunk is
    // filled. The sample number runs on and is not reset by the change.
    player.SetFrequency(800);
    player.SetVolume(10000);
    player.Update(nullptr);
    // Buffer 4 was played first, so it is the one refilled, from n = 8193 on.
    EXPECT_EQ(Samples(fDouble, 4), ExpectedChunk(800, 10000, 1 + 4 * Chunk));
    EXPECT_EQ(fDouble.Queue(SourceName), (std::vector<ALuint>{3, 2, 1, 4}));
    ExpectListsAgree(fDouble, player);
}

TEST_F(Player, StepWithEverythingQueuedAndPlayingOnlyAsksTheState) {
    TSonwickObject player;
    player.Play();
    fDouble.ClearLog();
    player.Update(nullptr);
    // The queued count is not asked for: there is no free chunk to fill, and a playing source
    // needs no restart.
    EXPECT_EQ(fDouble.Actions(),
              (std::vector<std::string>{"alGetSourcei(100, 0x1016)", "alGetSourcei(100, 0x1010)"}));
}

TEST_F(Player, StepRestartsAStoppedSourceThatStillHasBuffersQueued) {
    TSonwickObject player;
    QueuedAndStopped(player, fDouble);
    fDouble.ClearLog();
    player.Update(nullptr);
    // Only when the source is not playing is the queued count asked, so that it is started with
    // something to play.
    EXPECT_EQ(fDouble.Actions(),
              (std::vector<std::string>{"alGetSourcei(100, 0x1016)", "alGetSourcei(100, 0x1010)",
                                        "alGetSourcei(100, 0x1015)", "alSourcePlay(100)"}));
    // Unchanged since the first fill: a restart plays what is queued and makes no new samples.
    EXPECT_EQ(player.CurrentSampleIndex(), 1 + 4 * Chunk);
}

TEST_F(Player, ReclaimingMoreThanWasQueuedMovesOnlyWhatTheListHolds) {
    TSonwickObject player;
    player.Update(nullptr);
    // Two buffers of someone else's behind the player's four: the library counts six as played.
    ALuint extra[2] = {};
    // Generated straight through the library, so the player has no chunk that stands for these two
    // names.
    openal::alGenBuffers(2, extra);
    // Of the queue's format and rate, as the library takes no other.
    const std::int16_t silence[2] = {};
    for (const ALuint name : extra) {
        openal::alBufferData(name, AL_FORMAT_MONO16, silence, sizeof silence, 44100);
    }
    openal::alSourceQueueBuffers(SourceName, 2, extra);
    fDouble.SetProcessed(SourceName, 6);
    fDouble.ClearLog();
    player.Update(nullptr);
    // Buffers come back one per call, six in all, but only four chunks can move to the available
    // list. Taking a chunk for each call would read past the end of the queued list.
    EXPECT_EQ(CountOf(fDouble.Actions(), "alSourceUnqueueBuffers(100, 1)"), 6);
    EXPECT_TRUE(fDouble.Queue(SourceName).size() == 4);
    ExpectListsAgree(fDouble, player);
    // Four chunks at the first step and four refilled now: 1 + 8 * 2048 = 16385.
    EXPECT_EQ(player.CurrentSampleIndex(), 1 + 8 * Chunk);
}

TEST_F(Player, FailedQueueCallLeavesTheChunkFreeAndTheIndexAdvanced) {
    TSonwickObject player;
    fDouble.Fail("alSourceQueueBuffers(", AL_INVALID_OPERATION);
    EXPECT_EQ(MessageOf([&] { player.Update(nullptr); }),
              "alSourceQueueBuffers error: Invalid Operation");
    ASSERT_EQ(player.AvailableBuffers().size(), 4u);
    // Still at the back of the list, where the next fill takes its chunk from.
    EXPECT_EQ(player.AvailableBuffers().back(), &player.Chunk(3));
    // The index moves on when the samples are made, not when they are queued, so samples 1 to 2048
    // are skipped and the retry starts at 2049.
    EXPECT_EQ(player.CurrentSampleIndex(), 1 + Chunk);
    EXPECT_TRUE(fDouble.Queue(SourceName).empty());
    // The next step fills that same chunk with the samples that follow.
    player.Update(nullptr);
    EXPECT_EQ(fDouble.Queue(SourceName).front(), 4u);
    EXPECT_EQ(Samples(fDouble, 4), ExpectedChunk(440, 20000, 1 + Chunk));
    ExpectListsAgree(fDouble, player);
}

TEST_F(Player, PlayStepsAtOnceAndDoesNotRestartAPlayingSource) {
    TSonwickObject player;
    player.Play();
    EXPECT_TRUE(player.Timer().Enabled());
    EXPECT_TRUE(player.Timer().IsRunning());
    // Play takes the first step itself instead of waiting for the timer's first 50 ms to pass.
    EXPECT_EQ(fDouble.Queue(SourceName).size(), 4u);
    EXPECT_TRUE(player.IsPlaying());
    fDouble.ClearLog();
    player.Play();
    EXPECT_EQ(CountOf(fDouble.Actions(), "alSourcePlay(100)"), 0)
        << "a playing source would start again from its oldest buffer";
    EXPECT_TRUE(player.Timer().IsRunning());
}

TEST_F(Player, StopKeepsEverythingAndMakesNoCheck) {
    TSonwickObject player;
    player.Play();
    const auto queued = player.QueuedBuffers();
    fDouble.ClearLog();
    player.Stop();
    // Compared with the full Log, so this also shows that no alGetError is made around the stop.
    EXPECT_EQ(fDouble.Log(), (std::vector<std::string>{"alSourceStop(100)"}));
    EXPECT_FALSE(player.Timer().Enabled());
    EXPECT_FALSE(player.Timer().IsRunning());
    // The chunks stay listed as queued, matching the library, which keeps a stopped source's
    // buffers attached. The next Play takes them back.
    EXPECT_EQ(player.QueuedBuffers(), queued);
    EXPECT_EQ(fDouble.Queue(SourceName).size(), 4u);
    EXPECT_EQ(player.CurrentSampleIndex(), 1 + 4 * Chunk);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(Player, StopThenPlayQueuesOnlyFreshSamples) {
    TSonwickObject player;
    player.Play();
    fDouble.Advance(SourceName, 1);
    player.Update(nullptr);
    player.Stop();
    const std::int64_t resumeAt = player.CurrentSampleIndex();
    // Four chunks at the start and one refill: 1 + 5 * 2048 = 10241.
    ASSERT_EQ(resumeAt, 1 + 5 * Chunk);
    fDouble.ClearLog();
    player.Play();
    // A stopped source counts its whole queue as played: all four come back and are refilled
    // with the samples that follow, before the source starts again.
    const auto actions = fDouble.Actions();
    EXPECT_EQ(CountOf(actions, "alSourceUnqueueBuffers(100, 1)"), 4);
    EXPECT_EQ(actions.back(), "alSourcePlay(100)");
    const auto queue = fDouble.Queue(SourceName);
    ASSERT_EQ(queue.size(), 4u);
    for (std::size_t k = 0; k < queue.size(); ++k) {
        // The four buffers start at samples 10241, 12289, 14337 and 16385. What was queued but
        // unheard at the stop is dropped, not played again.
        EXPECT_EQ(Samples(fDouble, queue[k]), ExpectedChunk(440, 20000, resumeAt + Chunk * k))
            << "queued buffer " << k;
    }
    ExpectListsAgree(fDouble, player);
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Player, IsPlayingOnlyForAPlayingSource) {
    TSonwickObject player;
    // The four states OpenAL defines for a source; paused counts as not playing, though it can be
    // resumed.
    const std::pair<ALint, bool> states[] = {
        {AL_INITIAL, false}, {AL_PLAYING, true}, {AL_PAUSED, false}, {AL_STOPPED, false}};
    for (const auto& [state, playing] : states) {
        fDouble.SetSourceState(SourceName, state);
        fDouble.ClearLog();
        EXPECT_EQ(player.IsPlaying(), playing) << state;
        // One error check clears what was left before the query and one reads the query's own
        // result, so an old error is not blamed on IsPlaying.
        EXPECT_EQ(fDouble.Log(), (std::vector<std::string>{
                                     "alGetError()", "alGetSourcei(100, 0x1010)", "alGetError()"}));
    }
}

TEST_F(Player, TicksRefillAndAFailingTickLeavesTheTimerRunning) {
    std::vector<std::string> reports;
    // The sink refers to the local vector, so it has to be put back before the test returns. The
    // checks in between are EXPECTs, which do not leave early.
    const auto previous = toolkit::SetReportSink(
        [&](const std::string&, const std::string& message) { reports.push_back(message); });
    TSonwickObject player;
    player.Play();
    fDouble.Advance(SourceName, 2);
    // No Update is called here: the timer has to refill the two played chunks by itself, bringing
    // the index to 1 + 6 * 2048 = 12289.
    EXPECT_TRUE(RunUntil([&] { return player.CurrentSampleIndex() == 1 + 6 * Chunk; }));
    ExpectListsAgree(fDouble, player);
    // The count of -1 keeps the call failing on later ticks as well, where the default would fail
    // only once.
    fDouble.Fail("alGetSourcei(100, 0x1016", AL_INVALID_OPERATION, -1);
    // A second report can only come from a tick after the one that failed first, so two of them
    // show that the timer outlived the exception.
    EXPECT_TRUE(RunUntil([&] { return reports.size() >= 2; }));
    toolkit::SetReportSink(previous);
    EXPECT_EQ(reports.front(), "AL_BUFFERS_PROCESSED error: Invalid Operation");
    EXPECT_TRUE(player.Timer().IsRunning());
}

} // namespace
