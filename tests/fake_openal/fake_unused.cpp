// The library's functions that neither program calls: each only records its call.
#include "fake_state.h"

using namespace fakelib;

// Defines one exported function that logs its own name and then hands back a fixed value.
// FAKE_STUB(ALint, alGetInteger, (ALenum), 0) becomes ALint alGetInteger(ALenum), which runs
// Call("alGetInteger") and returns 0. The name doubles as Call's printf format, which works
// because an identifier holds no percent sign. The parameter list travels in its own parentheses,
// so its commas do not split the macro's arguments. Call's answer is dropped, so a failure rule
// that matches leaves the returned value as it is.
#define FAKE_STUB(ret, name, params, value)                                                        \
    FAKE_EXPORT ret name params {                                                                  \
        Call(#name);                                                                               \
        return value;                                                                              \
    }
// The parameters have no names, so the body cannot reach them: the record shows no arguments, and
// a getter that answers through a pointer writes nothing there. After alGetListenerf the caller's
// float still holds what it held before.
#define FAKE_VOID_STUB(name, params)                                                               \
    FAKE_EXPORT void name params {                                                                 \
        Call(#name);                                                                               \
    }

// Each use expands to a whole definition, so it takes no semicolon. The parameter types must agree
// with the prototypes in al.h and alc.h, since two extern "C" functions of one name cannot differ
// in their parameters. To give one of these functions real behaviour in another source of the
// double, take its line out here, or the name is defined twice. Failure rules match the start of a
// record, so one for "alGetInteger" also matches "alGetIntegerv".
FAKE_VOID_STUB(alEnable, (ALenum))
FAKE_VOID_STUB(alDisable, (ALenum))
FAKE_STUB(ALboolean, alIsEnabled, (ALenum), AL_FALSE)
FAKE_VOID_STUB(alGetBooleanv, (ALenum, ALboolean*))
FAKE_VOID_STUB(alGetIntegerv, (ALenum, ALint*))
FAKE_VOID_STUB(alGetFloatv, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetDoublev, (ALenum, ALdouble*))
FAKE_STUB(ALboolean, alGetBoolean, (ALenum), AL_FALSE)
FAKE_STUB(ALint, alGetInteger, (ALenum), 0)
FAKE_STUB(ALfloat, alGetFloat, (ALenum), 0)
FAKE_STUB(ALdouble, alGetDouble, (ALenum), 0)
FAKE_VOID_STUB(alListenerf, (ALenum, ALfloat))
FAKE_VOID_STUB(alListener3f, (ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alListenerfv, (ALenum, const ALfloat*))
FAKE_VOID_STUB(alListeneri, (ALenum, ALint))
FAKE_VOID_STUB(alListener3i, (ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alListeneriv, (ALenum, const ALint*))
FAKE_VOID_STUB(alGetListenerf, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetListener3f, (ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetListenerfv, (ALenum, ALfloat*))
FAKE_VOID_STUB(alGetListeneri, (ALenum, ALint*))
FAKE_VOID_STUB(alGetListener3i, (ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetListeneriv, (ALenum, ALint*))
FAKE_VOID_STUB(alSource3i, (ALuint, ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alSourceiv, (ALuint, ALenum, const ALint*))
FAKE_VOID_STUB(alSource3f, (ALuint, ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alSourcefv, (ALuint, ALenum, const ALfloat*))
FAKE_VOID_STUB(alGetSource3i, (ALuint, ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetSourceiv, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetSource3f, (ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetSourcefv, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alSourcePlayv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourceStopv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourceRewindv, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alSourcePausev, (ALsizei, const ALuint*))
FAKE_VOID_STUB(alBuffer3i, (ALuint, ALenum, ALint, ALint, ALint))
FAKE_VOID_STUB(alBufferiv, (ALuint, ALenum, const ALint*))
FAKE_VOID_STUB(alBufferf, (ALuint, ALenum, ALfloat))
FAKE_VOID_STUB(alBuffer3f, (ALuint, ALenum, ALfloat, ALfloat, ALfloat))
FAKE_VOID_STUB(alBufferfv, (ALuint, ALenum, const ALfloat*))
FAKE_VOID_STUB(alGetBufferi, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetBuffer3i, (ALuint, ALenum, ALint*, ALint*, ALint*))
FAKE_VOID_STUB(alGetBufferiv, (ALuint, ALenum, ALint*))
FAKE_VOID_STUB(alGetBufferf, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alGetBuffer3f, (ALuint, ALenum, ALfloat*, ALfloat*, ALfloat*))
FAKE_VOID_STUB(alGetBufferfv, (ALuint, ALenum, ALfloat*))
FAKE_VOID_STUB(alDistanceModel, (ALenum))
FAKE_VOID_STUB(alDopplerFactor, (ALfloat))
FAKE_VOID_STUB(alDopplerVelocity, (ALfloat))
FAKE_VOID_STUB(alSpeedOfSound, (ALfloat))
FAKE_VOID_STUB(alcProcessContext, (ALCcontext*))
FAKE_VOID_STUB(alcSuspendContext, (ALCcontext*))
FAKE_STUB(ALCenum, alcGetError, (ALCdevice*), ALC_NO_ERROR)
FAKE_STUB(ALCenum, alcGetEnumValue, (ALCdevice*, const ALCchar*), 0)
FAKE_STUB(const ALCchar*, alcGetString, (ALCdevice*, ALCenum), nullptr)
FAKE_STUB(ALCdevice*, alcCaptureOpenDevice, (const ALCchar*, ALCuint, ALCenum, ALCsizei), nullptr)
FAKE_STUB(ALCboolean, alcCaptureCloseDevice, (ALCdevice*), ALC_FALSE)
FAKE_VOID_STUB(alcCaptureStart, (ALCdevice*))
FAKE_VOID_STUB(alcCaptureStop, (ALCdevice*))
FAKE_VOID_STUB(alcCaptureSamples, (ALCdevice*, ALCvoid*, ALCsizei))
