#include "engine/gst/gst_start.h"
#include "engine/process/lockdown.h"
#include "engine/process/output_host.h"
#include "engine/wire/messages.h"

#include <unistd.h>

// The output process: the player's one connection to the sound server. Started by the player
// with its end of a socket pair as descriptor 3; decoders' channels reach it over that socket.
// It locks itself down before it makes a pipeline: it parses no file and opens none of the
// user's.
int main()
{
    constexpr int Socket = 3;
    // One that started after the window ended finds its socket closed at once.
    bindLifeToParent(getppid());
    keepCodeUnwritable();
    std::string error = startGstreamer();
    if (error.empty())
        error = lockDownOutput({Socket});
    wire::Report ready;
    ready.kind = wire::Report::Kind::Ready;
    if (!error.empty()) {
        ready.text = error;
        wire::send(Socket, ready);
        _exit(1);
    }
    OutputHost host(Socket);
    ready.text = host.start();
    if (!wire::send(Socket, ready) || !ready.text.empty())
        _exit(ready.text.empty() ? 0 : 1);
    // GStreamer's threads may be stuck on the sound server: the process ends without them.
    _exit(host.run());
}
