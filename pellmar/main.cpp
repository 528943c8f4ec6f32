// pellmar: its command line, then a window with one button that plays a sound file.
#include "ObjectSound.h"
#include "openal/stream_moves.h"
#include "pellmar/decoders/played_formats.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
    return toolkit::RunProgram(
        {"pellmar", true,
         "Play a sound file at each press of the Play button, of any length:\n" +
             pellmar::PlayedFormatsHelp() +
             "\n"
             "FILE is opened relative to the working directory, or as the absolute path it is;\n"
             "without FILE, pellmar plays LanternHarbourTune.wav from the working directory.\n"},
        {MENU_ENTRY_ID, MENU_ENTRY_NAME, MENU_ENTRY_ICON, MENU_ENTRY_MIME_TYPES}, argc, argv,
        [](toolkit::TApplication& Application, const toolkit::TCommandLine& commandLine) {
            // Before the window loads the library, which reads its settings then.
            openal::GiveStreamSettings();
            Application.CreateForm<TForm3>(commandLine.file.value_or(TForm3::WaveFileName));
        });
}
