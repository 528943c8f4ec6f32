// A sound whose channels are meant for speakers that make no layout of the audio library (3.0,
// 4.1, 5.0, ...): each channel carried to its own speaker of the smallest layout that has them
// all, the speakers it lacks silent.
#pragma once

#include "decoder.h"

#include <memory>

namespace pellmar {

// aDecoder as it is where its layout is one of the library's or cannot be carried to one (the
// buffer format then names why), else wrapped so that it hands out the wider layout.
std::unique_ptr<TDecoder> SpreadToLibraryLayout(std::unique_ptr<TDecoder> aDecoder);

} // namespace pellmar
