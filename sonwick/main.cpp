// The program sonwick: its command line, then one streaming window over the application's event
// loop.
#include "SoundStreaming.h"
#include "openal/stream_moves.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
    return toolkit::RunProgram(
        {"sonwick", false, "Play a steady sine tone; two sliders set its volume and pitch.\n"},
        {MENU_ENTRY_ID, MENU_ENTRY_NAME, MENU_ENTRY_ICON, MENU_ENTRY_MIME_TYPES}, argc, argv,
        [](toolkit::TApplication& Application, const toolkit::TCommandLine&) {
            // Before the window loads the library, which reads its settings then.
            openal::GiveStreamSettings();
            Application.CreateForm<TForm4>();
        });
}
