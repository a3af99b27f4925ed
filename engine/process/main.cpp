#include "engine/gst/gst_start.h"
#include "engine/process/engine_host.h"
#include "engine/wire/messages.h"

#include <sys/resource.h>
#include <unistd.h>

// An engine process: started by the player as its warm spare, with its end of a socket pair as
// descriptor 3. GStreamer starts and loads its plugins while the user still chooses a file;
// then the process sleeps until it is given its one file to play.
int main()
{
    constexpr int Socket = 3;
    // A decoder that crashes on a hostile file costs that file, and leaves no core file of it
    // in the user's folder.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const std::string error = startGstreamer();
    wire::Report ready;
    ready.kind = wire::Report::Kind::Ready;
    ready.text = error;
    if (!wire::send(Socket, ready) || !error.empty())
        _exit(error.empty() ? 0 : 1);
    EngineHost host(Socket);
    // The engine's threads may be stuck on storage: the process ends without them.
    _exit(host.run());
}
