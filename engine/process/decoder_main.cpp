#include "engine/gst/gst_start.h"
#include "engine/process/decoder_host.h"
#include "engine/process/lockdown.h"
#include "engine/process/warm_up.h"
#include "engine/wire/messages.h"

#include <unistd.h>

// A decoder process: started by the player as its warm spare, with its end of a socket pair
// with the window's process as descriptor 3 and its end of one with the output process as
// descriptor 4. GStreamer starts, loads its plugins and runs a pipeline once while the user
// still chooses a file; then the process sleeps until it is given its one file to decode.
int main()
{
    constexpr int Socket = 3;
    constexpr int Channel = 4;
    // One that started after the window ended finds its socket closed at once.
    bindLifeToParent(getppid());
    // Before the warm run, which the seal does not undo.
    keepCodeUnwritable();
    std::string error = startGstreamer();
    if (error.empty() && !warmUp())
        error = "The sound engine does not start: its threads do not end.";
    wire::Report ready;
    ready.kind = wire::Report::Kind::Ready;
    ready.text = error;
    if (!wire::send(Socket, ready) || !error.empty())
        _exit(error.empty() ? 0 : 1);
    DecoderHost host(Socket, Channel);
    // The engine's threads may be stuck on storage: the process ends without them.
    _exit(host.run());
}
