#pragma once

#include <functional>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;

// A sink for tests that records the sound the engine plays, so a test can measure it.
//
//   Capture capture;                              // real time: plays at the clock's pace
//   GstEngine engine(postToMainThread(), {capture.sinks()});
//   QVERIFY(openAndWait(engine, path)); engine.Play();
//   QVERIFY(capture.waitForSeconds(1.0));         // spins the event loop meanwhile
//   Capture::Levels l = capture.levels();         // RMS per channel in dB of full scale
//   QVERIFY(capture.silent());                    // every sample exactly zero
//
// Its sinks are appsinks taking interleaved stereo 32-bit float at whatever rate the file has.
// With realTime false it takes buffers as fast as they come (sync=false), for tests where
// the pace does not matter. Recording goes on until clear(); everything is thread-safe.
class Capture
{
public:
    struct Levels
    {
        double left;  // -inf for digital silence
        double right;
    };

    explicit Capture(bool realTime = true);
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Makes the sinks to hand to the engine, one for each file's pipeline, all recording here;
    // each sink and the Capture may end in either order.
    std::function<GstElement *()> sinks() const;

    // Forgets what was recorded so far (and the end-of-stream mark).
    void clear();

    // Seconds of sound recorded since clear(), and the sample rate (0 before any sound).
    double seconds() const;
    int rate() const;
    // Interleaved left/right samples recorded since clear().
    std::vector<float> samples() const;

    // Whether the stream reached its end since clear().
    bool ended() const;

    // Spin the Qt event loop (so the engine's bus messages are handled) until at least
    // `seconds` are recorded / until the end of the stream; false on timeout.
    bool waitForSeconds(double seconds, int timeoutMs = 10000) const;
    bool waitForEnd(int timeoutMs = 10000) const;

    // RMS level of each channel over what was recorded, leaving out `edgeSeconds` at both ends
    // (encoders fade in and pad); measures all of it when that would leave nothing.
    Levels levels(double edgeSeconds = 0.1) const;
    // True when something was recorded and every sample of it is exactly zero.
    bool silent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    bool m_realTime;
};
